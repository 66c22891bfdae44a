#!/usr/bin/env bash
# Records one scene headless and writes PNG pictures of it at chosen scene ticks, so that
# any moment of any scene can be looked at.
#
#   tools/scene_frames/scene_frames.sh [-b build_dir] [-s seed] [-o out_dir] [-z zoom] SCENE TICK...
#
# The scene runs alone (a one-line playlist) from a fixed seed, recorded without pacing for
# just long enough. The recording starts with the scene's black start frame, so the picture
# at scene tick t is recorded frame t + 1 (frame index t counting from 0). A scene draws
# every third tick; a tick in between shows the frame drawn before it.
# Pictures are named scene<S>_tick<T>.png; -z scales them up by a whole factor, pixel for
# pixel. Needs ffmpeg (5.1 or later).
set -euo pipefail

usage() {
    sed -n '5p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

here=$(cd "$(dirname "$0")" && pwd)
build="$here/../../build"
seed=1
out=.
zoom=1
while getopts "b:s:o:z:h" opt; do
    case $opt in
    b) build=$OPTARG ;;
    s) seed=$OPTARG ;;
    o) out=$OPTARG ;;
    z) zoom=$OPTARG ;;
    *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 2 ] || usage
scene=$1
shift
# Which numbers are scenes the program knows (its scene table): a playlist line that names
# none is reported as ignored, which is checked below.
case $scene in '' | *[!0-9]*) echo "scene must be a number: $scene" >&2; exit 2 ;; esac
for t in "$@"; do
    case $t in '' | *[!0-9]*) echo "tick must be a number: $t" >&2; exit 2 ;; esac
done
case $zoom in '' | *[!0-9]* | 0) echo "zoom must be a whole number from 1" >&2; exit 2 ;; esac

build=$(cd "$build" && pwd)
binary="$build/palimorevans"
[ -x "$binary" ] || { echo "no program at $binary (build first)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 1; }
mkdir -p "$out"
out=$(cd "$out" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The demo's tick rate, as the frame clock names it.
rate=$(sed -n 's/^constexpr uint32_t ticks_per_second = \([0-9]*\);.*/\1/p' "$here/../../src/platform/frame_clock.hpp")
[ -n "$rate" ] || { echo "the tick rate is not in src/platform/frame_clock.hpp" >&2; exit 1; }
last=0
for t in "$@"; do [ $((10#$t)) -gt "$last" ] && last=$((10#$t)); done
# Whole seconds covering frames 0..last, and one more for good measure.
seconds=$(((last + 1 + rate - 1) / rate + 1))

echo "$scene" >"$work/scene.txt"
# /REC reads a name beginning with "/" as the next option, so the file is named relative
# to the build folder, from which the program runs to find its sound files.
avi=$(realpath --relative-to="$build" "$work/scene.avi")
(cd "$build" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    "$binary" /PLAY "$work/scene.txt" /REC "$avi" /SEED "$seed" /TIME "$seconds" /FADE 0 /FAST \
    >"$work/report.txt" 2>&1) || { cat "$work/report.txt" >&2; exit 1; }
if grep -q "ignoree" "$work/report.txt"; then
    echo "scene $scene is not a scene of the demo" >&2
    exit 2
fi

# The recording is decoded once: one select picks every requested frame in a single pass
# (a run of consecutive ticks as one range, so that the expression stays short), and the
# pictures come out in frame order, which is the order of the sorted ticks.
ticks=$(for t in "$@"; do echo $((10#$t)); done | sort -n -u)
select=""
first=-2
prev=-2
for t in $ticks -1; do
    [ "$t" -eq $((prev + 1)) ] && { prev=$t; continue; }
    [ "$first" -ge 0 ] && select="$select+between(n\\,$first\\,$prev)"
    first=$t
    prev=$t
done
count=$(echo "$ticks" | wc -l)

scale=""
[ "$zoom" -gt 1 ] && scale=",scale=iw*$zoom:ih*$zoom:flags=neighbor"
ffmpeg -v error -y -i "$work/scene.avi" -vf "select=${select#+}$scale" -fps_mode passthrough -frames:v "$count" \
    "$work/pick%d.png"
i=0
for t in $ticks; do
    i=$((i + 1))
    [ -s "$work/pick$i.png" ] || { echo "no frame for tick $t" >&2; exit 1; }
    mv "$work/pick$i.png" "$work/tick$t.png"
done
for t in "$@"; do
    picture="$out/scene${scene}_tick${t}.png"
    cp "$work/tick$((10#$t)).png" "$picture"
    echo "$picture"
done
