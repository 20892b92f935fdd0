#!/usr/bin/env bash
# Builds one-document projects whose source has a page tree of a hostile
# shape and prints, for each, bundle_bench's total time and peak memory and
# the refusal it reports (a refused source is "missing: FILE (reason)"):
#
#   doubling   40 shared nodes, each listing the next twice: one page
#              reached in 2^40 ways (refused once its nodes are counted)
#   looped     the same, each node also listing itself: the count can't be
#              kept, so it is refused by the bound on pages walked
#   deep       a chain of 5,000 nodes down to page 2 of 3 (beyond the depth
#              read)
#   chain      a chain of 4,000 nodes down to page 2 of 3 (read)
#
#   bench/pagetrees.sh
#   BENCH=PATH   another bundle_bench (an older build, for before/after)
#
# The PDFs and the projects go to $BENCH_WORK/pagetrees (default
# build/bench-work/pagetrees).
set -euo pipefail

. "$(dirname "$0")/prelude.sh" pagetrees
cmake --build "$BUILD" --target bundle_bench >/dev/null
BENCH=${BENCH:-$BUILD/bench/bundle_bench}

rm -rf "$WORK"
mkdir -p "$WORK"
# The court sample's project gives the options and the shape of a project;
# its first document is pointed at each PDF in turn.
"$BENCH" --sample court --out "$WORK/court.pdf" --sources-out "$WORK/court" >/dev/null
python3 - "$WORK" <<'PY'
import json, os, sys
from pdffile import pdf_file
work = sys.argv[1]

# Objects: 1 catalog, 2 root, 3-5 pages, 6-8 their content, 9 the font,
# 10 onwards the nodes above page 2.
def tree(nodes):
    root = (b"<< /Type /Pages /Kids [3 0 R 10 0 R 5 0 R] /Count 3 /MediaBox [0 0 595 842] "
            b"/Resources << /Font << /F1 9 0 R >> >> >>")
    bodies = [b"<< /Type /Catalog /Pages 2 0 R >>", root]
    for i in range(3):
        parent = 9 + len(nodes) if i == 1 else 2
        bodies.append(b"<< /Type /Page /Parent %d 0 R /Contents %d 0 R >>" % (parent, 6 + i))
    for i in range(3):
        text = b"BT /F1 24 Tf 72 500 Td (Page %d) Tj ET" % (i + 1)
        bodies.append(b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream")
    bodies.append(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    return pdf_file(bodies + nodes, b"1.7")

def node(k, kids):
    parent = 2 if k == 10 else k - 1
    return b"<< /Type /Pages /Parent %d 0 R /Kids [%s] >>" % (parent, b" ".join(b"%d 0 R" % n for n in kids))

def doubling(looped):
    last = 49
    return [node(k, [4 if k == last else k + 1] * 2 + ([k] if looped else [])) for k in range(10, last + 1)]

def chain(n):
    last = 9 + n
    return [node(k, [4 if k == last else k + 1]) for k in range(10, last + 1)]

shapes = {"doubling": doubling(False), "looped": doubling(True), "deep": chain(5000), "chain": chain(4000)}
with open(os.path.join(work, "court", "sample.plenwick"), encoding="utf-8") as f:
    project = json.load(f)
section = project["sections"][0]
document = section["documents"][0]
section["documents"] = [document]
project["sections"] = [section]
for name, nodes in shapes.items():
    path = os.path.join(work, name + ".pdf")
    with open(path, "wb") as f:
        f.write(tree(nodes))
    document.update({"path": path, "fileName": name + ".pdf", "pageCount": 3, "title": name})
    with open(os.path.join(work, name + ".plenwick"), "w", encoding="utf-8") as f:
        json.dump(project, f, indent=2, sort_keys=True)
PY

for name in doubling looped deep chain; do
  printf '%-9s' "$name"
  "$BENCH" --project "$WORK/$name.plenwick" --out "$WORK/$name-bundle.pdf" 2>&1 |
    grep -E '^(total|peak-rss-mb|missing):' | tr '\n' ' '
  echo
done
