#!/bin/bash
# Installs tavolin Video Downloader for the current user: runs "tavolin-host install" from this
# script's own folder, puts the support tool tavolin-nm beside the installed host, and says in
# plain words what happened.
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
  if [ -n "$nm_to_use" ]; then
    echo "To find out why, run in Terminal:"
    echo "  \"$nm_to_use\" doctor"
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

# Puts the package's tavolin-nm beside the installed host as $1/tavolin-nm, mode 0700, replacing
# an earlier copy in one step: the copy is made under a temporary name in that folder and renamed
# into place, so the name holds the old or the new program, never half of one. Says why it failed.
install_support_tool() {
  local folder=$1 target="$1/tavolin-nm" temporary
  # mv would move the copy into a folder of that name instead of replacing it.
  if [ -d "$target" ]; then
    echo "a folder is in its place"
    return 1
  fi
  temporary=$(mktemp "$folder/.tavolin-XXXXXX" 2>&1) || {
    printf '%s\n' "$temporary"
    return 1
  }
  if cp "$nm" "$temporary" 2>&1 && chmod 700 "$temporary" 2>&1 &&
    mv -f "$temporary" "$target" 2>&1; then
    return 0
  fi
  rm -f "$temporary"
  return 1
}

here=$(CDPATH='' cd -- "$(dirname -- "${BASH_SOURCE[0]:-$0}")" && pwd -P)
host="$here/tavolin-host"
nm="$here/tavolin-nm"
nm_to_use= # the tavolin-nm that the hints name: the installed copy where there is one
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

# An empty or relative HOME counts as unset: it names no folder of its own, only one below
# whatever folder a program happens to work in.
case "${HOME:-}" in
  /*) ;;
  *)
    echo "The installation did not start: HOME is not set or not an absolute path, so there is no"
    echo "home folder to install into."
    echo "Double-click install.command in Finder, or run it from a Terminal window."
    finish 1
    ;;
esac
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
  app="$support/TavolinVideoDownloader"
  # The support tool goes beside the installed host, so that it stays when this folder is
  # deleted. Where it cannot be copied, the package's own copy is the one to point at.
  nm_to_use=
  support_tool_error=
  support_tool_status=0
  if [ -f "$nm" ]; then
    support_tool_error=$(install_support_tool "$app") || support_tool_status=$?
    if [ "$support_tool_status" -eq 0 ]; then
      nm_to_use="$app/tavolin-nm"
    elif [ -x "$nm" ]; then
      nm_to_use="$nm"
    fi
  fi

  echo "tavolin Video Downloader is installed."
  echo
  echo "The program and its tools (yt-dlp, ffmpeg, ffprobe) are in"
  echo "  $app"
  echo "It is registered with Google Chrome and Microsoft Edge in"
  echo "  $support/Google/Chrome/NativeMessagingHosts/$host_name.json"
  echo "  $support/Microsoft Edge/NativeMessagingHosts/$host_name.json"
  if [ -f "$nm" ] && [ "$support_tool_status" -eq 0 ]; then
    echo "The support tool is at"
    echo "  $app/tavolin-nm"
  fi
  echo
  echo "Next: quit and reopen Chrome or Edge (or reload the tavolin extension), then try a"
  echo "download."
  if [ "$support_tool_status" -ne 0 ]; then
    echo
    echo "But the support tool tavolin-nm could not be copied to"
    echo "  $app/tavolin-nm"
    if [ -n "$support_tool_error" ]; then
      printf '%s\n' "$support_tool_error" | sed 's/^/  /'
    fi
    echo "Downloads do not need it. To check the installation, use the copy in this folder"
    echo "instead, or double-click install.command again once the cause is mended."
  fi
  if [ -n "$nm_to_use" ]; then
    echo
    echo "To check the installation at any time, run in Terminal:"
    echo "  \"$nm_to_use\" doctor"
    echo "To remove it again:"
    echo "  \"$nm_to_use\" uninstall"
  fi
  if ! check_tools "$app/bin"; then
    finish 1
  fi
  finish "$support_tool_status"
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
