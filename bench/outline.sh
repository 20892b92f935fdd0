#!/usr/bin/env bash
# Builds a one-document project whose source is a 4-page PDF with a flat
# outline of ITEMS bookmarks (each opening one of the pages), with the
# sources' bookmarks kept and not kept, and prints bundle_bench's total and
# peak memory for each.
#
#   bench/outline.sh [ITEMS]   (default 200000: 100,000 of them are kept, the
#                               most read from one source)
#   BENCH=PATH                 another bundle_bench (an older build, for
#                              before/after)
#
# The PDF (about 29 MB for 200,000 items) and the projects go to
# $BENCH_WORK/outline (default build/bench-work/outline).
set -euo pipefail

. "$(dirname "$0")/prelude.sh" outline
ITEMS=${1:-200000}

cmake --build "$BUILD" --target bundle_bench >/dev/null
BENCH=${BENCH:-$BUILD/bench/bundle_bench}

rm -rf "$WORK"
mkdir -p "$WORK"
# The court sample's project, written beside its sources, gives the options
# and the shape of a project; its first document is pointed at the PDF.
"$BENCH" --sample court --out "$WORK/court.pdf" --sources-out "$WORK/court" >/dev/null
PYTHONPATH="$ROOT/bench" python3 - "$WORK" "$ITEMS" <<'PY'
import json, os, sys
from pdffile import pdf_file
work, items = sys.argv[1], int(sys.argv[2])

# Objects: 1 catalog, 2 page tree, 3-6 pages, 7 their content, 8 the outline
# root, 9 onwards the bookmarks.
content = b"BT /F1 24 Tf 72 700 Td (Page) Tj ET"
page = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R "
        b"/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>")
bodies = [b"<< /Type /Catalog /Pages 2 0 R /Outlines 8 0 R >>",
          b"<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>"] + [page] * 4
bodies.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
bodies.append(b"<< /Type /Outlines /First 9 0 R /Last %d 0 R /Count %d >>" % (8 + items, items))
for k in range(items):
    n = 9 + k
    links = (b" /Prev %d 0 R" % (n - 1) if k > 0 else b"") + (b" /Next %d 0 R" % (n + 1) if k + 1 < items else b"")
    bodies.append(b"<< /Title (Bookmark %d) /Parent 8 0 R%s /Dest [%d 0 R /XYZ 0 792 0] >>" % (k + 1, links, 3 + k % 4))
with open(os.path.join(work, "outline.pdf"), "wb") as f:
    f.write(pdf_file(bodies, b"1.7"))

with open(os.path.join(work, "court", "sample.plenwick"), encoding="utf-8") as f:
    project = json.load(f)
section = project["sections"][0]
document = section["documents"][0]
document.update({"path": os.path.join(work, "outline.pdf"), "fileName": "outline.pdf", "pageCount": 4,
                 "title": "Outline"})
section["documents"] = [document]
project["sections"] = [section]
for keep, name in ((True, "kept"), (False, "not-kept")):
    project["options"]["keepDocumentBookmarks"] = keep
    with open(os.path.join(work, name + ".plenwick"), "w", encoding="utf-8") as f:
        json.dump(project, f, indent=2, sort_keys=True)
PY

for name in kept not-kept; do
  printf '%-9s' "$name"
  "$BENCH" --project "$WORK/$name.plenwick" --out "$WORK/$name.pdf" | grep -E '^(total|peak-rss-mb):' | tr '\n' ' '
  echo
done
