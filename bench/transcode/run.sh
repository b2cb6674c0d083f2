#!/usr/bin/env bash
# Converts a generated 60 s 640x360 FLV (H.264 + MP3) to MP4 (MPEG-4 Part 2 + AAC) with the
# program's converter and with Debian's ffmpeg doing the same conversion (same codecs, bit
# rates, 30 fps, group of 12), in the same run. Prints wall and CPU time of each (median of
# RUNS), their ratios, and the peak memory of each.
#   bench/transcode/run.sh [BUILD_DIR]   (a Release build without sanitizers)
set -euo pipefail
BUILD=${1:-${ORNIVO_BENCH_BUILD:-/work/build-media-rel}}
RUNS=${RUNS:-3}
DRIVER="$BUILD/bench/transcode/bench_transcode_driver"
[ -x "$DRIVER" ] || { echo "build bench_transcode_driver in $BUILD first" >&2; exit 1; }
TIME=/usr/bin/time
[ -x "$TIME" ] || { echo "needs /usr/bin/time (package time)" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/ornivo-bench-transcode.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
IN="$WORK/input.flv"
ffmpeg -hide_banner -loglevel error -nostdin -y \
  -f lavfi -i "testsrc2=size=640x360:rate=25:duration=60" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=60" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -b:v 800k \
  -c:a libmp3lame -ac 2 -b:a 128k "$IN"

# The bit rates the converter chooses, so that ffmpeg gets the same.
RATES=$("$DRIVER" --rates "$IN" 2>/dev/null)
VB=$(sed -n 's/.*video_bit_rate=\([0-9]*\).*/\1/p' <<<"$RATES")
AB=$(sed -n 's/.*audio_bit_rate=\([0-9]*\).*/\1/p' <<<"$RATES")
echo "input: $(stat -c %s "$IN") bytes; video $VB bit/s, audio $AB bit/s"

# One timed run: prints "wall user+sys maxrss_kib".
timed() {
  local out="$WORK/time.txt"
  "$TIME" -f "%e %U %S %M" -o "$out" "$@" >/dev/null 2>"$WORK/stderr.txt" || {
    echo "failed: $*" >&2; tail -5 "$WORK/stderr.txt" >&2; exit 1; }
  awk '{printf "%s %.2f %s\n", $1, $2 + $3, $4}' "$out"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

ours=(); theirs=()
for ((i = 0; i < RUNS; i++)); do
  ours+=("$(timed "$DRIVER" "$IN" "$WORK/ours.mp4" mp4)")
  theirs+=("$(timed ffmpeg -hide_banner -nostdin -y -i "$IN" -map 0:v:0 -map 0:a:0 \
    -c:v mpeg4 -b:v "$VB" -g 12 -r 30 -c:a aac -b:a "$AB" "$WORK/ffmpeg.mp4")")
done

col() { local n=$1; shift; printf '%s\n' "$@" | awk -v n="$n" '{print $n}' | median; }
OW=$(col 1 "${ours[@]}"); OC=$(col 2 "${ours[@]}"); OM=$(col 3 "${ours[@]}")
FW=$(col 1 "${theirs[@]}"); FC=$(col 2 "${theirs[@]}"); FM=$(col 3 "${theirs[@]}")

probe() { ffprobe -v error -count_packets -show_entries stream=codec_name,nb_read_packets,bit_rate -of csv=p=0 "$1" | tr '\n' ' '; }
echo "ours:   wall ${OW}s  cpu ${OC}s  peak ${OM} KiB  [$(probe "$WORK/ours.mp4")]"
echo "ffmpeg: wall ${FW}s  cpu ${FC}s  peak ${FM} KiB  [$(probe "$WORK/ffmpeg.mp4")]"
awk -v ow="$OW" -v fw="$FW" -v oc="$OC" -v fc="$FC" -v om="$OM" -v fm="$FM" 'BEGIN {
  printf "wall ratio %.2f (goal <= 1.00)  cpu ratio %.2f  memory ratio %.2f (goal <= 1.00)\n", ow / fw, oc / fc, om / fm }'
