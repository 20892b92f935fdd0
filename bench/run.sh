#!/usr/bin/env bash
# Times whole bundle builds beside a plain page merge of the same sources.
#
#   bench/run.sh            (as root the first time: it installs the PDFs)
#
# Two cases:
#   large   the large sample, 25 documents of 1,000 pages in all
#           (bundle_bench --sample large:25:1000);
#   real    a project of about 50 real-world PDFs: the PDF manuals that
#           Debian's r-doc-pdf, gnuplot-doc and texlive-latex-base-doc
#           packages install (installed here with apt-get, never committed),
#           written as a .plenwick project with page counts from
#           `qpdf --show-npages`.
# For each case, bundle_bench builds the bundle and `qpdf --empty --pages
# SOURCES -- OUT` merges the same sources; each is run RUNS times (default 3)
# and the best time is kept. Peak memory is the largest resident set of the
# best run. Then each case again with 1, 2, 4 and 8 threads (0, 1, 3 and 7
# workers preparing documents besides the writer), the rebuilds as the
# preview makes them (bundle_bench --rebuild: opening and the first build,
# then builds after a title change, of each case), and the preview case: the
# court sample scaled to 1,600 pages (large:16:1600, sources in memory), its
# plan, render and write on every core and on two (taskset).
# Outputs go under $BENCH_WORK (default build/bench-work).
#
#   CALLGRIND=1   also counts the instructions of each render with callgrind
#                 (one thread; about fifty times slower)
#   BENCH=PATH    another bundle_bench (an older build, for before/after);
#                 SCALING=0 for one without --workers, REBUILDS=0 for one
#                 without --rebuild
#   REBUILDS=N    builds after the first in the rebuild cases (default 5)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
WORK=${BENCH_WORK:-$BUILD/bench-work}
RUNS=${RUNS:-3}
MAX_DOCS=${MAX_DOCS:-50}
PACKAGES=(r-doc-pdf gnuplot-doc texlive-latex-base-doc)

die() { echo "run.sh: $*" >&2; exit 1; }
command -v qpdf >/dev/null || die "qpdf is needed"
command -v python3 >/dev/null || die "python3 is needed"
[ -x /usr/bin/time ] || die "/usr/bin/time is needed (package time)"

# --- build -------------------------------------------------------------------
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD" --target bundle_bench >/dev/null
BENCH=${BENCH:-$BUILD/bench/bundle_bench}
[ -x "$BENCH" ] || die "bundle_bench was not built"

# --- real-world PDFs ------------------------------------------------------------
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$(id -u)" -eq 0 ] || die "install ${missing[*]} first (apt-get install needs root)"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

rm -rf "$WORK"
mkdir -p "$WORK/large-sources"

# Up to MAX_DOCS distinct PDFs (same bytes once), in package order, each one
# that qpdf can count the pages of.
LIST="$WORK/real.tsv"
: >"$LIST"
declare -A seen=()
count=0
for p in "${PACKAGES[@]}"; do
  while IFS= read -r f; do
    [ "$count" -lt "$MAX_DOCS" ] || break
    [ -f "$f" ] || continue
    real=$(readlink -f "$f")
    sum=$(sha1sum "$real" | cut -d' ' -f1)
    [ -z "${seen[$sum]:-}" ] || continue
    n=$(qpdf --show-npages "$real" 2>/dev/null) || continue
    [ "$n" -gt 0 ] 2>/dev/null || continue
    seen[$sum]=1
    printf '%s\t%s\t%s\n' "$p" "$n" "$real" >>"$LIST"
    count=$((count + 1))
  done < <(dpkg -L "$p" | grep -i '\.pdf$' | sort)
done
[ "$count" -gt 0 ] || die "no PDFs found in ${PACKAGES[*]}"

# The project: one section per package, a document per file.
python3 - "$LIST" "$WORK/real.plenwick" <<'PY'
import json, os, sys, uuid
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1], encoding="utf-8")]
sections = []
for package, pages, path in rows:
    if not sections or sections[-1]["title"] != package:
        sections.append({"id": str(uuid.uuid4()).upper(), "title": package, "divider": True, "documents": []})
    name = os.path.basename(path)
    sections[-1]["documents"].append({
        "id": str(uuid.uuid4()).upper(), "title": os.path.splitext(name)[0], "date": "",
        "fileName": name, "kind": "pdf", "pageCount": int(pages), "path": path})
