#!/usr/bin/env bash
# Memory at start: the start screen's memory, the program and all its children together
# (resident set and proportional set, which counts shared pages once), with the web engine
# started when a remote page first needs it, against the same start with the web engine
# started at start-up (ORNIVO_WEB_ENGINE_AT_START=1, the start as it was). Also the time
# from the start to the window's first frame. Medians of RUNS starts each; prints the ratios.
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

run_mode() {  # label, then env assignments
  local label=$1; shift
  : >"$WORK/$label"
  for _ in $(seq 1 "$RUNS"); do
    env "$@" tests/support/with-xvfb 1280x1100x24 dbus-run-session -- bash "$WORK/one.sh" 2>>"$WORK/$label.procs" |
      sed -n 's/^RESULT //p' >>"$WORK/$label"
  done
  local f r p n
  f=$(awk '{print $1}' "$WORK/$label" | median)
  r=$(awk '{print $2}' "$WORK/$label" | median)
  p=$(awk '{print $3}' "$WORK/$label" | median)
  n=$(awk '{print $4}' "$WORK/$label" | median)
  printf '%-34s first frame %5.2f s   resident %6.1f MiB   proportional %6.1f MiB   processes %s\n' \
    "$label" "$f" "$(echo "$r / 1024" | bc -l)" "$(echo "$p / 1024" | bc -l)" "$n"
  echo "$f $r $p" >"$WORK/$label.median"
}

run_mode "web engine at its first page" ORNIVO_WEB_ENGINE_AT_START=0
run_mode "web engine at start (as it was)" ORNIVO_WEB_ENGINE_AT_START=1
read -r lf lr lp <"$WORK/web engine at its first page.median"
read -r ef er ep <"$WORK/web engine at start (as it was).median"
printf 'ratio resident %.2f, proportional %.2f of the same tree with the web engine at start; first frame %.2f s against %.2f s\n' \
  "$(echo "$lr / $er" | bc -l)" "$(echo "$lp / $ep" | bc -l)" "$lf" "$ef"
# The goal is against the start before the web engine waited for its first page: 240-275 MB
# resident on the start screen plus WebKit's 60 MB network process. The same tree's early
# start has shed more than its engine since (the window's Cairo renderer among them), so its
# ratio above understates what the late start saved.
BEFORE_LOW=300 BEFORE_HIGH=335
low=$(echo "$lr * 1024 / 1000000 / $BEFORE_HIGH" | bc -l)
high=$(echo "$lr * 1024 / 1000000 / $BEFORE_LOW" | bc -l)
met=$(echo "$high <= 0.6" | bc)
printf 'resident %.0f MB against %s-%s MB before the late start: %.2f-%.2f (goal: at most 0.6, %s); first frame %s\n' \
  "$(echo "$lr * 1024 / 1000000" | bc -l)" "$BEFORE_LOW" "$BEFORE_HIGH" "$low" "$high" \
  "$([ "$met" = 1 ] && echo met || echo MISSED)" \
  "$([ "$(echo "$lf <= $ef" | bc)" = 1 ] && echo "no later than with the engine at start (met)" || echo "later than with the engine at start (MISSED)")"
echo "processes at start, last run of each:"
grep "rss" "$WORK/web engine at its first page.procs" | tail -n 8 | sed 's/^/  lazy /'
grep "rss" "$WORK/web engine at start (as it was).procs" | tail -n 8 | sed 's/^/  early/'
[ "$met" = 1 ]
