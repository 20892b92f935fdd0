#!/usr/bin/env bash
# Installs what is missing, configures and builds into build/ (or build-asan/ with --sanitize).
# Usage: scripts/build.sh [--sanitize | --tsan] [ninja targets...]
#   --tsan builds into build-tsan/ with the thread sanitizer (run by hand; not in CI), e.g.
#   TSAN_OPTIONS=suppressions=scripts/tsan.supp build-tsan/app/tests/app_model_tests
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/install-deps.sh"

builddir="$top/build"; extra=()
if [ "${1:-}" = "--sanitize" ]; then
  shift; builddir="$top/build-asan"; extra=(-DPLENWICK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
elif [ "${1:-}" = "--tsan" ]; then
  shift; builddir="$top/build-tsan"; extra=(-DPLENWICK_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
else
  extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
if [ ! -f "$builddir/build.ninja" ]; then
  cmake -S "$top" -B "$builddir" -G Ninja "${extra[@]}"
fi
cmake --build "$builddir" -- "$@"
