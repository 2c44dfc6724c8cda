#!/usr/bin/env bash
# Builds the release's download: an installer package (a flat .pkg) that puts the package
# folder in /Library/Application Support/tavolin Video Downloader and then, by its postinstall
# script (package/pkg/scripts/postinstall), runs that folder's install.command as the user at
# the screen.
#
#   build_pkg.sh PROGRAMS OUTPUT.pkg
#
# PROGRAMS holds tavolin-host, tavolin-nm, yt-dlp, ffmpeg and ffprobe (signed already, for a
# release); the folder is laid out by cmake/assemble_package.cmake, as the ZIP is, and its ZIP
# is left beside OUTPUT. With TAVOLIN_INSTALLER_IDENTITY set (a "Developer ID Installer: ..."
# identity, in the keychain TAVOLIN_SIGNING_KEYCHAIN when set) the package is signed with it and
# a secure timestamp; without, it is unsigned (the workflow's test jobs install one). macOS only
# (pkgbuild, productbuild).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$here/lib.sh"
(($# == 2)) || release_fail "usage: build_pkg.sh PROGRAMS OUTPUT.pkg"
programs=$1 output=$2
version=$(release_version)
[[ -n $version ]] || release_fail "no project version in CMakeLists.txt"
identifier=com.tavolin.video-downloader
location="/Library/Application Support/tavolin Video Downloader"
for program in tavolin-host tavolin-nm yt-dlp ffmpeg ffprobe; do
  [[ -f $programs/$program ]] || release_fail "no $program in $programs"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tavolin-pkg.XXXXXX")
trap 'rm -rf "$work"' EXIT
output_dir=$(cd "$(dirname "$output")" && pwd)
folder="$work/root/tavolin Video Downloader"
cmake -DHOST="$programs/tavolin-host" -DNM="$programs/tavolin-nm" \
  -DINSTALL_COMMAND="$release_root/package/install.command" -DYTDLP="$programs/yt-dlp" \
  -DFFMPEG="$programs/ffmpeg" -DFFPROBE="$programs/ffprobe" -DPACKAGE_DIR="$folder" \
  -DZIP="$output_dir/tavolin Video Downloader.zip" -P "$release_root/cmake/assemble_package.cmake"

# The component: the folder's contents at the install location, owned by root, with the script.
mkdir -p "$work/packages"
pkgbuild --root "$folder" --install-location "$location" --identifier "$identifier" \
  --version "$version" --ownership recommended --scripts "$release_root/package/pkg/scripts" \
  "$work/packages/tavolin-video-downloader.pkg"

# The product: the distribution with the version written in, its text, and the signature.
sed "s/@VERSION@/$version/g" "$release_root/package/pkg/distribution.xml" >"$work/distribution.xml"
sign=()
if [[ -n ${TAVOLIN_INSTALLER_IDENTITY:-} ]]; then
  sign=(--sign "$TAVOLIN_INSTALLER_IDENTITY" --timestamp)
  [[ -z ${TAVOLIN_SIGNING_KEYCHAIN:-} ]] || sign+=(--keychain "$TAVOLIN_SIGNING_KEYCHAIN")
fi
productbuild --distribution "$work/distribution.xml" --package-path "$work/packages" \
  --resources "$release_root/package/pkg/resources" ${sign[@]+"${sign[@]}"} "$output"
if ((${#sign[@]})); then
  pkgutil --check-signature "$output"
  echo "build_pkg: $output, version $version, signed by $TAVOLIN_INSTALLER_IDENTITY"
else
  echo "build_pkg: $output, version $version, unsigned"
fi
