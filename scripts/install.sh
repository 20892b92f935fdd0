#!/usr/bin/env bash
# Builds Plenwick and installs it for the current user under ~/.local:
# the program, its desktop entry, icon and the project-file type, registered
# with the desktop so that .plenwick files open in it. Every program and
# library is installed stripped of its debugging information.
# PREFIX=<folder> installs there instead; BUILD_DIR=<folder> installs that
# folder's finished build as it is, without building.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
prefix="${PREFIX:-$HOME/.local}"
if [ -n "${BUILD_DIR:-}" ]; then
  builddir="$BUILD_DIR"
else
  builddir="$top/build"
  "$top/scripts/build.sh" plenwick
fi
cmake --install "$builddir" --prefix "$prefix" --component Unspecified --strip
data="${XDG_DATA_HOME:-$HOME/.local/share}"
if [ "$prefix/share" != "$data" ]; then
  echo "Note: $prefix/share is not your XDG data folder ($data); the desktop may not see the entry." >&2
fi
update-mime-database "$prefix/share/mime" >/dev/null 2>&1 || true
update-desktop-database "$prefix/share/applications" >/dev/null 2>&1 || true
xdg-mime default plenwick.desktop application/x-plenwick-project || true
gtk-update-icon-cache -q -t "$prefix/share/icons/hicolor" >/dev/null 2>&1 || true
echo "Installed Plenwick in $prefix (program: $prefix/bin/plenwick)."
case ":$PATH:" in *":$prefix/bin:"*) ;; *) echo "Add $prefix/bin to your PATH to start it as 'plenwick'." ;; esac
