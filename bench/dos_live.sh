#!/usr/bin/env bash
# DEMO.EXE's figures in DOSBox, printed, never pass/fail (docs/performance.md keeps them):
#   - the processor share of the live run per scene (from /STATS: 100 % minus the time spent
#     waiting for the next tick), beside the desktop's window under the same Xvfb;
#   - frames shown per tick at fixed DOSBox cycles= settings for one scene (argument 2, default
#     the heaviest one found), to tell the slowest setting at which it still draws every third
#     tick: a rough "what PC it needs".
# Usage: bench/dos_live.sh [DOS build folder] [scene]. Needs dosbox, Xvfb (xvfb-run) and
# xdotool; every DOSBox run is killed after a deadline. Each live run lasts `seconds`.
set -euo pipefail
dos=$(cd "${1:-build-dos}" && pwd)
native=$(cd "$(dirname "$0")/.." && pwd)/build/palimorevans
seconds=${SECONDS_PER_RUN:-12}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One live run of DEMO.EXE on `scene` with the given cycles; prints the /STATS lines.
dos_run() {
  local scene=$1 cycles=$2 run="$work/dos-$1-${2// /_}"
  mkdir -p "$run"
  printf '%s\r\n' "$scene" >"$run/PL.TXT"
  printf '@echo off\r\nC:\r\nDEMO.EXE /PLAY D:\\PL.TXT /STATS > D:\\OUT.TXT\r\n' >"$run/RUN.BAT"
  sed -e "s/^cycles=.*/cycles=$cycles/" -e '/^\[autoexec\]/,$d' "$dos/DOSBOX.CONF" >"$run/dosbox.conf"
  echo '[autoexec]' >>"$run/dosbox.conf"
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    SDL_AUDIODRIVER=dummy timeout -s KILL $((seconds + 60)) dosbox -conf "$1/dosbox.conf" -c "mount c $2" \
      -c "mount d $1" -c "d:" -c "call RUN.BAT" -c exit >"$1/dosbox.log" 2>&1 &
    sleep "$3"
    xdotool search --class dosbox | head -1 | xargs -r -I{} xdotool key --window {} Escape
    wait' _ "$run" "$dos" "$seconds" </dev/null >/dev/null 2>&1 || true
  tr -d '\r' <"$run/OUT.TXT" 2>/dev/null | grep -E '^(Horloge|Ticks|Temps)' | tr '\n' ' ' || true
}

desktop_run() {
  local scene=$1 run="$work/desk-$1"
  mkdir -p "$run"
  echo "$scene" >"$run/pl.txt"
  (cd "$run" && xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    SDL_AUDIODRIVER=dummy "$1" /PLAY pl.txt /STATS >out.txt 2>/dev/null &
    sleep "$2"; kill -INT $!; wait' _ "$native" "$seconds" </dev/null >/dev/null 2>&1) || true
  grep -E '^(Horloge|Ticks|Temps)' "$run/out.txt" | tr '\n' ' ' || true
}

echo "# $(date -u +%Y-%m-%d) on $(uname -m), $(nproc) cores; DOSBox $(dosbox -version 2>/dev/null | head -1 | tr -d '\r')"
echo "# live, ${seconds} s per scene: DOSBox (core=dynamic, cycles=max) | desktop (SDL window under Xvfb)"
for scene in 0 1 2 3 4 5 6 7 8; do
  printf 'scene %s  dos: %s\n' "$scene" "$(dos_run "$scene" max)"
  printf '         desktop: %s\n' "$(desktop_run "$scene")"
done
heavy=${2:-4}
echo "# scene $heavy at fixed cycles (frames shown per tick: 1/3 means every third tick drawn)"
for cycles in 60000 100000 150000 200000 300000 400000; do
  printf 'cycles=fixed %-7s %s\n' "$cycles" "$(dos_run "$heavy" "fixed $cycles")"
done
