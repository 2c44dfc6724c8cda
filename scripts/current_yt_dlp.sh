#!/usr/bin/env bash
# Fetches the current yt-dlp, as Debian's unstable suite carries it, into a cache folder without
# touching the machine's apt configuration, and makes a wrapper that runs it with Debian 12's
# python3. Prints the wrapper's path on the last line of its output; the version before it.
#
#   scripts/current_yt_dlp.sh [CACHE_FOLDER]    (default: ~/.cache/tavolin-host/current-yt-dlp)
#
# A copy fetched within the last day is used again. The suite moves: what version it holds is
# whatever it holds today. Any failure ends the script with a non-zero status.
set -euo pipefail
cache=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/tavolin-host/current-yt-dlp}
wrapper=$cache/yt-dlp
mkdir -p "$cache"

if [[ -x $wrapper && -n $(find "$cache/fetched" -mmin -1440 2>/dev/null) ]] &&
   "$wrapper" --version >/dev/null 2>&1; then
  echo "current yt-dlp $("$wrapper" --version) (cached in $cache)" >&2
  echo "$wrapper"
  exit 0
fi

# The archive the machine already uses; its host name is never written into the project.
sources=/etc/apt/sources.list.d/debian.sources
uri=""
if [[ -f $sources ]]; then
  uri=$(awk '/^URIs:/ {print $2; exit}' "$sources")
fi
if [[ -z $uri && -f /etc/apt/sources.list ]]; then
  uri=$(awk '$1 == "deb" {for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' \
        /etc/apt/sources.list)
fi
if [[ -z $uri ]]; then
  echo "current_yt_dlp: no Debian archive found in the machine's apt sources" >&2
  exit 1
fi

work=$cache/apt
rm -rf "$work" "$cache/root"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/debs"
echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri sid main" \
  >"$work/sources.list"
apt_options=(-o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
             -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache"
             -o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" -qq update
(cd "$work/debs" && apt-get "${apt_options[@]}" -qq download yt-dlp)
deb=$(ls "$work/debs"/yt-dlp_*.deb)
dpkg-deb -x "$deb" "$cache/root"

cat >"$wrapper.tmp" <<WRAP
#!/bin/sh
# The current yt-dlp from $(basename "$deb"), run from its sources with Debian's python3.
PYTHONPATH='$cache/root/usr/lib/python3/dist-packages' exec /usr/bin/python3 '$cache/root/usr/bin/yt-dlp' "\$@"
WRAP
chmod 0755 "$wrapper.tmp"
mv "$wrapper.tmp" "$wrapper"
rm -rf "$work"
version=$("$wrapper" --version)
touch "$cache/fetched"
echo "current yt-dlp $version (fetched into $cache)" >&2
echo "$wrapper"
