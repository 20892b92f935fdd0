#!/usr/bin/env bash
# bundle_bench never writes over its project's own files, nor over a target
# that is no regular file, whether it builds once or as the preview does
# (--rebuild): run by CTest with the path of bundle_bench.
#
#   bench/targets_test.sh BUNDLE_BENCH WORK_FOLDER
set -euo pipefail
BENCH=$(realpath "$1")
WORK=$(realpath -m "$2")
rm -rf "$WORK"
mkdir -p "$WORK/proj"
fail() { echo "targets_test: $*" >&2; exit 1; }

# The court sample's sources, and a project naming them relative to its folder.
"$BENCH" --sample court --out "$WORK/court.pdf" --sources-out "$WORK/sources" >/dev/null
cp "$WORK"/sources/0*.pdf "$WORK/proj/"
# (The file escapes slashes: "\/work\/...\/0001.pdf".)
sed -E 's|("path" *: *")[^"]*/([0-9]+\.pdf")|\1\2|' "$WORK/sources/sample.plenwick" >"$WORK/proj/p.plenwick"
grep -q '"path" : "0001.pdf"' "$WORK/proj/p.plenwick" || fail "no relative path in the project"
cp -r "$WORK/proj" "$WORK/before"
mkfifo "$WORK/pipe.pdf"

# Run from another folder than the project's, so relative paths must start
# from the project file's folder.
cd "$WORK"
for mode in plain rebuild; do
  extra=()
  [ "$mode" = rebuild ] && extra=(--rebuild 1)
  for target in proj/p.plenwick proj/0001.pdf pipe.pdf; do
    if "$BENCH" --project proj/p.plenwick --out "$target" "${extra[@]}" >out.txt 2>err.txt; then
      fail "$mode: $target was written"
    fi
    grep -q "Choose another name." err.txt || fail "$mode: $target: no reason: $(cat err.txt)"
  done
  [ -p pipe.pdf ] || fail "$mode: the named pipe was replaced"
  diff -r before proj >/dev/null || fail "$mode: the project's files changed"
  "$BENCH" --project proj/p.plenwick --out bundle.pdf "${extra[@]}" >out.txt 2>err.txt || fail "$mode: $(cat err.txt)"
  grep -q "^warnings: 0$" out.txt || fail "$mode: the sources were not read: $(cat out.txt err.txt)"
done
# A project it cannot read is said as the application says it: which key,
# what is wrong, never the JSON parser's own words.
sed -E 's|("pageCount" : )[0-9]+|\19223372036854775807|' proj/p.plenwick >bad.plenwick
if "$BENCH" --project bad.plenwick --out bad.pdf >out.txt 2>err.txt; then fail "a bad project was built"; fi
grep -q '^bundle_bench: Couldn.*t open “bad\.plenwick”\. The key "sections\[0\]\.documents\[0\]\.pageCount" holds 9223372036854775807, which is more than 1000000, the largest it may hold\.$' err.txt ||
  fail "bad project: $(cat err.txt)"
printf '{"cover": \xff}' >bad.plenwick
if "$BENCH" --project bad.plenwick --out bad.pdf >out.txt 2>err.txt; then fail "a bad project was built"; fi
grep -q 'not valid JSON: it holds bytes that are not UTF-8 text at line 1, column 11 (after the key "cover")\.$' err.txt ||
  fail "bad JSON: $(cat err.txt)"
if LC_ALL=C grep -q "json.exception\|$(printf '\xff')" err.txt; then fail "bad JSON: raw text: $(cat err.txt)"; fi
echo "targets_test: passed"
