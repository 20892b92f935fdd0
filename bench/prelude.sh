# Sourced by the bench scripts: ROOT, BUILD and WORK (the script's folder
# under $BENCH_WORK, default build/bench-work/NAME), python3 checked, and the
# build configured when it is not yet.
#   . "$(dirname "$0")/prelude.sh" NAME
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
WORK=${BENCH_WORK:-$BUILD/bench-work}/$1
export PYTHONPATH="$ROOT/bench${PYTHONPATH:+:$PYTHONPATH}"

command -v python3 >/dev/null || { echo "$1: python3 is needed" >&2; exit 1; }
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
