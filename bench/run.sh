#!/usr/bin/env bash
# Times whole bundle builds beside a plain page merge of the same sources,
# interleaved, and says how loaded the machine was while it did.
#
#   bench/run.sh [CASE...]     (as root the first time: bench/sources.sh
#                               installs the Debian manuals)
#
# Cases (all by default):
#   large     the large sample, 25 documents of 1,000 pages in all, from its
#             files on disk (bundle_bench --project of its --sources-out)
#   manuals   50 PDF manuals of Debian documentation packages, about 7,100
#             pages (bench/sources.sh)
#   court     a court set of many producers, about 1,600 pages of Debian
#             documentation PDFs (bench/sources.sh)
#   app       the manuals as the application has them open: one build
#             session, the files read and checked, the first build, then
#             EDITS builds each after a title change (bundle_bench --rebuild),
#             the resident memory after each (freed memory given back, as the
#             application does)
#   preview   the same for large:16:1600 from its files
#
# Each round runs, for every case, `qpdf --empty --pages SOURCES -- OUT` and
# our bundle_bench (and BEFORE's, when given) one right after the other, the
# order turning from round to round. Every run records the 1-minute load
# average before and after it, its wall time, its CPU time (user + sys) and
# its peak resident memory (/usr/bin/time). At the end the medians and
# ranges are printed, and each ratio to the merge as the median (and range)
# of the rounds' pairs: a ratio only when every run of the case started and
# ended at a load average of at most half the cores; otherwise the script
# says so and gives none. Every run goes to $WORK/runs.tsv, the summary to
# $WORK/summary.txt as well.
#
#   ROUNDS=N      rounds (default 5, at least 5)
#   EDITS=N       builds after the first in app and preview (default 10)
#   BENCH=PATH    the bundle_bench to time (default: build-release's, built
#                 here with CMAKE_BUILD_TYPE=Release)
#   BEFORE=PATH   another bundle_bench (an older build) timed in the same
#                 rounds, for before and after
#   BENCH_WORK    where the outputs go (default build-release/bench-work)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-release}
WORK=${BENCH_WORK:-$BUILD/bench-work}
ROUNDS=${ROUNDS:-5}
EDITS=${EDITS:-10}
CASES=("$@")
[ ${#CASES[@]} -gt 0 ] || CASES=(large manuals court app preview)

die() { echo "run.sh: $*" >&2; exit 1; }
command -v qpdf >/dev/null || die "qpdf is needed"
command -v python3 >/dev/null || die "python3 is needed"
[ -x /usr/bin/time ] || die "/usr/bin/time is needed (package time)"
[ "$ROUNDS" -ge 5 ] 2>/dev/null || die "ROUNDS must be 5 or more"

if [ -z "${BENCH:-}" ]; then
  if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$BUILD" --target bundle_bench >/dev/null
  BENCH=$BUILD/bench/bundle_bench
fi
[ -x "$BENCH" ] || die "no bundle_bench at $BENCH"
[ -z "${BEFORE:-}" ] || [ -x "$BEFORE" ] || die "no bundle_bench at $BEFORE"

mkdir -p "$WORK"
"$ROOT/bench/sources.sh" "$WORK" >"$WORK/sources.txt"
mapfile -t manuals < <(cut -f4 "$WORK/manuals.tsv")
mapfile -t court < <(cut -f4 "$WORK/court.tsv")
for sample in large:25:1000 large:16:1600; do
  dir=$WORK/${sample//:/-}
  if [ ! -f "$dir/sample.plenwick" ]; then
    rm -rf "$dir"
    "$BENCH" --sample "$sample" --out "$WORK/drawn.pdf" --sources-out "$dir" >/dev/null
  fi
done
large=("$WORK"/large-25-1000/*.pdf)
large16=("$WORK"/large-16-1600/*.pdf)

CORES=$(nproc)
RUNS=$WORK/runs.tsv
printf 'case\twho\tround\twall\tcpu\tpeak_mb\tload_before\tload_after\tfirst\tedit_median\tresident_mb\n' >"$RUNS"

load() { cut -d' ' -f1 /proc/loadavg; }

# timed CASE WHO ROUND CMD...: one run, appended to runs.tsv. With --rebuild
# the build session's figures are kept too: open and first build, the median
# build after an edit, the resident memory after the last.
timed() {
  local name=$1 who=$2 round=$3; shift 3
  local before after wall user sys kb
  before=$(load)
  /usr/bin/time -f '%e %U %S %M' -o "$WORK/time.txt" "$@" >"$WORK/out.txt" 2>"$WORK/err.txt" ||
    { cat "$WORK/err.txt" >&2; die "failed: $*"; }
  after=$(load)
  read -r wall user sys kb <"$WORK/time.txt"
  python3 - "$WORK/out.txt" "$name" "$who" "$round" "$wall" "$user" "$sys" "$kb" "$before" "$after" >>"$RUNS" <<'PY'
import sys
out, name, who, rnd, wall, user, sys_, kb, before, after = sys.argv[1:]
values = {}
for line in open(out, errors="replace"):
    if ": " in line:
        k, v = line.rstrip("\n").split(": ", 1)
        values.setdefault(k, []).append(v)
first = values.get("open-and-first-build", [""])[0]
edit = values.get("rebuild-median", [""])[0]
resident = values.get("resident-mb", [""])[-1]
print("\t".join([name, who, rnd, wall, f"{float(user) + float(sys_):.2f}", f"{int(kb) / 1024:.0f}",
                 before, after, first, edit, resident]))
PY
}

# round_of CASE ROUND MERGE_SOURCES_VAR OURS_ARGS...: the merge and ours (and
# before) one after the other, the order turning each round.
round_of() {
  local name=$1 round=$2 sources=$3; shift 3
  local -n files=$sources
  local order=(merge ours)
  [ -z "${BEFORE:-}" ] || order+=(before)
  local n=${#order[@]} k who
  for ((k = 0; k < n; k++)); do
    who=${order[$(((k + round) % n))]}
    case $who in
      merge) timed "$name" merge "$round" qpdf --empty --pages "${files[@]}" -- "$WORK/$name-merge.pdf" ;;
      ours) timed "$name" ours "$round" "$BENCH" "$@" --out "$WORK/$name-ours.pdf" ;;
      before) timed "$name" before "$round" "$BEFORE" "$@" --out "$WORK/$name-before.pdf" ;;
    esac
  done
}

for ((round = 1; round <= ROUNDS; round++)); do
  for name in "${CASES[@]}"; do
    case $name in
      large) round_of large "$round" large --project "$WORK/large-25-1000/sample.plenwick" ;;
      manuals) round_of manuals "$round" manuals --project "$WORK/manuals.plenwick" ;;
      court) round_of court "$round" court --project "$WORK/court.plenwick" ;;
      app) round_of app "$round" manuals --project "$WORK/manuals.plenwick" --rebuild "$EDITS" ;;
      preview) round_of preview "$round" large16 --project "$WORK/large-16-1600/sample.plenwick" --rebuild "$EDITS" ;;
      *) die "unknown case $name (large, manuals, court, app or preview)" ;;
    esac
  done
done

commit=$(git -C "$ROOT" describe --always --dirty 2>/dev/null || echo unknown)
cpu=$(awk -F': ' '/^model name/{print $2; exit}' /proc/cpuinfo)
python3 - "$RUNS" "$CORES" "$(date -u '+%Y-%m-%d %H:%M UTC')" "$cpu" "$commit" "$(uname -r)" \
  "$(head -n 2 "$WORK/sources.txt" | tr '\n' ';')" <<'PY' | tee "$WORK/summary.txt"
import csv, statistics, sys
runs_file, cores, date, cpu, commit, kernel, sources = sys.argv[1:]
cores = int(cores)
half = cores / 2
rows = list(csv.DictReader(open(runs_file), delimiter="\t"))
print(f"{date}, commit {commit}, {cpu}, {cores} cores, Linux {kernel}")
print(f"sources: {sources}")

def med(values):
    return statistics.median(values)

def span(values, fmt):
    return f"{fmt(med(values))} ({fmt(min(values))}–{fmt(max(values))})"

sec = lambda v: f"{v:.2f} s"
mb = lambda v: f"{v:.0f} MB"
x = lambda v: f"{v:.2f}×"

cases = list(dict.fromkeys(r["case"] for r in rows))
for name in cases:
    runs = [r for r in rows if r["case"] == name]
    loads = [float(r[k]) for r in runs for k in ("load_before", "load_after")]
    quiet = max(loads) <= half
    print(f"\n== {name}: {len(set(r['round'] for r in runs))} rounds, load average {min(loads):.1f}–{max(loads):.1f}"
          f" ({'at most' if quiet else 'above'} half the cores, {half:g})")
    by = {}
    for r in runs:
        by.setdefault(r["who"], {})[r["round"]] = r
    for who, rs in by.items():
        vals = list(rs.values())
        line = (f"   {who:7s} wall {span([float(r['wall']) for r in vals], sec)}, "
                f"CPU {span([float(r['cpu']) for r in vals], sec)}, peak {span([float(r['peak_mb']) for r in vals], mb)}")
        if vals[0]["first"]:
            line += (f"\n           open + first build {span([float(r['first']) for r in vals], sec)}, "
                     f"build after an edit {span([float(r['edit_median']) for r in vals], sec)}")
            if vals[0]["resident_mb"]:
                line += f", resident after the last edit {span([float(r['resident_mb']) for r in vals], mb)}"
        print(line)
    merge = by.get("merge", {})
    for who in [w for w in by if w != "merge"]:
        pairs = [(by[who][k], merge[k]) for k in by[who] if k in merge]
        if not quiet:
            print(f"   {who} / merge: no ratio, the load average reached {max(loads):.1f}, above half the cores ({half:g})")
            continue
        def ratio(f):
            values = [f(a, b) for a, b in pairs]
            return span(values, x)
        if pairs[0][0]["first"]:
            line = (f"   {who} / merge: open + first build {ratio(lambda a, b: float(a['first']) / float(b['wall']))}, "
                    f"build after an edit {ratio(lambda a, b: float(a['edit_median']) / float(b['wall']))}")
            if pairs[0][0]["resident_mb"]:
                line += (f", resident after the last edit / merge's peak "
                         f"{ratio(lambda a, b: float(a['resident_mb']) / float(b['peak_mb']))}")
            print(line)
        else:
            print(f"   {who} / merge: wall {ratio(lambda a, b: float(a['wall']) / float(b['wall']))}, "
                  f"CPU {ratio(lambda a, b: float(a['cpu']) / float(b['cpu']))}, "
                  f"peak {ratio(lambda a, b: float(a['peak_mb']) / float(b['peak_mb']))}")
PY
