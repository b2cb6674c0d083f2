#!/usr/bin/env bash
# Memory at start: the start screen's memory, the program and all its children together
# (resident set and proportional set, which counts shared pages once), and the time from the
# start to the window's first frame, for three starts of the same build, each run here:
#   - as the program starts now: no GL in its process, the web engine started when a remote
#     page first needs it;
#   - the same with GDK's GL (GSK_RENDERER=cairo chosen by hand keeps GTK's GL probe, as the
#     program had it before it switched GL off): the first frame's reference;
#   - as it was when the memory's goal was set: GTK's GL renderer (GSK_RENDERER=gl) and the
#     web engine at start (ORNIVO_WEB_ENGINE_AT_START=1): the memory's reference, first
#     measured at 300-335 MB.
# Medians of RUNS starts each, the three taking turns. Goals: resident at most 0.4 of the memory's reference, and the
# first frame no later than its reference; a miss of either fails the benchmark.
#   bench/web/start_memory.sh [BUILD_DIR]   (a build without sanitizers, as scripts/run makes it)
# The start screen shows the sample service's rankings when its program is found
# (ORNIVO_SAMPLE_SERVICE, else the test build's); first frames are seen with x-screenshot
# (ORNIVO_SCREENSHOT, else the test build's).
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
BUILD=${1:-${ORNIVO_RUN_BUILD:-$ROOT/build/run}}
RUNS=${RUNS:-3}
SETTLE=${SETTLE:-6}
PROGRAM="$BUILD/src/ornivo"
[ -x "$PROGRAM" ] || { echo "build the program in $BUILD first (scripts/run does)" >&2; exit 1; }
SERVICE=${ORNIVO_SAMPLE_SERVICE:-$ROOT/build/test/tests/fake_service/ornivo-sample-service}
SHOT=${ORNIVO_SCREENSHOT:-$(find "$ROOT/build/test" -name x-screenshot -type f -perm -u+x 2>/dev/null | head -n 1)}
[ -x "${SHOT:-}" ] || { echo "needs x-screenshot (build the test tree, or set ORNIVO_SCREENSHOT)" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/ornivo-bench-start.XXXXXX")
SERVICE_PID=
cleanup() {
  [ -n "$SERVICE_PID" ] && kill "$SERVICE_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

if [ -x "$SERVICE" ]; then
  PORT=${ORNIVO_SAMPLE_PORT:-$(( 20000 + RANDOM % 20000 ))}
  "$SERVICE" "$PORT" >"$WORK/service.env" 2>/dev/null &
  SERVICE_PID=$!
  for _ in $(seq 1 100); do grep -q '^ORNIVO_EXTRA_CA_FILE=' "$WORK/service.env" && break; sleep 0.1; done
  while IFS= read -r line; do case "$line" in \#*) ;; *=*) export "${line?}" ;; esac; done <"$WORK/service.env"
  echo "start screen: the sample service's rankings"
else
  echo "start screen: no service (the sample service was not found at $SERVICE)"
fi

# One start, run on an X server of its own: prints "first_frame_s rss_kib pss_kib processes".
cat >"$WORK/one.sh" <<'ONE'
set -u
home=$(mktemp -d "$WORK/home.XXXXXX")
start=$(date +%s.%N)
ORNIVO_HOME="$home" XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data" "$PROGRAM" >"$home/log" 2>&1 &
pid=$!
first=
for _ in $(seq 1 400); do
  if "$SHOT" "$home/shot.png" 2>/dev/null && [ "$(stat -c %s "$home/shot.png")" -gt 12000 ]; then
    first=$(date +%s.%N); break
  fi
  sleep 0.02
done
sleep "$SETTLE"
# The program and every process below it.
all=$pid; next=$pid
while [ -n "$next" ]; do
  kids=$(for p in $next; do pgrep -P "$p" || true; done | tr '\n' ' ')
  all="$all $kids"; next=$kids
done
rss=0; pss=0; n=0
for p in $all; do
  r=$(awk '/^VmRSS:/ {print $2}' /proc/"$p"/status 2>/dev/null || true)
  s=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || true)
  [ -n "$r" ] || continue
  rss=$((rss + r)); pss=$((pss + ${s:-0})); n=$((n + 1))
  echo "  $(tr '\0' ' ' </proc/"$p"/cmdline 2>/dev/null | cut -c1-60): rss $((r / 1024)) MiB" >&2
done
kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
echo "RESULT $(echo "${first:-$start} - $start" | bc) $rss $pss $n"
ONE
export WORK PROGRAM SHOT SETTLE

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

start_once() {  # label, then env assignments: one start, its result kept under the label
  local label=$1; shift
  env "$@" tests/support/with-xvfb 1280x1100x24 dbus-run-session -- bash "$WORK/one.sh" 2>>"$WORK/$label.procs" |
    sed -n 's/^RESULT //p' >>"$WORK/$label"
}

summarise() {  # label
  local label=$1 f r p n
  f=$(awk '{print $1}' "$WORK/$label" | median)
  r=$(awk '{print $2}' "$WORK/$label" | median)
  p=$(awk '{print $3}' "$WORK/$label" | median)
  n=$(awk '{print $4}' "$WORK/$label" | median)
  printf '%-50s first frame %5.2f s   resident %6.1f MiB   proportional %6.1f MiB   processes %s\n' \
    "$label" "$f" "$(echo "$r / 1024" | bc -l)" "$(echo "$p / 1024" | bc -l)" "$n"
  echo "$f $r $p" >"$WORK/$label.median"
}

NOW="now (no GL, web engine at its first page)"
GL="with GDK's GL (first frame's reference)"
WAS="GL renderer, web engine at start (memory's ref.)"
for label in "$NOW" "$GL" "$WAS"; do : >"$WORK/$label"; done
# The three starts take turns, so that a change of the machine's load meets each alike.
for _ in $(seq 1 "$RUNS"); do
  start_once "$NOW" ORNIVO_WEB_ENGINE_AT_START=0
  start_once "$GL" ORNIVO_WEB_ENGINE_AT_START=0 GSK_RENDERER=cairo
  start_once "$WAS" ORNIVO_WEB_ENGINE_AT_START=1 GSK_RENDERER=gl
done
for label in "$NOW" "$GL" "$WAS"; do summarise "$label"; done
read -r nf nr np <"$WORK/$NOW.median"
read -r gf gr gp <"$WORK/$GL.median"
read -r wf wr wp <"$WORK/$WAS.median"
mb() { echo "$1 * 1024 / 1000000" | bc -l; }
ratio=$(echo "$nr / $wr" | bc -l)
memory_met=$(echo "$ratio <= 0.4" | bc)
frame_met=$(echo "$nf <= $gf" | bc)
printf 'resident %.0f MB against %.0f MB as it was: %.2f (goal: at most 0.4, %s); proportional %.2f; with GDK'"'"'s GL alone %.0f MB\n' \
  "$(mb "$nr")" "$(mb "$wr")" "$ratio" "$([ "$memory_met" = 1 ] && echo met || echo MISSED)" \
  "$(echo "$np / $wp" | bc -l)" "$(mb "$gr")"
printf 'first frame %.2f s against %.2f s with GDK'"'"'s GL (goal: no later, %s); %.2f s as it was\n' \
  "$nf" "$gf" "$([ "$frame_met" = 1 ] && echo met || echo MISSED)" "$wf"
# The figure the goal was set against, for comparison with the reference measured above.
printf 'the reference as first measured: 300-335 MB (%.2f-%.2f of it now)\n' \
  "$(echo "$(mb "$nr") / 335" | bc -l)" "$(echo "$(mb "$nr") / 300" | bc -l)"
echo "processes at start, last run of each:"
grep "rss" "$WORK/$NOW.procs" | tail -n 8 | sed 's/^/  now  /'
grep "rss" "$WORK/$WAS.procs" | tail -n 8 | sed 's/^/  was  /'
[ "$memory_met" = 1 ] && [ "$frame_met" = 1 ]
