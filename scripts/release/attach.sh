#!/usr/bin/env bash
# Attaches the release's download and its SHA-256 to the GitHub release of the tag, making the
# release where there is none yet. The notes name the tools the package holds, as fetched.
#
#   attach.sh PACKAGE.pkg TOOLS.txt
#
# Needs GH_TOKEN (the workflow's GITHUB_TOKEN, with contents: write) and GITHUB_REF_NAME (the
# tag); uses GitHub's command gh.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$here/lib.sh"
(($# == 2)) || release_fail "usage: attach.sh PACKAGE.pkg TOOLS.txt"
package=$1 tools=$2
tag=${GITHUB_REF_NAME:?the tag}
name=$(basename "$package")
sum_file=$package.sha256
(cd "$(dirname "$package")" && printf '%s  %s\n' "$(sha256_of "$name")" "$name") >"$sum_file"
cat "$sum_file"

notes=$(mktemp "${TMPDIR:-/tmp}/tavolin-notes.XXXXXX")
trap 'rm -f "$notes"' EXIT
{
  echo "Download **$name** and double-click it: Installer installs tavolin Video Downloader for"
  echo "you (macOS 12 or later, Intel or Apple Silicon). The package is signed with a Developer ID"
  echo "and notarized by Apple."
  echo
  echo "SHA-256: \`$(cut -d ' ' -f 1 "$sum_file")\`"
  echo
  echo "Tools in this package:"
  echo
  while read -r tool version sum url; do
    echo "- $tool $version, from $url (SHA-256 \`$sum\`)"
  done <"$tools"
} >"$notes"

if ! gh release view "$tag" >/dev/null 2>&1; then
  gh release create "$tag" --verify-tag --title "tavolin Video Downloader ${tag#v}" \
    --notes-file "$notes"
fi
gh release upload "$tag" "$package" "$sum_file" --clobber
echo "attach: $name and $(basename "$sum_file") are attached to release $tag"
