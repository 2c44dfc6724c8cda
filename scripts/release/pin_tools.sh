#!/usr/bin/env bash
# Pins the tools of package/tools.lock: downloads each file its URL names, compares the file's
# SHA-256 with the one its publisher gives, and writes the sum into the lock. For a maintainer, on
# a machine with network access, after changing a version or URL in the lock; then check the
# difference (git diff package/tools.lock) and commit it.
#
#   pin_tools.sh [--lock FILE]
#
# The publisher's sum: for a file of a GitHub release, the line naming it in the release's
# SHA2-256SUMS (yt-dlp publishes one); for any other, the file at the URL with ".sha256" after it
# (Martin Riedl's build server publishes one beside each build). A file whose sum differs from
# its publisher's, or whose publisher gives none, is not pinned, and the script fails.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$here/lib.sh"
lock=$release_root/package/tools.lock
if [[ ${1:-} == --lock ]]; then
  lock=${2:?--lock needs a file}
  shift 2
fi
(($# == 0)) || release_fail "usage: pin_tools.sh [--lock FILE]"
read_lock "$lock"
work=$(mktemp -d "${TMPDIR:-/tmp}/tavolin-pin.XXXXXX")
trap 'rm -rf "$work"' EXIT
fetch() {
  curl --fail --silent --show-error --location --proto '=https' --retry 3 \
    --max-filesize 1073741824 --output "$2" -- "$1"
}

pinned=()
for i in "${!lock_names[@]}"; do
  name=${lock_names[$i]} url=${lock_urls[$i]}
  echo "pin: $name: $url"
  fetch "$url" "$work/$name" || release_fail "$name: the download failed"
  sum=$(sha256_of "$work/$name")
  file=${url##*/}
  if [[ $url =~ ^https://github\.com/[^/]+/[^/]+/releases/download/[^/]+/[^/]+$ ]]; then
    fetch "${url%/*}/SHA2-256SUMS" "$work/sums" ||
      release_fail "$name: the release publishes no SHA2-256SUMS beside $file"
    published=$(awk -v file="$file" '$2 == file || $2 == "*" file { print $1; exit }' "$work/sums")
  else
    fetch "$url.sha256" "$work/sums" || release_fail "$name: no $url.sha256 is published"
    published=$(grep -Eo -m 1 '[0-9a-fA-F]{64}' "$work/sums" | head -n 1 | tr 'A-F' 'a-f')
  fi
  [[ -n $published ]] || release_fail "$name: the publisher's sums do not name $file"
  [[ $published == "$sum" ]] ||
    release_fail "$name: the download's SHA-256 is $sum, but its publisher gives $published"
  pinned+=("$name" "$sum")
  echo "pin: $name: $sum, as its publisher gives it"
done

# Each sum into its line, in place of the fourth field; everything else as it was.
python3 - "$lock" "${pinned[@]}" <<'PYTHON'
import re, sys
lock, pairs = sys.argv[1], sys.argv[2:]
sums = dict(zip(pairs[::2], pairs[1::2]))
lines = open(lock).read().split("\n")
for n, line in enumerate(lines):
    fields = line.split()
    if fields and not line.lstrip().startswith("#") and fields[0] in sums:
        match = re.match(r"^(\s*(?:\S+\s+){3})(\S+)(.*)$", line)
        lines[n] = match.group(1) + sums[fields[0]] + match.group(3)
open(lock, "w").write("\n".join(lines))
PYTHON
echo "pin: wrote the sums into $lock. Check it (git diff), take out its PLACEHOLDERS paragraph" \
  "if it still has one, and commit it."
