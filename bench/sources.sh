#!/usr/bin/env bash
# Makes the real-world projects bench/run.sh times, from the PDF manuals of
# Debian documentation packages (installed here with apt-get as root;
# nothing of them is committed):
#
#   manuals   the first 50 distinct PDFs (same bytes once) that qpdf can count
#             the pages of, in package order, of r-doc-pdf, gnuplot-doc and
#             texlive-latex-base-doc: about 7,100 pages, 31 MB;
#   court     a court set of many producers: from every package below, the
#             PDFs of at most 200 pages, grouped by the program that made
#             them (pdfinfo's Producer, its first word), taken in turn one
#             of each producer until about 1,600 pages.
#
#   bench/sources.sh WORK     writes WORK/manuals.plenwick, WORK/court.plenwick
#                             and their lists WORK/manuals.tsv, WORK/court.tsv
#                             (package, pages, producer, path); kept from an
#                             earlier run while every file they list is there
#                             (FRESH=1 makes them anew)
#
# Each project has one section per package and a document per file, page
# counts from `qpdf --show-npages`, the court-bundle layout on A4 with
# fitting, page labels, exhibit stamps and the sources' bookmarks kept.
set -euo pipefail

WORK=${1:?usage: bench/sources.sh WORK}
MANUAL_PACKAGES=(r-doc-pdf gnuplot-doc texlive-latex-base-doc)
COURT_PACKAGES=(python-reportlab-doc ruby-prawn-doc gri-pdf-doc asymptote-doc docbook-xsl-doc-pdf camlidl-doc
                r-doc-pdf gnuplot-doc texlive-latex-base-doc)
MAX_DOCS=${MAX_DOCS:-50}
COURT_PAGES=${COURT_PAGES:-1600}

die() { echo "sources.sh: $*" >&2; exit 1; }
for tool in qpdf pdfinfo python3 sha1sum; do command -v "$tool" >/dev/null || die "$tool is needed"; done

missing=()
for p in "${MANUAL_PACKAGES[@]}" "${COURT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$(id -u)" -eq 0 ] || die "install ${missing[*]} first (apt-get install needs root)"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
mkdir -p "$WORK"

summary() {  # name, list
  awk -F'\t' -v name="$1" '{pages += $2; producers[$3] = 1; n++}
    END {k = 0; for (p in producers) k++; printf "%s: %d PDFs, %d pages, %d producers\n", name, n, pages, k}' "$2"
}
kept() {
  local f
  [ "${FRESH:-0}" != 1 ] && [ -s "$WORK/manuals.tsv" ] && [ -s "$WORK/court.tsv" ] &&
    [ -f "$WORK/manuals.plenwick" ] && [ -f "$WORK/court.plenwick" ] || return 1
  while IFS= read -r f; do [ -f "$f" ] || return 1; done < <(cut -f4 "$WORK/manuals.tsv" "$WORK/court.tsv")
}
if kept; then
  summary manuals "$WORK/manuals.tsv"
  summary court "$WORK/court.tsv"
  exit 0
fi

# list PACKAGES...: "package<TAB>pages<TAB>producer<TAB>path" for each distinct
# PDF of the packages that qpdf can count the pages of, in package order.
list() {
  declare -A seen=()
  local p f real sum n producer
  for p in "$@"; do
    while IFS= read -r f; do
      [ -f "$f" ] || continue
      real=$(readlink -f "$f")
      sum=$(sha1sum "$real" | cut -d' ' -f1)
      [ -z "${seen[$sum]:-}" ] || continue
      n=$(qpdf --show-npages "$real" 2>/dev/null) || continue
      [ "$n" -gt 0 ] 2>/dev/null || continue
      seen[$sum]=1
      producer=$(pdfinfo "$real" 2>/dev/null | awk -F': *' '$1=="Producer"{print $2; exit}' | awk '{print $1}' | sed 's/-[0-9].*//')
      printf '%s\t%s\t%s\t%s\n' "$p" "$n" "${producer:-unknown}" "$real"
    done < <(dpkg -L "$p" | grep -i '\.pdf$' | sort)
  done
}

list "${MANUAL_PACKAGES[@]}" >"$WORK/all-manuals.tsv"
head -n "$MAX_DOCS" "$WORK/all-manuals.tsv" >"$WORK/manuals.tsv"
[ -s "$WORK/manuals.tsv" ] || die "no PDFs found in ${MANUAL_PACKAGES[*]}"

# The court set: producers taken in turn, each file of at most 200 pages.
list "${COURT_PACKAGES[@]}" >"$WORK/all-court.tsv"
awk -F'\t' '$2 <= 200' "$WORK/all-court.tsv" | python3 -c '
import sys
rows = [line.rstrip("\n").split("\t") for line in sys.stdin]
limit = int(sys.argv[1])
by = {}
for row in rows:
    by.setdefault(row[2], []).append(row)
chosen, pages = [], 0
while pages < limit and any(by.values()):
    for producer in sorted(by):
        if by[producer] and pages < limit:
            row = by[producer].pop(0)
            chosen.append(row)
            pages += int(row[1])
order = {p: i for i, p in enumerate(dict.fromkeys(r[0] for r in rows))}
chosen.sort(key=lambda r: (order[r[0]], r[3]))
for row in chosen:
    print("\t".join(row))
' "$COURT_PAGES" >"$WORK/court.tsv"

project() {  # list, project file, title
  PYTHONPATH="$(dirname "$0")" python3 - "$1" "$2" "$3" <<'PY'
import itertools, os, sys
import benchproject
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1], encoding="utf-8")]
ids = itertools.count(1)  # stable ids: the same project every run
sections = []
for package, pages, producer, path in rows:
    if not sections or sections[-1]["title"] != package:
        sections.append({"id": benchproject.stable_id(next(ids)), "title": package, "divider": True,
                         "documents": []})
    name = os.path.basename(path)
    sections[-1]["documents"].append(
        benchproject.document(next(ids), os.path.splitext(name)[0], name, "pdf", int(pages), path))
benchproject.write(sys.argv[2], benchproject.project(
    sections, {"title": sys.argv[3], "subtitle": "Benchmark bundle", "preparedBy": "bench/sources.sh"}))
PY
}
project "$WORK/manuals.tsv" "$WORK/manuals.plenwick" "Debian manuals"
project "$WORK/court.tsv" "$WORK/court.plenwick" "Court set of many producers"

summary manuals "$WORK/manuals.tsv"
summary court "$WORK/court.tsv"
