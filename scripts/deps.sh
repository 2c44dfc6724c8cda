#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need; only what is missing.
# With arguments, installs those packages instead.
set -euo pipefail
packages=(cmake ninja-build g++ clang libgtest-dev libgmock-dev libbenchmark-dev
          libclang-rt-14-dev libc++-14-dev libc++abi-14-dev gcc libc6-dev python3 strace
          yt-dlp ffmpeg libdragonbox-dev golang-go
          unicode-data python3-pyte)
# Node runs the URL oracle. Node from another source may be installed already, and Debian's
# package would conflict with it: ask for nodejs only when the command is missing.
command -v node >/dev/null || packages+=(nodejs)
if (($#)); then packages=("$@"); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
