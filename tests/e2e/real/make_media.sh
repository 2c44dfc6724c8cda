#!/usr/bin/env bash
# The media the real-tool tests download, made by ffmpeg as web sites serve them:
#
#   clip.mp4        a direct H.264/AAC file (2 s)
#   slow.mp4        a direct file that takes seconds at the tests' slow rate (4 s)
#   hls-ts/         HLS: a master playlist, one variant, 1 s MPEG-TS segments (8 s)
#   hls-fmp4/       the same with fragmented-MP4 segments
#   dash/           DASH: H.264 video and AAC audio in adaptation sets of their own, 1 s
#                   segments (8 s); the audio is large enough that its part can be watched
#   dash-vp9/       DASH with VP9 video and Opus audio: merged into a WebM, then re-encoded
#   clip.webm       a direct VP9/Opus file (4 s), re-encoded to MP4
#
#   make_media.sh FOLDER
#
# Made in a folder beside FOLDER and renamed into place, so an interrupted run leaves nothing
# that looks whole. A FOLDER that exists is kept as it is, and so is one that another run
# finished first.
set -euo pipefail
out=${1:?usage: make_media.sh FOLDER}
[[ -d $out ]] && exit 0
work=$(mktemp -d "$out.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
ff=(/usr/bin/ffmpeg -hide_banner -loglevel error -nostdin -y)
# Noise keeps the encoder at its bit rate, so that segments have the size real ones have.
picture() { echo "testsrc2=size=320x240:rate=25:duration=$1"; }
tone() { echo "sine=frequency=440:duration=$1"; }
h264=(-vf noise=alls=20:allf=t -c:v libx264 -preset ultrafast -pix_fmt yuv420p -b:v 400k
      -maxrate 400k -bufsize 400k -g 25 -keyint_min 25 -sc_threshold 0)

"${ff[@]}" -f lavfi -i "$(picture 2)" -f lavfi -i "$(tone 2)" "${h264[@]}" -c:a aac -b:a 64k \
  -shortest -movflags +faststart clip.mp4
"${ff[@]}" -f lavfi -i "$(picture 4)" -f lavfi -i "$(tone 4)" "${h264[@]}" -c:a aac -b:a 64k \
  -shortest -movflags +faststart slow.mp4

for kind in ts fmp4; do
  mkdir "hls-$kind"
  extra=()
  [[ $kind == fmp4 ]] && extra=(-hls_segment_type fmp4 -hls_fmp4_init_filename init.mp4)
  "${ff[@]}" -f lavfi -i "$(picture 8)" -f lavfi -i "$(tone 8)" "${h264[@]}" -c:a aac -b:a 64k \
    -shortest -f hls -hls_time 1 -hls_playlist_type vod "${extra[@]}" \
    -hls_segment_filename "hls-$kind/v%v_%03d.$([[ $kind == ts ]] && echo ts || echo m4s)" \
    -master_pl_name master.m3u8 -var_stream_map "v:0,a:0" "hls-$kind/v%v.m3u8"
done

mkdir dash dash-vp9
"${ff[@]}" -f lavfi -i "$(picture 8)" -f lavfi -i "anoisesrc=d=8:c=white:a=0.3" \
  -map 0:v -map 1:a "${h264[@]}" -c:a aac -b:a 256k -ac 2 -f dash -seg_duration 1 \
  -use_template 1 -use_timeline 1 -adaptation_sets "id=0,streams=v id=1,streams=a" \
  dash/manifest.mpd
vp9=(-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 300k -g 25)
"${ff[@]}" -f lavfi -i "testsrc=size=320x240:rate=25:duration=4" -f lavfi -i "$(tone 4)" \
  -map 0:v -map 1:a "${vp9[@]}" -c:a libopus -b:a 64k -f dash -seg_duration 1 \
  -dash_segment_type webm -adaptation_sets "id=0,streams=v id=1,streams=a" dash-vp9/manifest.mpd
"${ff[@]}" -f lavfi -i "testsrc=size=320x240:rate=25:duration=4" -f lavfi -i "$(tone 4)" \
  "${vp9[@]}" -c:a libopus -b:a 64k -shortest clip.webm

cd - >/dev/null
# Another maker may have finished first: its folder stands, and this one goes.
if mv -T "$work" "$out" 2>/dev/null; then trap - EXIT; fi
[[ -d $out ]]
