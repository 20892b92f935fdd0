#!/usr/bin/env bash
# Writes a project whose documents are one-page PDFs recorded with far more
# pages than they have, so that nearly every planned page is a missing-page
# notice, and builds it with bundle_bench.
#
#   bench/notices.sh [DOCS] [PAGES]   (defaults 20 and 1000: 20,000 notices)
#
# The project and its PDFs go to $BENCH_WORK/notices (default
# build/bench-work/notices); bundle_bench's report (with peak-rss-mb) is
# printed without its warning lines.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
WORK=${BENCH_WORK:-$BUILD/bench-work}/notices
DOCS=${1:-20}
PAGES=${2:-1000}

command -v python3 >/dev/null || { echo "notices.sh: python3 is needed" >&2; exit 1; }
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD" --target bundle_bench >/dev/null

rm -rf "$WORK"
mkdir -p "$WORK"
PYTHONPATH="$ROOT/bench" python3 - "$WORK" "$DOCS" "$PAGES" <<'PY'
import json, os, sys, uuid
from pdffile import pdf_file
work, docs, pages = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])

def tiny_pdf(text):
    content = f"BT /F1 24 Tf 72 720 Td ({text}) Tj ET".encode()
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    return pdf_file(objects)

documents = []
for d in range(docs):
    name = "doc%04d.pdf" % (d + 1)
    with open(os.path.join(work, name), "wb") as f:
        f.write(tiny_pdf("Document %d" % (d + 1)))
    documents.append({"id": str(uuid.UUID(int=d + 1)).upper(), "title": "Document %d" % (d + 1), "date": "",
                      "fileName": name, "kind": "pdf", "pageCount": pages, "path": name})
project = {
    "version": 1,
    "cover": {"include": True, "title": "Missing pages", "subtitle": "", "details": "",
              "preparedBy": "", "date": ""},
    "sections": [{"id": str(uuid.UUID(int=1 << 64)).upper(), "title": "Documents", "divider": True,
                  "documents": documents}],
    "options": {
        "includeIndex": True, "indexTitle": "INDEX", "indexStyle": "table", "showTabColumn": True,
        "showDateColumn": True,
        "labels": {"format": "pageOf", "prefix": "", "start": 1, "digits": 6, "position": "bottomCenter",
                   "fontSize": 10.0, "numberFrom": "firstPage", "stampCover": False, "whiteBox": True,
                   "bold": False},
        "tabs": {"style": "numbers", "word": "Tab", "startAt": 1, "tabSheets": False, "stampFirstPage": True,
                 "inBookmarks": True},
        "paper": "a4", "normalize": True, "roomForLabel": True, "doubleSided": False, "blankPageText": True,
        "keepDocumentBookmarks": True},
    "preset": "courtBundle",
}
with open(os.path.join(work, "notices.plenwick"), "w", encoding="utf-8") as out:
    json.dump(project, out, indent=2, sort_keys=True)
PY

"$BUILD/bench/bundle_bench" --project "$WORK/notices.plenwick" --out "$WORK/notices.pdf" | grep -v '^warning:'
