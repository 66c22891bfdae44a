#!/usr/bin/env bash
# Plays the demo live in a window under Xvfb while CPU-bound loops run beside it, and prints
# the run report (its first line counts the sound's underruns) with the processor time the
# demo used. The sound goes to SDL's disk driver, which plays in real time: it sleeps
# SDL_DISKAUDIODELAY milliseconds before each buffer of 512 frames (23 ms at 22,050 Hz) and
# writes the buffer to a file. Figures only, never pass/fail.
#
# usage: bench/live_under_load.sh [-b build] [-t seconds] [-l loops] [-r runs]
#   -b  build folder holding palimorevans (default build)
#   -t  how long each run plays, in seconds (default 407: the start-up, then the whole 405.5 s)
#   -l  CPU-bound loops beside it, at normal priority (default 6, three per core on two cores)
#   -r  runs, one after the other (default 1)
set -euo pipefail
build=build
seconds=407
loops=6
runs=1
while getopts "b:t:l:r:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    t) seconds=$OPTARG ;;
    l) loops=$OPTARG ;;
    r) runs=$OPTARG ;;
    *) sed -n 's/^# \{0,1\}//; 8,12p' "$0"; exit 2 ;;
  esac
done
bin=$(cd "$build" && pwd)/palimorevans
[ -x "$bin" ] || { echo "no $bin: build it first" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb chooses a free display and writes its number.
Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp >"$work/display" 2>"$work/xvfb.err" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.err" >&2; exit 1; }
display=:$(head -n1 "$work/display")

echo "# $(date -u +%Y-%m-%d) on $(uname -m), $(nproc) cores; live window under Xvfb, disk audio in real time"
echo "# $loops CPU-bound loop(s) beside it; ${seconds} s per run"
for _ in $(seq "$loops"); do
  (while :; do :; done) &
  pids+=($!)
done

for run in $(seq "$runs"); do
  rm -f "$work/played.raw"
  (cd "$work" && DISPLAY=$display SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/played.raw" SDL_DISKAUDIODELAY=23 \
    /usr/bin/time -f "%U %S" -o "$work/cpu" timeout -s TERM "$seconds" "$bin" >"$work/report" 2>"$work/stderr") || true
  played=$(stat -c %s "$work/played.raw" 2>/dev/null || echo 0)
  read -r user sys < <(tail -n1 "$work/cpu")
  echo "run $run: $(head -n1 "$work/report")"
  awk -v u="$user" -v s="$sys" -v t="$seconds" -v b="$played" 'BEGIN {
    printf "  processor time %.1f s (user %.1f, system %.1f): %.1f %% of one core; sound played %.1f s\n",
      u + s, u, s, 100 * (u + s) / t, b / 2 / 22050 }'
done
