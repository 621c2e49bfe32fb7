#!/usr/bin/env bash
# The measurements behind `render --quality`: for a few filters at
# 1920 x 1080, 60 fps, each encoder setting's file size, the whole render's
# speed (wall and CPU time against the stretch's length) and its picture
# against a lossless encode of the same frames (SSIM, ffmpeg's ssim filter,
# the mean over all frames and the worst frame's).
#
#   bench/video/quality.sh [build/host/tidewave] [seconds] > table.tsv
#
# Settings are given as NAME:ARGS lines in SETTINGS (default below).
set -euo pipefail
tidewave=${1:-build/host/tidewave}
seconds=${2:-10}
filters=("FFT Scope" "Vidivi Vadu" "TideTorus")
default_settings="x264 ultrafast 23:--preset ultrafast --crf 23
x264 ultrafast 20:--preset ultrafast --crf 20
x264 superfast 20:--preset superfast --crf 20
x264 veryfast 23:--preset veryfast --crf 23
x264 veryfast 20:--preset veryfast --crf 20
x264 veryfast 18:--preset veryfast --crf 18
x264 faster 20:--preset faster --crf 20
x264 fast 20:--preset fast --crf 20
x264 medium 20:--preset medium --crf 20
x264 medium 16:--preset medium --crf 16"
settings=${SETTINGS:-$default_settings}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render() {  # filter, output, extra args...
  local filter=$1 out=$2
  shift 2
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$tidewave" render --filter "$filter" --start 5 \
    --seconds "$seconds" --video-size 1920x1080 --fps 60 -o "$out" "$@" >/dev/null 2>&1
  cat "$work/time"
}

ssim() {  # test, reference: "mean worst"
  ffmpeg -nostdin -v error -i "$1" -i "$2" -lavfi "[0:v][1:v]ssim=stats_file=$work/ssim.log" -f null -
  awk '{for (i = 1; i <= NF; i++) if ($i ~ /^All:/) {v = substr($i, 5); s += v; n++; if (n == 1 || v < w) w = v}}
       END {printf "%.5f %.5f\n", s / n, w}' "$work/ssim.log"
}

printf "filter\tsetting\tMB\tx real time (wall)\tCPU s per s\tSSIM mean\tSSIM worst\n"
for filter in "${filters[@]}"; do
  ref="$work/ref.mp4"
  render "$filter" "$ref" --preset ultrafast --crf 0 >/dev/null
  while IFS=: read -r name args; do
    out="$work/test.${name%% *}.mp4"
    [ "${name%% *}" = vp9 ] && out="$work/test.webm"
    read -r wall user sys < <(render "$filter" "$out" $args)
    size=$(stat -c %s "$out")
    read -r mean worst < <(ssim "$out" "$ref")
    awk -v f="$filter" -v n="$name" -v b="$size" -v w="$wall" -v u="$user" -v s="$sys" -v len="$seconds" \
      -v m="$mean" -v x="$worst" \
      'BEGIN {printf "%s\t%s\t%.1f\t%.2f\t%.2f\t%s\t%s\n", f, n, b / 1e6, len / w, (u + s) / len, m, x}'
    rm -f "$out"
  done <<<"$settings"
done
