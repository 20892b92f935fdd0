#!/usr/bin/env bash
# Builds the application and starts it.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/build.sh"
if [ -x "$top/build/app/plenwick" ]; then
  exec "$top/build/app/plenwick" "$@"
fi
echo "The desktop application is not built yet: so far this repository holds the bundle library (core/) and its tests." >&2
exit 1
