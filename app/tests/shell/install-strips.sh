#!/usr/bin/env bash
# scripts/install.sh installs every program and library without its
# debugging information. Usage: install-strips.sh <source folder> <build folder>
set -euo pipefail
source="$1"; build="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/prefix/share" XDG_CONFIG_HOME="$scratch/home/.config"
mkdir -p "$HOME"
PREFIX="$scratch/prefix" BUILD_DIR="$build" "$source/scripts/install.sh" >/dev/null
found=0
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  found=$((found + 1))
  if readelf -S -W "$file" | grep -Eq ' \.(debug_[a-z_]+|symtab) '; then
    echo "not stripped: ${file#"$scratch/prefix/"}" >&2
    exit 1
  fi
done < <(find "$scratch/prefix" -type f -print0)
[ -x "$scratch/prefix/bin/plenwick" ] || { echo "no program installed" >&2; exit 1; }
[ "$found" -gt 0 ]
echo "$found installed programs and libraries, all stripped"
