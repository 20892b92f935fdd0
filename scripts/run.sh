#!/usr/bin/env bash
# Builds the application (installing what it needs) and starts it.
# Usage: scripts/run.sh [files to open...]
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/build.sh" plenwick
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
  echo "No display found (DISPLAY or WAYLAND_DISPLAY): start Plenwick from a desktop session," >&2
  echo "or try it under a virtual display: xvfb-run -a scripts/run.sh" >&2
  exit 1
fi
exec "$top/build/app/plenwick" "$@"
