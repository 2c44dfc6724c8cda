#!/usr/bin/env bash
# Fetches the tools the release package ships, as package/tools.lock pins them, and makes the
# package's three programs of them:
#
#   fetch_tools.sh [--lock FILE] [--allow-file-urls] FOLDER
#
#   FOLDER/yt-dlp    yt-dlp's universal macOS build
#   FOLDER/ffmpeg    the x86_64 and the arm64 build joined into one universal file (lipo -create)
#   FOLDER/ffprobe   the same
#   FOLDER/tools.txt one line a file: name, version, SHA-256, URL (for the release notes)
#
# Refuses, before anything is downloaded, a lock with placeholders; then any download whose
# SHA-256 is not the pinned one, an archive without its member, a file that is not a Mach-O
# program of the architecture its name says, built for a newer macOS than the product's minimum
# (CMakeLists.txt) or loading a library from outside the system, and an ffmpeg lacking
# h264_videotoolbox in any slice (scripts/mac/check_macho.py). LIPO names the lipo to use
# (llvm-lipo-14 on Linux); --allow-file-urls lets the lock name local files (for the tests).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$here/lib.sh"
lock=$release_root/package/tools.lock
allow_file_urls=no
out=
while (($#)); do
  case $1 in
    --lock)
      (($# >= 2)) || release_fail "--lock needs a file"
      lock=$2
      shift 2
      ;;
    --allow-file-urls)
      allow_file_urls=yes
      shift
      ;;
    -*) release_fail "usage: fetch_tools.sh [--lock FILE] [--allow-file-urls] FOLDER" ;;
    *)
      [[ -z $out ]] || release_fail "usage: fetch_tools.sh [--lock FILE] [--allow-file-urls] FOLDER"
      out=$1
      shift
      ;;
  esac
done
[[ -n $out ]] || release_fail "usage: fetch_tools.sh [--lock FILE] [--allow-file-urls] FOLDER"
lipo=${LIPO:-lipo}
macos=$(release_min_macos)
[[ -n $macos ]] || release_fail "no CMAKE_OSX_DEPLOYMENT_TARGET in CMakeLists.txt"
check_macho=(python3 "$release_root/scripts/mac/check_macho.py")

read_lock "$lock"
if ((${#lock_placeholders[@]})); then
  release_fail "$lock pins no SHA-256 yet for: ${lock_placeholders[*]} (PLACEHOLDER). Run" \
    "'bash scripts/release/pin_tools.sh' on a machine with network access, check what it" \
    "wrote, and commit the lock; no release is built from unpinned tools."
fi

rm -rf "$out"
mkdir -p "$out/downloads" "$out/thin"
protocols='=https'
[[ $allow_file_urls == no ]] || protocols='=https,file'
: >"$out/tools.txt"
for i in "${!lock_names[@]}"; do
  name=${lock_names[$i]} url=${lock_urls[$i]} sum=${lock_sums[$i]} member=${lock_members[$i]}
  download=$out/downloads/$name
  echo "fetch $name ${lock_versions[$i]}: $url"
  curl --fail --silent --show-error --location --proto "$protocols" --proto-redir '=https' \
    --retry 3 --max-filesize 1073741824 --output "$download" -- "$url" ||
    release_fail "$name: the download failed: $url"
  got=$(sha256_of "$download")
  [[ $got == "$sum" ]] ||
    release_fail "$name: refusing the download from $url: its SHA-256 is $got, the lock pins $sum"

  program=$out/thin/$name
  if [[ $member == - ]]; then
    cp "$download" "$program"
  else
    # The member named, exactly, and at most 1 GiB of it.
    python3 - "$download" "$member" "$program" <<'PYTHON' || release_fail "$name: $url holds no program '$member' (above)"
import shutil, sys, zipfile
archive, member, target = sys.argv[1:]
try:
    with zipfile.ZipFile(archive) as z:
        info = z.getinfo(member)
        if info.is_dir() or info.file_size > 1 << 30:
            sys.exit(f"{member} in {archive} is a folder or larger than 1 GiB")
        with z.open(info) as source, open(target, "wb") as sink:
            shutil.copyfileobj(source, sink)
except (zipfile.BadZipFile, KeyError, OSError) as error:
    sys.exit(f"{archive}: {error}")
PYTHON
  fi
  chmod 755 "$program"

  arch=${name##*-}
  case $name in
    yt-dlp) archs=(--arch x86_64 --arch arm64) described="x86_64 and arm64" ;;
    *) archs=(--arch "$arch") described=$arch ;;
  esac
  "${check_macho[@]}" --is-macho "$program" ||
    release_fail "$name: the file from $url is not a Mac program"
  "${check_macho[@]}" "${archs[@]}" --min-macos "$macos" --system-libraries "$program" ||
    release_fail "$name: the file from $url is not what the package needs (above): a program" \
      "for $described, for macOS $macos and later, loading only the system's libraries"
  if [[ $name == ffmpeg-* ]]; then
    "${check_macho[@]}" --is-macho --every-slice-holds h264_videotoolbox "$program" ||
      release_fail "$name: the ffmpeg from $url lacks the h264_videotoolbox encoder, with which" \
        "every download that is not MP4 is re-encoded"
  fi
  printf '%s %s %s %s\n' "$name" "${lock_versions[$i]}" "$sum" "$url" >>"$out/tools.txt"
done

cp "$out/thin/yt-dlp" "$out/yt-dlp"
for tool in ffmpeg ffprobe; do
  "$lipo" -create "$out/thin/$tool-x86_64" "$out/thin/$tool-arm64" -output "$out/$tool" ||
    release_fail "$tool: joining the two architectures failed"
  chmod 755 "$out/$tool"
done
"${check_macho[@]}" --arch x86_64 --arch arm64 --min-macos "$macos" --system-libraries \
  "$out/yt-dlp" "$out/ffmpeg" "$out/ffprobe"
"${check_macho[@]}" --arch x86_64 --arch arm64 --min-macos "$macos" --system-libraries \
  --every-slice-holds h264_videotoolbox "$out/ffmpeg"
rm -rf "$out/downloads" "$out/thin"
echo "fetch_tools: $out/yt-dlp, $out/ffmpeg and $out/ffprobe, universal, for macOS $macos and later"
