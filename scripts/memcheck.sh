#!/usr/bin/env bash
# Runs the tests of drawing source pages and of annotation marks under
# valgrind memcheck, which sees reads of uninitialised memory (inside
# poppler, cairo and qpdf too) that the sanitizers do not. Slow, so not part
# of scripts/test.sh or CI: run it after changing how we call poppler.
# Usage: scripts/memcheck.sh [GTEST_FILTER]   (default: every test of both)
# Builds draw_tests and marks_tests in build/ (JOBS=N threads, default 3),
# then runs each once; the reports go to build/memcheck/<test>.log. Ends
# non-zero when memcheck reports any error (or a test fails).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
builddir="$top/build"
filter="${1:-*}"
jobs="${JOBS:-3}"
case "$jobs" in ''|0|*[!0-9]*) echo "JOBS must be a positive whole number" >&2; exit 2;; esac
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }

if [ ! -f "$builddir/build.ninja" ]; then
  cmake -S "$top" -B "$builddir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$builddir" -j "$jobs" --target draw_tests marks_tests

logs="$builddir/memcheck"
mkdir -p "$logs"
status=0
for t in core/pdf/draw_tests core/pdf/marks/marks_tests; do
  name="$(basename "$t")"
  log="$logs/$name.log"
  echo "== $name ($filter)"
  start=$SECONDS
  result=0
  # Exit code 99 marks memcheck's errors apart from a failing test's 1.
  valgrind --tool=memcheck --track-origins=yes --num-callers=30 --error-exitcode=99 \
    --log-file="$log" "$builddir/$t" --gtest_filter="$filter" >"$logs/$name.out" 2>&1 || result=$?
  summary="$(grep -h "ERROR SUMMARY" "$log" | tail -1 | sed 's/^==[0-9]*== //')"
  echo "   $summary ($((SECONDS - start)) s); report: $log"
  if [ "$result" -eq 99 ]; then
    status=1
  elif [ "$result" -ne 0 ]; then
    echo "   the tests failed (exit $result); output: $logs/$name.out" >&2
    status=1
  fi
done
exit "$status"
