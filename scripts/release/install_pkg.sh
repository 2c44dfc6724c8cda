#!/usr/bin/env bash
# Installs an installer package of this project on this Mac as a user's double-click would end
# (`sudo installer`, which runs the same postinstall script), then checks what it left: the
# package folder in /Library/Application Support/tavolin Video Downloader, and for this user
# (the one at the screen, as on GitHub's runners) the installation that `tavolin-nm doctor`
# must find healthy. With --signed, also that the installed copies kept their signatures.
#
#   install_pkg.sh [--signed] PACKAGE.pkg
#
# For the workflow's runners: it changes this Mac (/Library, the user's Library). macOS only.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$here/lib.sh"
signed=no
[[ ${1:-} != --signed ]] || {
  signed=yes
  shift
}
(($# == 1)) || release_fail "usage: install_pkg.sh [--signed] PACKAGE.pkg"
package=$1
folder="/Library/Application Support/tavolin Video Downloader"
app="$HOME/Library/Application Support/TavolinVideoDownloader"
console=$(stat -f %Su /dev/console)
echo "install: $package, as $(id -un); the user at the screen is $console"

show_log() {
  echo "install: what the package's script wrote to /var/log/install.log:" >&2
  grep 'tavolin' /var/log/install.log | tail -n 40 >&2 || true
}
if ! sudo installer -pkg "$package" -target / -verboseR; then
  show_log
  release_fail "the installation failed"
fi
show_log

for file in install.command tavolin-host tavolin-nm tools/yt-dlp tools/amd64/ffmpeg tools/amd64/ffprobe; do
  [[ -f $folder/$file ]] || release_fail "the package left no $folder/$file"
done
[[ $console == "$(id -un)" ]] ||
  release_fail "the package installs for the user at the screen ($console), not for $(id -un)," \
    "so this check cannot see it"
[[ -x $app/tavolin-nm ]] || release_fail "nothing was installed for $(id -un): no $app/tavolin-nm"
"$app/tavolin-nm" doctor || release_fail "the doctor finds the installation unhealthy (above)"
if [[ $signed == yes ]]; then
  for program in tavolin-host tavolin-nm bin/yt-dlp bin/ffmpeg bin/ffprobe; do
    codesign --verify --strict --verbose=2 "$app/$program"
  done
fi
echo "install: $package installed for $(id -un), and the doctor finds it healthy"
