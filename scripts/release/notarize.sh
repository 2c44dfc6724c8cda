#!/usr/bin/env bash
# Notarizes the signed installer package and staples the ticket to it, so that Gatekeeper
# accepts it on a Mac without asking Apple (a ZIP or a bare program cannot hold a ticket; a
# package can).
#
#   notarize.sh PACKAGE.pkg
#
# Sends it with `xcrun notarytool submit --wait`, with the Apple ID (MACOS_NOTARY_APPLE_ID,
# MACOS_NOTARY_TEAM_ID, MACOS_NOTARY_PASSWORD) or, where those are not set, the App Store Connect
# API key (MACOS_NOTARY_API_KEY_BASE64, MACOS_NOTARY_API_KEY_ID, MACOS_NOTARY_API_ISSUER_ID);
# prints the notary's log whatever it decided, fails unless it says "Accepted", then staples
# (xcrun stapler staple) and validates the stapled ticket. macOS only.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$here/lib.sh"
(($# == 1)) || release_fail "usage: notarize.sh PACKAGE.pkg"
package=$1
[[ -f $package ]] || release_fail "no package at $package"
work=$(mktemp -d "${TMPDIR:-/tmp}/tavolin-notary.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [[ -n ${MACOS_NOTARY_APPLE_ID:-} ]]; then
  credentials=(--apple-id "$MACOS_NOTARY_APPLE_ID" --team-id "${MACOS_NOTARY_TEAM_ID:?}"
    --password "${MACOS_NOTARY_PASSWORD:?}")
elif [[ -n ${MACOS_NOTARY_API_KEY_BASE64:-} ]]; then
  (umask 077 && printf '%s' "$MACOS_NOTARY_API_KEY_BASE64" | base64 --decode >"$work/key.p8") ||
    release_fail "MACOS_NOTARY_API_KEY_BASE64 is not base64"
  credentials=(--key "$work/key.p8" --key-id "${MACOS_NOTARY_API_KEY_ID:?}"
    --issuer "${MACOS_NOTARY_API_ISSUER_ID:?}")
else
  release_fail "no notary credentials (preflight.sh names them)"
fi

echo "notarize: sending $package to Apple's notary service and waiting for its answer"
status=0
xcrun notarytool submit "$package" --wait --timeout 2h --output-format json "${credentials[@]}" \
  >"$work/submission.json" || status=$?
cat "$work/submission.json"
echo
read -r id decision < <(python3 -c '
import json, sys
try:
    answer = json.load(open(sys.argv[1]))
except ValueError:
    answer = {}
print(answer.get("id", "-"), answer.get("status", "none"))' "$work/submission.json")
if [[ $id != - ]]; then
  echo "notarize: the notary's log of submission $id:"
  xcrun notarytool log "$id" "${credentials[@]}" || true
fi
[[ $decision == Accepted && $status -eq 0 ]] ||
  release_fail "the notary did not accept $package (status: $decision, notarytool: $status)"

xcrun stapler staple "$package"
xcrun stapler validate "$package"
echo "notarize: $package is notarized and its ticket stapled"
