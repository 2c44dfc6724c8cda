#!/usr/bin/env bash
# The release job's first step: whether it goes on, written as "release=yes" or "release=no" to
# $GITHUB_OUTPUT (printed where that is not set), and the download's name as
# "package=tavolin-Video-Downloader-<version>.pkg".
#
#   preflight.sh
#
# Without any of the signing secrets (a fork, or a repository not set up for releases) the job
# says so and stops, attaching nothing; that is no failure. It fails, naming what is wrong, where
# only some of them are set, where the tag (GITHUB_REF_NAME) is not "v" and the project's
# version (CMakeLists.txt), and where package/tools.lock still holds placeholders.
#
# The secrets, as the workflow passes them in the environment (docs/mac-build-and-release.md,
# "The secrets, and cutting a release"):
#   MACOS_SIGNING_P12_BASE64, MACOS_SIGNING_P12_PASSWORD: one .p12 holding the Developer ID
#     Application and Developer ID Installer identities, base64, and its password;
#   and to notarize, either MACOS_NOTARY_APPLE_ID, MACOS_NOTARY_TEAM_ID, MACOS_NOTARY_PASSWORD
#     (an app-specific password), or MACOS_NOTARY_API_KEY_BASE64 (the App Store Connect API
#     key's .p8, base64), MACOS_NOTARY_API_KEY_ID, MACOS_NOTARY_API_ISSUER_ID.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$here/lib.sh"

output() {
  if [[ -n ${GITHUB_OUTPUT:-} ]]; then echo "$1" >>"$GITHUB_OUTPUT"; fi
  echo "$1"
}

signing=(MACOS_SIGNING_P12_BASE64 MACOS_SIGNING_P12_PASSWORD)
apple_id=(MACOS_NOTARY_APPLE_ID MACOS_NOTARY_TEAM_ID MACOS_NOTARY_PASSWORD)
api_key=(MACOS_NOTARY_API_KEY_BASE64 MACOS_NOTARY_API_KEY_ID MACOS_NOTARY_API_ISSUER_ID)
# The names of those in $@ that are set, and of those that are not.
set_of() {
  local name list=
  for name; do [[ -z ${!name:-} ]] || list="$list${list:+ }$name"; done
  echo "$list"
}
unset_of() {
  local name list=
  for name; do [[ -n ${!name:-} ]] || list="$list${list:+ }$name"; done
  echo "$list"
}

given="$(set_of "${signing[@]}" "${apple_id[@]}" "${api_key[@]}")"
if [[ -z $given ]]; then
  echo "::notice title=No release::The signing secrets are not set (${signing[*]} and the" \
    "notary's), so nothing is signed, notarized or attached." \
    "docs/mac-build-and-release.md, \"The secrets, and cutting a release\", says which to set."
  output release=no
  exit 0
fi
missing="$(unset_of "${signing[@]}")"
[[ -z $missing ]] || release_fail "some signing secrets are set ($given) but not: $missing"
if [[ -z "$(unset_of "${apple_id[@]}")" ]]; then
  echo "notarizing with the Apple ID ${MACOS_NOTARY_APPLE_ID} (team ${MACOS_NOTARY_TEAM_ID})"
elif [[ -z "$(unset_of "${api_key[@]}")" ]]; then
  echo "notarizing with the App Store Connect API key ${MACOS_NOTARY_API_KEY_ID}"
else
  release_fail "the notary's secrets are incomplete: set either ${apple_id[*]} or ${api_key[*]}" \
    "(missing of the first: $(unset_of "${apple_id[@]}"); of the second:" \
    "$(unset_of "${api_key[@]}"))"
fi

version=$(release_version)
tag=${GITHUB_REF_NAME:-}
[[ $tag == "v$version" ]] ||
  release_fail "the tag '$tag' does not name the project's version $version (CMakeLists.txt):" \
    "tag the release v$version, or set the version first"

read_lock "$release_root/package/tools.lock"
((${#lock_placeholders[@]} == 0)) ||
  release_fail "package/tools.lock pins no SHA-256 yet for: ${lock_placeholders[*]}. Run" \
    "'bash scripts/release/pin_tools.sh' where there is network, check and commit what it" \
    "wrote, and tag again."
echo "release $tag: version $version, tools as package/tools.lock pins them"
output "package=tavolin-Video-Downloader-$version.pkg"
output release=yes
