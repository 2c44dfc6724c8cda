#!/bin/sh
# ffmpeg as a Mac's has it, for the tests on a system whose ffmpeg has no VideoToolbox: Debian's
# ffmpeg, with libx264 in place of the h264_videotoolbox encoder and without that encoder's own
# option -allow_sw and its value. A re-encoding reads its input at the video's own pace, so that
# it lasts as long as the video (seconds) and can be watched and cancelled; everything else runs
# as it is.
recode=
for argument do
  case $argument in h264_videotoolbox) recode=yes ;; esac
done
skip=
for argument do
  shift
  if [ -n "$skip" ]; then
    skip=
    continue
  fi
  case $argument in
    -allow_sw) skip=yes; continue ;;
    h264_videotoolbox) argument=libx264 ;;
    -i) [ -n "$recode" ] && set -- "$@" -re ;;
  esac
  set -- "$@" "$argument"
done
exec /usr/bin/ffmpeg "$@"
