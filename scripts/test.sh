#!/usr/bin/env bash
# Builds everything and runs every test. Usage: scripts/test.sh [--sanitize]
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
builddir="$top/build"
if [ "${1:-}" = "--sanitize" ]; then
  builddir="$top/build-asan"
  # Leaks are reported; scripts/lsan.supp lists the third-party one-time
  # allocations that are kept for the life of the process.
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
  export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi
"$top/scripts/build.sh" "$@"
jobs="$(nproc 2>/dev/null || echo 2)"
cd "$builddir"
ctest --output-on-failure -j "$jobs"
