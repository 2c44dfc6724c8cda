#!/bin/bash
# Installs tavolin Video Downloader for the current user: runs "tavolin-host install" from this
# script's own folder and says in plain words what happened.
#
# Finder opens a .command file in Terminal with the home folder as the working folder, so every
# path here starts from the script's own location. Written for bash 3.2, the bash of macOS.
#
#   install.command [--no-pause]
#
# When standard input is a terminal (a Terminal window opened by Finder), the script waits for
# Return before it ends, so the window's message stays readable; --no-pause skips the wait.
set -euo pipefail

pause=yes
for argument in "$@"; do
  case "$argument" in
    --no-pause) pause=no ;;
    *)
      echo "usage: install.command [--no-pause]" >&2
      exit 2
      ;;
  esac
done

finish() {
  local status=$1
  if [ "$pause" = yes ] && [ -t 0 ]; then
    echo
    printf 'Press Return to close this window. '
    read -r _ || true
  fi
  exit "$status"
}

# Runs one installed tool for its version, for no longer than probe_limit seconds, with all it
# prints going to the file $probe_output. Its status: the tool's, or 124 when it had to be stopped.
probe_limit=10
probe_output=
probe() {
  local tool=$1 option=$2 pid tick=0 status=0
  "$tool" "$option" </dev/null >"$probe_output" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    if [ "$tick" -ge $((probe_limit * 10)) ]; then
      kill -9 "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      return 124
    fi
    sleep 0.1
    tick=$((tick + 1))
  done
  wait "$pid" || status=$?
  return "$status"
}

point_at_doctor() {
  if [ -x "$nm" ]; then
    echo "To find out why, run in Terminal:"
    echo "  \"$nm\" doctor"
  else
    echo "Extract the complete tavolin Video Downloader ZIP anew and install again."
  fi
}

# Checks that the installed tools start, and says what to do where they do not. An x86-64 tool on
# an Apple Silicon Mac without Rosetta is refused by macOS: the shell says "Bad CPU type in
# executable" and the status is 126. Fails when a tool cannot run.
check_tools() {
  local bin=$1 tool option status refused='' failed='' slow=''
  probe_output=$(mktemp "${TMPDIR:-/tmp}/tavolin-install.XXXXXX") || return 0
  for tool in yt-dlp ffmpeg ffprobe; do
    option=-version
    if [ "$tool" = yt-dlp ]; then option=--version; fi
    status=0
    probe "$bin/$tool" "$option" || status=$?
    if [ "$status" -eq 124 ]; then
      slow="$slow $tool"
    elif [ "$status" -ne 0 ]; then
      if grep -qi 'bad CPU type' "$probe_output"; then
        refused="$refused $tool"
      else
        failed="$failed $tool (status $status)"
      fi
    fi
  done
  rm -f "$probe_output"
  if [ -n "$refused" ]; then
    echo
    echo "But downloads will not work yet: this Mac needs Rosetta to run the bundled tools"
    echo "(macOS refused:$refused, \"Bad CPU type in executable\")."
    echo "To install Rosetta, run in Terminal:"
    echo "  softwareupdate --install-rosetta --agree-to-license"
    echo "or open any Intel app once, and macOS offers to install it. No need to install"
    echo "tavolin Video Downloader again afterwards."
  fi
  if [ -n "$failed" ]; then
    echo
    echo "But a tool failed when asked for its version:$failed."
    echo "Downloads may fail."
    point_at_doctor
  fi
  if [ -n "$slow" ]; then
    echo
    echo "Note: a tool did not answer within $probe_limit seconds:$slow."
    echo "If downloads fail:"
    point_at_doctor
  fi
  [ -z "$refused" ] && [ -z "$failed" ]
}

here=$(CDPATH='' cd -- "$(dirname -- "${BASH_SOURCE[0]:-$0}")" && pwd -P)
host="$here/tavolin-host"
nm="$here/tavolin-nm"
host_name=com.tavolin.video_downloader_macos
support="${HOME:-}/Library/Application Support"

echo "tavolin Video Downloader: installing from"
echo "  $here"
echo

# A downloaded ZIP marks everything it unpacks as quarantined, and macOS then refuses to start
# the programs in it. Only macOS has this attribute.
if [ "$(uname -s)" = Darwin ] && command -v xattr >/dev/null 2>&1; then
  xattr -dr com.apple.quarantine "$here" 2>/dev/null || true
fi

if [ -z "${HOME:-}" ]; then
  echo "The installation did not start: HOME is not set, so there is no home folder to"
  echo "install into."
  echo "Double-click install.command in Finder, or run it from a Terminal window."
  finish 1
fi
if [ ! -f "$host" ]; then
  echo "The installation did not start: tavolin-host is missing from this folder."
  echo "Extract the complete tavolin Video Downloader ZIP and try again."
  finish 1
fi
if [ ! -x "$host" ]; then
  echo "The installation did not start: tavolin-host in this folder may not be run (it lost its"
  echo "execute permission when it was unpacked)."
  echo "Extract the ZIP again by double-clicking it in Finder, then try again."
  finish 1
fi

status=0
output=$(cd "$here" && ./tavolin-host install 2>&1) || status=$?

if [ "$status" -eq 0 ]; then
  echo "tavolin Video Downloader is installed."
  echo
  echo "The program and its tools (yt-dlp, ffmpeg, ffprobe) are in"
  echo "  $support/TavolinVideoDownloader"
  echo "It is registered with Google Chrome and Microsoft Edge in"
  echo "  $support/Google/Chrome/NativeMessagingHosts/$host_name.json"
  echo "  $support/Microsoft Edge/NativeMessagingHosts/$host_name.json"
  echo
  echo "Next: quit and reopen Chrome or Edge (or reload the tavolin extension), then try a"
  echo "download."
  if [ -x "$nm" ]; then
    echo
    echo "To check the installation at any time, run in Terminal:"
    echo "  \"$nm\" doctor"
  fi
  if ! check_tools "$support/TavolinVideoDownloader/bin"; then
    finish 1
  fi
  finish 0
fi

echo "The installation did not complete."
echo
if [ -n "$output" ]; then
  printf '%s\n' "$output" | sed 's/^/  /'
elif [ "$status" -eq 126 ]; then
  echo "  macOS could not start tavolin-host (status 126)."
else
  echo "  tavolin-host stopped without a message (status $status)."
fi
echo
case "$output" in
  *"Extract the complete"*) ;;  # the installer has already said what to do
  *)
    echo "What to do: make sure you may write to the Library folder in your home folder, then"
    echo "double-click install.command again. If it fails the same way, extract the complete"
    echo "tavolin Video Downloader ZIP anew and try once more."
    ;;
esac
finish "$status"
