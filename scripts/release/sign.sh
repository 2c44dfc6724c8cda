#!/usr/bin/env bash
# Signs every program of the release with the Developer ID Application identity, the hardened
# runtime (--options runtime) and a secure timestamp (--timestamp), then checks each signature.
#
#   sign.sh PROGRAMS
#
# PROGRAMS holds tavolin-host, tavolin-nm, yt-dlp, ffmpeg and ffprobe (universal); each is signed
# in place, both slices. The identity and keychain come from TAVOLIN_APPLICATION_IDENTITY and
# TAVOLIN_SIGNING_KEYCHAIN (keychain.sh). macOS only (codesign).
#
# Entitlements: a program gets those in scripts/release/entitlements/<name>.plist, and only
# yt-dlp has such a file (disable-library-validation; why is written there). The others need
# none: tavolin-host and tavolin-nm load only libSystem and libc++; ffmpeg and ffprobe, static
# builds, load only the system's libraries and frameworks (VideoToolbox among them), all
# Apple's, which library validation accepts; none of them writes code at run time or takes
# DYLD_* variables.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$here/lib.sh"
(($# == 1)) || release_fail "usage: sign.sh PROGRAMS"
programs=$1
identity=${TAVOLIN_APPLICATION_IDENTITY:-}
[[ -n $identity ]] || release_fail "TAVOLIN_APPLICATION_IDENTITY is not set (keychain.sh create)"
keychain=()
[[ -z ${TAVOLIN_SIGNING_KEYCHAIN:-} ]] || keychain=(--keychain "$TAVOLIN_SIGNING_KEYCHAIN")
macos=$(release_min_macos)

for program in tavolin-host tavolin-nm yt-dlp ffmpeg ffprobe; do
  path=$programs/$program
  [[ -f $path ]] || release_fail "no $program in $programs"
  entitlements=()
  if [[ -f $here/entitlements/$program.plist ]]; then
    plutil -lint "$here/entitlements/$program.plist" >/dev/null ||
      release_fail "$here/entitlements/$program.plist is not a property list"
    entitlements=(--entitlements "$here/entitlements/$program.plist")
  fi
  codesign --force --options runtime --timestamp --sign "$identity" \
    --identifier "com.tavolin.video-downloader.$program" \
    ${keychain[@]+"${keychain[@]}"} ${entitlements[@]+"${entitlements[@]}"} "$path"
  codesign --verify --strict --verbose=2 "$path"

  # What the signature says, slice by slice: the hardened runtime, a secure timestamp (not the
  # "Signed Time" of a signature without one), the identity, and the entitlements.
  for arch in x86_64 arm64; do
    shown=$(codesign --display --verbose=4 --arch "$arch" "$path" 2>&1)
    grep -q '^CodeDirectory .*flags=0x[0-9a-f]*(.*runtime' <<<"$shown" ||
      release_fail "$program ($arch): signed without the hardened runtime: $shown"
    grep -q '^Timestamp=' <<<"$shown" ||
      release_fail "$program ($arch): signed without a secure timestamp: $shown"
    grep -qF "Authority=$identity" <<<"$shown" ||
      release_fail "$program ($arch): not signed by $identity: $shown"
  done
  granted=$(codesign --display --entitlements - --xml "$path" 2>/dev/null | tr -d '\n')
  echo "sign: $program, entitlements: ${granted:-none}"
done

# The page hashes of every slice recomputed from the bytes, as scripts/build-mac.sh checks the
# cross build's: the signatures cover the files as they are now.
python3 "$release_root/scripts/mac/check_macho.py" --arch x86_64 --arch arm64 --min-macos "$macos" \
  "$programs/tavolin-host" "$programs/tavolin-nm"
python3 "$release_root/scripts/mac/check_macho.py" --arch x86_64 --arch arm64 --min-macos "$macos" \
  --system-libraries "$programs/yt-dlp" "$programs/ffmpeg" "$programs/ffprobe"
