#!/usr/bin/env bash
# Signs a release file for the update feed (needs only openssl and coreutils).
#
#   scripts/sign-update.sh KEY.pem VERSION FILE URL
#       prints the feed item's "download" object for FILE: its address, length,
#       SHA-256 and the Ed25519 signature over the message the application
#       checks (version, length and hash; see UpdateFeed::signedMessage).
#   scripts/sign-update.sh --public-key KEY.pem
#       prints the key's public half in base64: the value for the build option
#       PLENWICK_UPDATE_PUBLIC_KEYS.
#
# KEY.pem is an Ed25519 private key made once with
#   openssl genpkey -algorithm ed25519 -out KEY.pem
# and kept outside the repository.
set -euo pipefail

usage() {
  echo "usage: $0 KEY.pem VERSION FILE URL" >&2
  echo "       $0 --public-key KEY.pem" >&2
  exit 2
}

if [ "${1:-}" = "--public-key" ]; then
  [ $# -eq 2 ] || usage
  # The DER form of an Ed25519 public key ends with the 32 raw key bytes.
  openssl pkey -in "$2" -pubout -outform DER | tail -c 32 | base64 -w0
  echo
  exit 0
fi

[ $# -eq 4 ] || usage
key="$1" version="$2" file="$3" url="$4"

# The versions the feed accepts: numbers separated by dots, then an optional
# pre-release after "-" and build data after "+".
ident='[0-9A-Za-z-]+'
if ! printf '%s' "$version" | grep -Eqx "v?[0-9]+(\.[0-9]+)*(-$ident(\.$ident)*)?(\+$ident(\.$ident)*)?"; then
  echo "$0: '$version' is not a version the update feed accepts (e.g. 1.3.0 or 1.3.0-beta.1)" >&2
  exit 1
fi
case "$url" in
  *'"'* | *\\* | *[[:space:]]*) echo "$0: the download address holds a quote, a backslash or a space" >&2; exit 1 ;;
  https://?*) ;;
  *) echo "$0: the download address must be an https link" >&2; exit 1 ;;
esac
[ -f "$file" ] || { echo "$0: no such file: $file" >&2; exit 1; }

length=$(stat -c %s -- "$file")
sha=$(sha256sum -- "$file" | cut -d' ' -f1)
message=$(mktemp)
trap 'rm -f "$message"' EXIT
printf 'plenwick-update-v1\nversion=%s\nlength=%s\nsha256=%s\n' "$version" "$length" "$sha" >"$message"
signature=$(openssl pkeyutl -sign -rawin -inkey "$key" -in "$message" | base64 -w0)
[ -n "$signature" ] || { echo "$0: signing failed" >&2; exit 1; }

printf '{ "url": "%s", "length": %s, "sha256": "%s", "signature": "%s" }\n' "$url" "$length" "$sha" "$signature"
