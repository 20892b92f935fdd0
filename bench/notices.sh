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

. "$(dirname "$0")/prelude.sh" notices
DOCS=${1:-20}
PAGES=${2:-1000}

cmake --build "$BUILD" --target bundle_bench >/dev/null

rm -rf "$WORK"
mkdir -p "$WORK"
python3 - "$WORK" "$DOCS" "$PAGES" <<'PY'
import os, sys
import benchproject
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
    documents.append(benchproject.document(d + 1, "Document %d" % (d + 1), name, "pdf", pages))
project = benchproject.project(
    [{"id": benchproject.stable_id(1 << 64), "title": "Documents", "divider": True, "documents": documents}],
    {"title": "Missing pages"})
benchproject.write(os.path.join(work, "notices.plenwick"), project)
PY

"$BUILD/bench/bundle_bench" --project "$WORK/notices.plenwick" --out "$WORK/notices.pdf" | grep -v '^warning:'
