# Shared by the release scripts (sourced, not run): failing with a message, SHA-256 sums, the
# oldest macOS the product runs on, and reading package/tools.lock. The release scripts keep to
# what bash 3.2, macOS's own, understands (no empty array expanded bare under set -u).
# shellcheck shell=bash

release_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

release_fail() {
  echo "release: $*" >&2
  exit 1
}

# The SHA-256 of a file, as 64 lowercase hex digits (sha256sum on Linux, shasum on macOS).
sha256_of() {
  local sum
  if command -v sha256sum >/dev/null; then
    sum=$(sha256sum -- "$1") || return 1
  else
    sum=$(shasum -a 256 -- "$1") || return 1
  fi
  printf '%s\n' "${sum%% *}"
}

# The oldest macOS to run on, as CMakeLists.txt sets it; and the project's version.
release_min_macos() {
  sed -n 's/^set(CMAKE_OSX_DEPLOYMENT_TARGET \([0-9.]*\) .*/\1/p' "$release_root/CMakeLists.txt"
}
release_version() {
  sed -n 's/^project([A-Za-z_-]* VERSION \([0-9][0-9.]*\).*/\1/p' "$release_root/CMakeLists.txt" |
    head -n 1
}

# The files of a lock, in its order: lock_names, lock_versions, lock_urls, lock_sums and
# lock_members (arrays), and lock_placeholders (the names whose sum is not pinned yet).
# Refuses a lock whose lines are not five fields, whose names are not exactly the ones the
# package needs, each once, whose URLs are not https (file:// too when allow_file_urls=yes),
# or whose sums or members are malformed.
lock_tools=(yt-dlp ffmpeg-x86_64 ffmpeg-arm64 ffprobe-x86_64 ffprobe-arm64)
read_lock() {
  local lock=$1 line number=0 name version url sum member rest known tool
  lock_names=() lock_versions=() lock_urls=() lock_sums=() lock_members=() lock_placeholders=()
  [[ -f $lock ]] || release_fail "no lock file at $lock"
  while IFS= read -r line || [[ -n $line ]]; do
    number=$((number + 1))
    ((${#line} <= 1000)) || release_fail "$lock:$number: line longer than 1000 characters"
    [[ $line =~ ^[[:space:]]*(#|$) ]] && continue
    read -r name version url sum member rest <<<"$line"
    [[ -n $member && -z $rest ]] ||
      release_fail "$lock:$number: give five fields (name version url sha256 member): $line"
    known=no
    for tool in "${lock_tools[@]}"; do [[ $name == "$tool" ]] && known=yes; done
    [[ $known == yes ]] ||
      release_fail "$lock:$number: unknown name '$name' (the package needs ${lock_tools[*]})"
    for tool in ${lock_names[@]+"${lock_names[@]}"}; do
      [[ $tool != "$name" ]] || release_fail "$lock:$number: '$name' is pinned twice"
    done
    [[ $version =~ ^[0-9A-Za-z][0-9A-Za-z.+_-]*$ ]] ||
      release_fail "$lock:$number: '$version' is not a version"
    if [[ ! $url =~ ^https://[A-Za-z0-9.-]+/[!-~]+$ ]] &&
      ! [[ ${allow_file_urls:-no} == yes && $url =~ ^file:///[!-~]+$ ]]; then
      release_fail "$lock:$number: '$url' is not an https URL"
    fi
    if [[ $sum == PLACEHOLDER ]]; then
      lock_placeholders+=("$name")
    elif [[ ! $sum =~ ^[0-9a-f]{64}$ ]]; then
      release_fail "$lock:$number: '$sum' is not a SHA-256 (64 lowercase hex digits)"
    fi
    [[ $member == - || $member =~ ^[A-Za-z0-9._-]+$ ]] ||
      release_fail "$lock:$number: '$member' is not a member name (or -)"
    lock_names+=("$name") lock_versions+=("$version") lock_urls+=("$url")
    lock_sums+=("$sum") lock_members+=("$member")
  done <"$lock"
  for tool in "${lock_tools[@]}"; do
    known=no
    for name in ${lock_names[@]+"${lock_names[@]}"}; do [[ $name == "$tool" ]] && known=yes; done
    [[ $known == yes ]] || release_fail "$lock: '$tool' is not pinned"
  done
}

# The place of name in the lock's arrays.
lock_index() {
  local i
  for i in "${!lock_names[@]}"; do
    [[ ${lock_names[$i]} == "$1" ]] && {
      echo "$i"
      return 0
    }
  done
  return 1
}