project = {
    "version": 1,
    "cover": {"include": True, "title": "Debian manuals", "subtitle": "Benchmark bundle", "details": "",
              "preparedBy": "bench/run.sh", "date": ""},
    "sections": sections,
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
with open(sys.argv[2], "w", encoding="utf-8") as out:
    json.dump(project, out, indent=2, sort_keys=True, ensure_ascii=False)
PY

# --- runs --------------------------------------------------------------------
# best_of CMD...: runs RUNS times; prints "SECONDS PEAK_MB" of the fastest run.
# For bundle_bench the seconds are the process's wall time less its `open`
# phase: reading and checking each source is what the application does when
# documents are added or a project is opened, not when a bundle is built.
# The whole process's wall time of that run is in $WORK/best.whole.
best_of() {
  local best="" bestmb="" i t kb open whole
  for ((i = 0; i < RUNS; i++)); do
    /usr/bin/time -f '%e %M' -o "$WORK/time.txt" "$@" >"$WORK/last.out" 2>"$WORK/last.err" ||
      { cat "$WORK/last.err" >&2; die "failed: $*"; }
    read -r t kb <"$WORK/time.txt"
    whole=$t
    open=$(awk -F': ' '$1=="open"{print $2}' "$WORK/last.out")
    [ -z "$open" ] || t=$(python3 -c "print(f'{max(0.0, $t - $open):.3f}')")
    if [ -z "$best" ] || python3 -c "import sys; sys.exit(0 if $t < $best else 1)"; then
      best=$t; bestmb=$(((kb + 1023) / 1024)); cp "$WORK/last.out" "$WORK/best.out"; echo "$whole" >"$WORK/best.whole"
    fi
  done
  echo "$best $bestmb"
}

report() {  # name, merge seconds, merge MB, bundle_bench seconds, ratio target
  local name=$1 merge=$2 mergemb=$3 wall=$4 target=$5
  echo "== $name"
  sed 's/^/   /' "$WORK/best.out" | grep -v '^   warning:'
  local total peak whole
  total=$(awk -F': ' '$1=="total"{print $2}' "$WORK/best.out")
  peak=$(awk -F': ' '$1=="peak-rss-mb"{print $2}' "$WORK/best.out")
  whole=$(cat "$WORK/best.whole")
  python3 - "$wall" "$merge" "$peak" "$mergemb" "$total" "$target" "$whole" <<'PY'
import sys
wall, merge, peak, mergemb, total, target, whole = map(float, sys.argv[1:])
print(f"   whole process: {whole:.2f} s = {whole / merge:.2f} x merge")
print(f"   qpdf merge: {merge:.2f} s, {mergemb:.0f} MB")
print(f"   time: bundle_bench {wall:.2f} s (process less open, phases {total:.2f} s) = {wall / merge:.2f} x merge "
      f"(target <= {target:g}): {'met' if wall <= target * merge else 'MISSED'}")
print(f"   memory: {peak:.0f} MB = {peak / mergemb:.2f} x merge (target <= 0.5): "
      f"{'met' if peak <= 0.5 * mergemb else 'MISSED'}")
PY
}

# scaling NAME ARGS...: bundle_bench with 0, 1, 3 and 7 workers besides the
# writer (1, 2, 4 and 8 threads), best of RUNS each.
scaling() {
  local name=$1; shift
  [ "${SCALING:-1}" = 1 ] || return 0
  local line="   threads (workers + writer):"
  for w in 0 1 3 7; do
    read -r t m < <(best_of "$BENCH" "$@" --workers "$w")
    line+=" $((w + 1)): ${t} s ${m} MB;"
  done
  echo "$line"
}

# callgrind_count ARGS...: instructions executed inside the render (one
# worker-less run), with CALLGRIND=1 only: it runs about fifty times slower.
callgrind_count() {
  [ "${CALLGRIND:-0}" = 1 ] || return 0
  command -v valgrind >/dev/null || { echo "   (valgrind not installed)"; return 0; }
  local workers=()
  [ "${SCALING:-1}" = 1 ] && workers=(--workers 0)
  valgrind --tool=callgrind --callgrind-out-file="$WORK/callgrind.out" \
    --toggle-collect='plenwick::BundleRenderer::render*' "$BENCH" "$@" "${workers[@]}" \
    >/dev/null 2>"$WORK/callgrind.err" || { echo "   (callgrind failed)"; return 0; }
  echo "   instructions in the render (callgrind, one thread): \
$(grep -m1 -o 'Collected : [0-9]*' "$WORK/callgrind.err" | awk '{print $3}')"
}

# large:25:1000, drawn once, then built from its files on disk like any
# project (the drawing of the sample is no part of a build).
"$BENCH" --sample large:25:1000 --out "$WORK/large-sample.pdf" --sources-out "$WORK/large-sources" \
  >"$WORK/large-sample.out"
read -r large_mt mm < <(best_of qpdf --empty --pages "$WORK"/large-sources/*.pdf -- "$WORK/large-merge.pdf")
read -r bt bm < <(best_of "$BENCH" --project "$WORK/large-sources/sample.plenwick" --out "$WORK/large.pdf")
report "large:25:1000 ($(ls "$WORK"/large-sources/*.pdf | wc -l) sources)" "$large_mt" "$mm" "$bt" 3
scaling large --project "$WORK/large-sources/sample.plenwick" --out "$WORK/large.pdf"
callgrind_count --project "$WORK/large-sources/sample.plenwick" --out "$WORK/large.pdf"

# real-world project
mapfile -t files < <(cut -f3 "$LIST")
read -r real_mt mm < <(best_of qpdf --empty --pages "${files[@]}" -- "$WORK/real-merge.pdf")
read -r bt bm < <(best_of "$BENCH" --project "$WORK/real.plenwick" --out "$WORK/real.pdf")
cp "$WORK/best.out" "$WORK/real-best.out"
report "real-world project ($count PDFs, $(awk -F'\t' '{s += $2} END {print s}' "$LIST") pages)" "$real_mt" "$mm" "$bt" 1
scaling real --project "$WORK/real.plenwick" --out "$WORK/real.pdf"
callgrind_count --project "$WORK/real.plenwick" --out "$WORK/real.pdf"
grep '^warning:' "$WORK/real-best.out" | cut -c1-240 | sed 's/^/   /' | head -40 || true

# Builds as the application's preview makes them: one build session, the
# sources read and checked (their parsed files handed to the builds), the
# first build, then REBUILDS builds each after a document's title changed.
# Opening and the first build are set against the merge of the same sources,
# as timed above.
rebuilds() {  # label, merge seconds, bundle_bench arguments...
  [ "${REBUILDS:-5}" != 0 ] || return 0
  local label=$1 merge=$2; shift 2
  /usr/bin/time -f '%e %M' -o "$WORK/time.txt" "$BENCH" "$@" --rebuild "${REBUILDS:-5}" >"$WORK/rebuild.out" ||
    die "failed: $*"
  python3 - "$WORK/rebuild.out" "$merge" "$label" <<'PY'
import sys
values = dict(line.rstrip("\n").split(": ", 1) for line in open(sys.argv[1]) if ": " in line)
merge = float(sys.argv[2])
opened, median = float(values["open-and-first-build"]), float(values["rebuild-median"])
print(f"== rebuilds: {sys.argv[3]}")
print(f"   open and first build {opened:.2f} s = {opened / merge:.2f} x merge (target <= 1)")
print(f"   rebuild after a title change, median {median:.3f} s (best {values['rebuild-best']}) = "
      f"{median / merge:.2f} x merge; parsed {values['parsed']}, reused {values['reused']}, "
      f"kept {values['kept-mb']} MB (estimate), peak {values['peak-rss-mb']} MB")
PY
}
rebuilds "large:25:1000 from its files" "$large_mt" --project "$WORK/large-sources/sample.plenwick" --out "$WORK/large.pdf"
rebuilds "real-world project (target <= 0.35 x merge)" "$real_mt" --project "$WORK/real.plenwick" --out "$WORK/real.pdf"
rebuilds "large:16:1600 in memory (target 0.3 s on 8 cores)" 1 --sample large:16:1600 --out "$WORK/preview.pdf"

# The preview of a large bundle: the court sample scaled to 1,600 pages,
# its sources in memory as the application holds them; what counts is the
# build after the debounce (plan, render, write), on every core and on two.
preview() {  # label, command prefix...
  local label=$1; shift
  local best=""
  for ((i = 0; i < RUNS; i++)); do
    "$@" "$BENCH" --sample large:16:1600 --out "$WORK/preview.pdf" >"$WORK/preview.out"
    t=$(awk -F': ' '$1=="plan"||$1=="render"||$1=="write"{s += $2} END {printf "%.3f", s}' "$WORK/preview.out")
    if [ -z "$best" ] || python3 -c "import sys; sys.exit(0 if $t < $best else 1)"; then best=$t; fi
  done
  echo "   preview rebuild of large:16:1600, $label: $best s"
}
# The number of workers is the build's own choice (one less than the cores
# the process may run on), as in the application.
echo "== preview"
preview "all $(nproc) cores"
if command -v taskset >/dev/null && [ "$(nproc)" -gt 2 ]; then
  preview "2 cores (taskset -c 0,1)" taskset -c 0,1
fi
callgrind_count --sample large:16:1600 --out "$WORK/preview.pdf"
