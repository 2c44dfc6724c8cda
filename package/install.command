#!/bin/bash
# Installs tavolin Video Downloader for the current user: runs "tavolin-host install" from this
# script's own folder, puts the support tool tavolin-nm beside the installed host, and says in
# plain words what happened: before installing, also that it replaces a newer yt-dlp than the
# package's. Its prose is wrapped to the terminal's width; each command or path to copy stands
# whole on a line of its own.
#
# Finder opens a .command file in Terminal with the home folder as the working folder, so every
# path here starts from the script's own location. Written for bash 3.2, the bash of macOS.
#
#   install.command [--no-pause]
#
# When standard input is a terminal (a Terminal window opened by Finder), the script waits for
# Return before it ends, so the window's message stays readable; --no-pause skips the wait.
set -euo pipefail

# The columns that prose is wrapped to, chosen before the first other program runs: bash 5 (not
# macOS's 3.2) sets COLUMNS to the terminal's width after each one, over the value it was given.
# $COLUMNS first when it is a sane number, as ncurses' tput and Python's shutil.get_terminal_size
# honour it: whoever sets it means that width. Then the terminal that standard output is, as
# stty size tells it (stty reads the terminal on its input, here standard output's). Else 80:
# output into a pipe, a file or Installer's log, or a size that is no sane number. Sane: digits
# only, no leading zero, 20 to 1000; a terminal narrower than 20 columns is taken for a wrong
# answer, not for one a person reads.
sane_width() {
  case $1 in
    '' | 0* | *[!0-9]*) return 1 ;;
  esac
  [ "${#1}" -le 4 ] && [ "$1" -ge 20 ] && [ "$1" -le 1000 ]
}
width=${COLUMNS:-}
if ! sane_width "$width"; then
  width=80
  if [ -t 1 ]; then
    { size=$(stty size <&3 2>/dev/null) || size=; } 3>&1
    # "ROWS COLUMNS"
    if sane_width "${size##* }"; then width=${size##* }; fi
  fi
fi

# Prints its arguments, joined by spaces, as one paragraph wrapped at spaces to $width columns,
# every line indented as the paragraph's first. A word longer than a line stands on a line of its
# own. Prose only: a command or a path the user is to copy goes through say_whole.
say() {
  local text="$*" indent line
  indent=${text%%[! ]*}
  # The words, as the function's own arguments: split at blanks, never taken for file patterns.
  # (No array: bash 3.2 takes an empty one for an unset variable under set -u.)
  set -f
  # shellcheck disable=SC2086 # split into words on purpose
  set -- $text
  set +f
  line=$indent
  while [ "$#" -gt 0 ]; do
    if [ "$line" = "$indent" ]; then
      line=$line$1
    elif [ $((${#line} + 1 + ${#1})) -le "$width" ]; then
      line="$line $1"
    else
      printf '%s\n' "$line"
      line=$indent$1
    fi
    shift
  done
  printf '%s\n' "$line"
}

# Prints a command or a path on a line of its own, indented by two spaces and never wrapped, so
# that it can be copied whole.
say_whole() {
  printf '  %s\n' "$1"
}

# Prints another program's message, each line indented by two spaces: a line that holds a slash
# may name a path, and is kept whole; the others are wrapped as prose.
say_output() {
  local line
  while IFS= read -r line || [ -n "$line" ]; do
    case $line in
      '') echo ;;
      */*) say_whole "$line" ;;
      *) say "  $line" ;;
    esac
  done <<<"$1"
}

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

# Sets tool_version to the yt-dlp version that the program $1 prints, or to nothing where it
# prints none in time. Reads no more than the first 64 bytes of what it printed.
tool_version=
yt_dlp_version() {
  local first status=0
  tool_version=
  probe_output=$(mktemp "${TMPDIR:-/tmp}/tavolin-install.XXXXXX") || return 0
  probe "$1" --version || status=$?
  if [ "$status" -eq 0 ]; then
    first=$(head -c 64 "$probe_output" | tr -d '\000\r' | head -n 1)
    tool_version=${first%"${first##*[![:blank:]]}"} # without the blanks at its end
  fi
  rm -f "$probe_output"
}

# Sets version_fields to a yt-dlp version's year, month, day and release of the day, each a
# decimal number without leading zeros, for versions written YYYY.MM.DD or YYYY.MM.DD.N (a second
# release on a day, or a nightly build's time of day; up to 9 digits); fails for anything else.
version_fields=
parse_version() {
  local version=$1 rest=0 year month day
  version_fields=
  case $version in
    [0-9][0-9][0-9][0-9].[0-9][0-9].[0-9][0-9]) ;;
    [0-9][0-9][0-9][0-9].[0-9][0-9].[0-9][0-9].[0-9]*)
      rest=${version#??????????.}
      case $rest in
        *[!0-9]*) return 1 ;;
      esac
      [ "${#rest}" -le 9 ] || return 1
      ;;
    *) return 1 ;;
  esac
  year=$((10#${version:0:4}))
  month=$((10#${version:5:2}))
  day=$((10#${version:8:2}))
  [ "$month" -ge 1 ] && [ "$month" -le 12 ] && [ "$day" -ge 1 ] && [ "$day" -le 31 ] || return 1
  version_fields="$year $month $day $((10#$rest))"
}

# Succeeds when the yt-dlp version $1 is of a later date, or a later release of the same day,
# than the version $2; fails when either does not parse.
newer_version() {
  local newer
  parse_version "$1" || return 1
  newer=$version_fields
  parse_version "$2" || return 1
  # The four numbers of each: field k of $1's is argument k, of $2's argument k + 4.
  # shellcheck disable=SC2086 # split into numbers on purpose
  set -- $newer $version_fields
  while [ "$#" -gt 4 ]; do
    if [ "$1" -ne "$5" ]; then
      [ "$1" -gt "$5" ]
      return
    fi
    shift
  done
  return 1
}

point_at_doctor() {
  if [ -n "$nm_to_use" ]; then
    say "To find out why, run in Terminal:"
    say_whole "\"$nm_to_use\" doctor"
  else
    say "Extract the complete tavolin Video Downloader ZIP anew and install again."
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
    say "But downloads will not work yet: this Mac needs Rosetta to run the bundled tools" \
      "(macOS refused:$refused, \"Bad CPU type in executable\")."
    say "To install Rosetta, run in Terminal:"
    say_whole "softwareupdate --install-rosetta --agree-to-license"
    say "or open any Intel app once, and macOS offers to install it. No need to install" \
      "tavolin Video Downloader again afterwards."
  fi
  if [ -n "$failed" ]; then
    echo
    say "But a tool failed when asked for its version:$failed. Downloads may fail."
    point_at_doctor
  fi
  if [ -n "$slow" ]; then
    echo
    say "Note: a tool did not answer within $probe_limit seconds:$slow. If downloads fail:"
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
app="$support/TavolinVideoDownloader"

say "tavolin Video Downloader: installing from"
say_whole "$here"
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
    say "The installation did not start: HOME is not set or not an absolute path, so there is" \
      "no home folder to install into."
    say "Double-click install.command in Finder, or run it from a Terminal window."
    finish 1
    ;;
esac
if [ ! -f "$host" ]; then
  say "The installation did not start: tavolin-host is missing from this folder."
  say "Extract the complete tavolin Video Downloader ZIP and try again."
  finish 1
fi
if [ ! -x "$host" ]; then
  say "The installation did not start: tavolin-host in this folder may not be run (it lost its" \
    "execute permission when it was unpacked)."
  say "Extract the ZIP again by double-clicking it in Finder, then try again."
  finish 1
fi

# Installing replaces the installed yt-dlp with the package's, which undoes an update that
# "tavolin-nm update-tools" made. Said before installing, which goes ahead all the same; a
# version that either program does not tell, or that does not parse, says nothing.
installed_yt_dlp= # the installed version, where it is newer than the package's
package_yt_dlp=   # the package's version, then
if [ -x "$app/bin/yt-dlp" ] && [ -x "$here/tools/yt-dlp" ]; then
  yt_dlp_version "$app/bin/yt-dlp"
  if parse_version "$tool_version"; then
    installed_yt_dlp=$tool_version
    yt_dlp_version "$here/tools/yt-dlp"
    package_yt_dlp=$tool_version
    if ! newer_version "$installed_yt_dlp" "$package_yt_dlp"; then
      installed_yt_dlp=
    fi
  fi
fi
if [ -n "$installed_yt_dlp" ]; then
  say "Note: the yt-dlp installed now, version $installed_yt_dlp, is newer than this" \
    "package's $package_yt_dlp, and installing puts the package's in its place."
  # The support tool that the installation leaves: the package's copy, or the one there now.
  if [ -f "$nm" ] || [ -x "$app/tavolin-nm" ]; then
    say "To get the newer one back after installing, run in Terminal:"
    say_whole "\"$app/tavolin-nm\" update-tools"
  fi
  echo
fi

status=0
output=$(cd "$here" && ./tavolin-host install 2>&1) || status=$?

if [ "$status" -eq 0 ]; then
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

  say "tavolin Video Downloader is installed."
  echo
  say "The program and its tools (yt-dlp, ffmpeg, ffprobe) are in"
  say_whole "$app"
  say "It is registered with Google Chrome and Microsoft Edge in"
  say_whole "$support/Google/Chrome/NativeMessagingHosts/$host_name.json"
  say_whole "$support/Microsoft Edge/NativeMessagingHosts/$host_name.json"
  if [ -f "$nm" ] && [ "$support_tool_status" -eq 0 ]; then
    say "The support tool is at"
    say_whole "$app/tavolin-nm"
  fi
  echo
  say "Next: quit and reopen Chrome or Edge (or reload the tavolin extension), then try a" \
    "download."
  if [ "$support_tool_status" -ne 0 ]; then
    echo
    say "But the support tool tavolin-nm could not be copied to"
    say_whole "$app/tavolin-nm"
    if [ -n "$support_tool_error" ]; then
      say_output "$support_tool_error"
    fi
    say "Downloads do not need it. To check the installation, use the copy in this folder" \
      "instead, or double-click install.command again once the cause is mended."
  fi
  if [ -n "$nm_to_use" ]; then
    echo
    say "To check the installation at any time, run in Terminal:"
    say_whole "\"$nm_to_use\" doctor"
    say "To remove it again:"
    say_whole "\"$nm_to_use\" uninstall"
    if [ -n "$installed_yt_dlp" ]; then
      say "To get yt-dlp $installed_yt_dlp or newer back:"
      say_whole "\"$nm_to_use\" update-tools"
    fi
  fi
  # The bare name works once the installed copy's folder is on the search path. The line names
  # the folder from $HOME, so that it holds no characters to quote but the space; a folder with
  # a colon in its path cannot stand in PATH at all. Left out where PATH finds that copy already.
  on_path=no
  found=$(command -v tavolin-nm 2>/dev/null || true)
  if [ -n "$found" ] && [ "$found" -ef "$app/tavolin-nm" ]; then on_path=yes; fi
  if [ "$nm_to_use" = "$app/tavolin-nm" ] && [ "$on_path" = no ]; then
    case $app in
      *:*) ;;
      *)
        echo
        say "To type just tavolin-nm instead of its whole path, add this line to the file" \
          ".zprofile in your home folder (for bash: .bash_profile), then open a new Terminal" \
          "window:"
        # shellcheck disable=SC2016 # $HOME and $PATH are for the shell that reads the line
        say_whole 'export PATH="$HOME/Library/Application Support/TavolinVideoDownloader:$PATH"'
        ;;
    esac
  fi
  if ! check_tools "$app/bin"; then
    finish 1
  fi
  finish "$support_tool_status"
fi

say "The installation did not complete."
echo
if [ -n "$output" ]; then
  say_output "$output"
elif [ "$status" -eq 126 ]; then
  say "  macOS could not start tavolin-host (status 126)."
else
  say "  tavolin-host stopped without a message (status $status)."
fi
echo
case "$output" in
  *"Extract the complete"*) ;;  # the installer has already said what to do
  *)
    say "What to do: make sure you may write to the Library folder in your home folder, then" \
      "double-click install.command again. If it fails the same way, extract the complete" \
      "tavolin Video Downloader ZIP anew and try once more."
    ;;
esac
finish "$status"
