#!/usr/bin/env bash
# The signing identities for the release job, in a keychain of their own.
#
#   keychain.sh create    makes the keychain, imports MACOS_SIGNING_P12_BASE64 (with
#                         MACOS_SIGNING_P12_PASSWORD) into it, and writes to $GITHUB_ENV:
#                           TAVOLIN_SIGNING_KEYCHAIN       the keychain's path
#                           TAVOLIN_APPLICATION_IDENTITY   "Developer ID Application: …"
#                           TAVOLIN_INSTALLER_IDENTITY     "Developer ID Installer: …"
#   keychain.sh delete    removes it again (the job's last step, whatever happened before)
#
# Fails, naming what it found, when the .p12 lacks either identity. macOS only (security).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$here/lib.sh"
keychain=${RUNNER_TEMP:-${TMPDIR:-/tmp}}/tavolin-release.keychain-db

case ${1:-} in
  delete)
    if [[ -f $keychain ]]; then
      security delete-keychain "$keychain"
      echo "keychain: removed $keychain"
    fi
    exit 0
    ;;
  create) ;;
  *) release_fail "usage: keychain.sh create|delete" ;;
esac

[[ -n ${MACOS_SIGNING_P12_BASE64:-} && -n ${MACOS_SIGNING_P12_PASSWORD:-} ]] ||
  release_fail "MACOS_SIGNING_P12_BASE64 and MACOS_SIGNING_P12_PASSWORD must be set"
work=$(mktemp -d "${TMPDIR:-/tmp}/tavolin-keychain.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf '%s' "$MACOS_SIGNING_P12_BASE64" | base64 --decode >"$work/signing.p12" ||
  release_fail "MACOS_SIGNING_P12_BASE64 is not base64"

# A password of its own, known to this script alone, for the keychain's lifetime (the job's).
password=$(openssl rand -hex 24)
security delete-keychain "$keychain" 2>/dev/null || true
security create-keychain -p "$password" "$keychain"
security set-keychain-settings -lut 21600 "$keychain"
security unlock-keychain -p "$password" "$keychain"
security import "$work/signing.p12" -k "$keychain" -f pkcs12 -P "$MACOS_SIGNING_P12_PASSWORD" \
  -T /usr/bin/codesign -T /usr/bin/productbuild -T /usr/bin/productsign -T /usr/bin/pkgbuild \
  >/dev/null || release_fail "the .p12 could not be imported (is the password right?)"
# Lets Apple's tools use the keys without asking (there is no one to ask on a runner).
security set-key-partition-list -S apple-tool:,apple:,codesign: -s -k "$password" "$keychain" \
  >/dev/null
# codesign and productbuild look for identities in the search list.
existing=()
while IFS= read -r line; do
  line=${line#"${line%%[![:space:]]*}"}
  line=${line#\"} line=${line%\"}
  [[ -n $line ]] && existing+=("$line")
done < <(security list-keychains -d user)
security list-keychains -d user -s "$keychain" ${existing[@]+"${existing[@]}"}

# "  1) 0123…ABCD "Developer ID Application: Name (TEAMID1234)"": the names, one a line.
identities=$(security find-identity -v "$keychain" |
  sed -n 's/^ *[0-9][0-9]*) [0-9A-F]\{40\} "\(.*\)"$/\1/p')
application=$(grep -m 1 '^Developer ID Application: ' <<<"$identities" || true)
installer=$(grep -m 1 '^Developer ID Installer: ' <<<"$identities" || true)
[[ -n $application && -n $installer ]] ||
  release_fail "the .p12 must hold a Developer ID Application and a Developer ID Installer" \
    "identity, each with its private key; it holds: ${identities:-no valid identity}"
echo "keychain: $keychain with \"$application\" and \"$installer\""
{
  echo "TAVOLIN_SIGNING_KEYCHAIN=$keychain"
  echo "TAVOLIN_APPLICATION_IDENTITY=$application"
  echo "TAVOLIN_INSTALLER_IDENTITY=$installer"
} >>"${GITHUB_ENV:-/dev/stdout}"
