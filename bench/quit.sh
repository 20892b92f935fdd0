#!/usr/bin/env bash
# Quitting while a very large bundle builds: opens the 16,007-page sample
# project in the application under Xvfb, presses Ctrl+Q at moments spread
# over its preview build, and times each quit from the key to the end of the
# process.
#
#   bench/quit.sh [RUNS] [SPREAD]   (defaults 20 quits over 16 s from the
#                                    moment the window shows)
#
# APP names the application to time (default build/app/plenwick); several
# separated by ":" (an older build and this one) are timed in turn at each
# moment, so their figures come from paired, interleaved runs. The sample is drawn once into
# $BENCH_WORK/quit (default build/bench-work/quit) with
# `bundle_bench --sample large:40:16000 --sources-out`. Each run's instance
# is named $PLENWICK_INSTANCE (default quit-bench), then the run and the
# application. Needs xvfb-run and
# xdotool (Debian packages xvfb and xdotool). Prints one line per quit
# (application, moment, seconds to quit, the process's CPU seconds, exit
# status), then for each application the slowest, the median and how many
# took a second or more, with the load average before and after.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
WORK=${BENCH_WORK:-$BUILD/bench-work}/quit
APP=${APP:-$BUILD/app/plenwick}
RUNS=${1:-20}
SPREAD=${2:-16}

for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "quit.sh: $tool is needed (apt-get install xvfb xdotool)" >&2; exit 1; }
done
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
targets=(bundle_bench)
case ":$APP:" in *":$BUILD/app/plenwick:"*) targets+=(plenwick) ;; esac
cmake --build "$BUILD" --target "${targets[@]}" >/dev/null

mkdir -p "$WORK"
if [ ! -f "$WORK/large/sample.plenwick" ]; then
  rm -rf "$WORK/large"
  "$BUILD/bench/bundle_bench" --sample large:40:16000 --out "$WORK/large.pdf" --sources-out "$WORK/large" >/dev/null
fi

export APP WORK RUNS SPREAD
xvfb-run -a -s "-screen 0 1360x860x24" bash -c '
set -u
home=$(mktemp -d)
export XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_DATA_HOME=$home/data
export XDG_RUNTIME_DIR=$home/run; mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
IFS=: read -r -a apps <<< "$APP"
echo "load before: $(cut -d" " -f1-3 /proc/loadavg)"
printf "%-4s %-4s %-8s %-8s %-8s %s\n" run app "at (s)" "quit (s)" "cpu (s)" status
for i in $(seq 1 "$RUNS"); do
  at=$(awk -v i="$i" -v n="$RUNS" -v s="$SPREAD" "BEGIN { printf \"%.2f\", 0.3 + (i - 1) * s / n }")
  for a in "${!apps[@]}"; do
    /usr/bin/time -f "%U %S" -o "$home/cpu" env PLENWICK_INSTANCE="${PLENWICK_INSTANCE:-quit-bench}-$i-$a" "${apps[$a]}" \
      "$WORK/large/sample.plenwick" >/dev/null 2>&1 &
    runner=$!
    win=""
    for _ in $(seq 1 300); do
      win=$(xdotool search --onlyvisible --name "^sample" 2>/dev/null | head -1 || true)
      [ -n "$win" ] && break
      sleep 0.05
    done
    if [ -z "$win" ]; then echo "$i $a: no window"; kill "$runner" 2>/dev/null; wait "$runner" 2>/dev/null; continue; fi
    sleep "$at"
    xdotool windowfocus --sync "$win" 2>/dev/null || true
    start=$(date +%s.%N)
    xdotool key --clearmodifiers ctrl+q
    wait "$runner"; status=$?
    end=$(date +%s.%N)
    quit=$(awk -v a="$start" -v b="$end" "BEGIN { printf \"%.3f\", b - a }")
    cpu=$(awk "{ printf \"%.2f\", \$1 + \$2 }" "$home/cpu" 2>/dev/null || echo "?")
    printf "%-4s %-4s %-8s %-8s %-8s %s\n" "$i" "$a" "$at" "$quit" "$cpu" "$status"
    echo "$quit" >> "$home/times-$a"
    sleep 0.3
  done
done
for a in "${!apps[@]}"; do
  sort -n "$home/times-$a" | awk -v app="$a" -v name="${apps[$a]}" "{ t[NR] = \$1 } \$1 >= 1 { slow++ }
    END { printf \"app %s (%s): slowest %.3f s, median %.3f s, %d of %d took 1 s or more\n\", app, name, t[NR], t[int((NR + 1) / 2)], slow, NR }"
done
echo "load after: $(cut -d" " -f1-3 /proc/loadavg)"
rm -rf "$home"
'
