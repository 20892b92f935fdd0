#!/usr/bin/env bash
# Fuzzes the readers of outside input with libFuzzer (clang 14, address and
# undefined-behaviour sanitizers), in its own build folder build-fuzz/.
# Usage: scripts/fuzz.sh TARGET [SECONDS]   one target (default 60 s)
#        scripts/fuzz.sh all SECONDS        every target in turn
#        scripts/fuzz.sh list               the targets
# Targets: source_pdf image project model_answer update_feed catalogue_feed.
# Each runs on a working corpus (build-fuzz/corpus/TARGET) seeded from the
# committed one (fuzz/corpus/TARGET), with its dictionary when there is one,
# at most 2 GB of memory and 10 s an input. A finding (crash, leak, time-out,
# memory) is written to the run's own folder, build-fuzz/findings/TARGET/TIME/
# (what earlier runs found stays in theirs and is not reported again), and
# the script ends non-zero. The build uses every core (nproc) unless JOBS=N
# says otherwise. Minimise a finding with `build-fuzz/fuzz/fuzz_TARGET
# -minimize_crash=1 -runs=10000 FILE`, mend it, and add the input to
# fuzz/corpus/TARGET, where the ordinary build's replay test keeps it.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
targets=(source_pdf image project model_answer update_feed catalogue_feed)

what="${1:-}"
seconds="${2:-60}"
if [ -z "$what" ]; then sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 2; fi
if [ "$what" = "list" ]; then printf '%s\n' "${targets[@]}"; exit 0; fi
case "$seconds" in ''|*[!0-9]*) echo "SECONDS must be a whole number" >&2; exit 2;; esac
if [ "$what" != "all" ]; then
  known=0
  for t in "${targets[@]}"; do [ "$t" = "$what" ] && known=1; done
  [ "$known" = 1 ] || { echo "unknown target: $what (scripts/fuzz.sh list)" >&2; exit 2; }
fi

"$top/scripts/install-deps.sh"
builddir="$top/build-fuzz"
if [ ! -f "$builddir/build.ninja" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$builddir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLENWICK_FUZZ=ON
fi
jobs="${JOBS:-$(nproc)}"
case "$jobs" in ''|0|*[!0-9]*) echo "JOBS must be a positive whole number" >&2; exit 2;; esac
cmake --build "$builddir" -j "$jobs" --target fuzz_all

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# One folder of findings for this run of the script, shared by its targets.
stamp="$(date -u +%Y%m%dT%H%M%SZ)-$$"

run_one() {
  local t="$1" corpus="$builddir/corpus/$1" findings="$builddir/findings/$1/$stamp"
  mkdir -p "$corpus" "$findings"
  local args=(-rss_limit_mb=2048 -timeout=10 -max_total_time="$seconds" -print_final_stats=1
              -artifact_prefix="$findings/")
  case "$t" in
    source_pdf) args+=(-dict="$top/fuzz/dict/pdf.dict" -max_len=65536) ;;
    image) args+=(-max_len=65536) ;;
    *) args+=(-dict="$top/fuzz/dict/json.dict" -max_len=16384) ;;
  esac
  echo "== $t: ${seconds} s"
  local status=0
  "$builddir/fuzz/fuzz_$t" "${args[@]}" "$corpus" "$top/fuzz/corpus/$t" || status=$?
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$findings")" ]; then
    echo "== $t: FINDING (exit $status); inputs in $findings" >&2
    return 1
  fi
  rmdir "$findings"
  echo "== $t: no finding"
}

if [ "$what" = "all" ]; then
  failed=()
  for t in "${targets[@]}"; do run_one "$t" || failed+=("$t"); done
  if [ "${#failed[@]}" -ne 0 ]; then echo "findings in: ${failed[*]}" >&2; exit 1; fi
  echo "all targets: no finding"
else
  run_one "$what"
fi
