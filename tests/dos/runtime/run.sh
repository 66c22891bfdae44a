#!/bin/sh
# Builds the DOS runtime's smoke program, packs it behind the start-up into SMOKE.EXE and
# runs it in DOSBox headless; checks every line it prints and its exit code. Also builds
# and runs the runtime's host tests. Usage: run.sh OUTDIR. Exit code 0 only when all pass.
set -eu
if [ $# -ne 1 ]; then
    echo "usage: $0 OUTDIR" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)

command -v dosbox >/dev/null || { echo "FAIL: dosbox is not installed"; exit 1; }
command -v nasm >/dev/null || { echo "FAIL: nasm is not installed"; exit 1; }

cmake -S "$here" -B "$out/build" -DCMAKE_BUILD_TYPE=Release >"$out/cmake.log" 2>&1 || { cat "$out/cmake.log"; exit 1; }
cmake --build "$out/build" -j 8 >"$out/build.log" 2>&1 || { tail -40 "$out/build.log"; exit 1; }
"$out/build/test_dos_runtime" --gtest_brief=1 >"$out/host_tests.log" 2>&1 || { cat "$out/host_tests.log"; echo "FAIL: host tests"; exit 1; }
echo "ok host tests"

nasm -f bin -I "$root/src/platform/dos/start/" -o "$out/start.bin" "$root/src/platform/dos/start/start.asm"
g++ -std=c++20 -O2 -o "$out/dos_image" "$root/tools/dos_image/dos_image.cpp"
run="$out/dosrun"
rm -rf "$run"
mkdir -p "$run"
"$out/dos_image" "$out/start.bin" "$out/build/dos_smoke.elf" "$run/SMOKE.EXE"

nasm -f bin -o "$run/SCRDUMP.COM" "$root/tests/dos/scrdump.asm"

# One run of SMOKE.EXE: its stdout into NAME.TXT, its exit code (read back through
# errorlevel, highest first) into NAME.RC, the screen it leaves into NAME.SCR.
batch_run() {
    name=$1
    shift
    printf '%s\r\n' 'cls' "SMOKE.EXE $* > $name.TXT" \
        "if errorlevel 4 goto ${name}4" "if errorlevel 3 goto ${name}3" "if errorlevel 2 goto ${name}2" \
        "if errorlevel 1 goto ${name}1" "echo 0 > $name.RC" "goto ${name}x" \
        ":${name}4" "echo 4+ > $name.RC" "goto ${name}x" ":${name}3" "echo 3 > $name.RC" "goto ${name}x" \
        ":${name}2" "echo 2 > $name.RC" "goto ${name}x" ":${name}1" "echo 1 > $name.RC" \
        ":${name}x" "SCRDUMP > $name.SCR"
}
{
    printf '%s\r\n' '@echo off' 'set SMOKEVAR=bonjour'
    batch_run OUT 'un "deux trois"  quatre'
    batch_run NEW new
    batch_run STRING string
    batch_run ASSERT assert
} >"$run/RUN.BAT"
status=0
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 10 120 dosbox -conf "$root/tests/dos/dosbox.conf" \
    -c "mount c $run" -c "c:" -c "call RUN.BAT" -c exit >"$out/dosbox.log" 2>&1 || status=$?
if [ $status -ne 0 ]; then
    echo "FAIL: dosbox ended with status $status (124: time-out)"
    exit 1
fi
[ -f "$run/OUT.TXT" ] || { echo "FAIL: SMOKE.EXE wrote nothing"; exit 1; }
[ -f "$run/OUT.RC" ] || { echo "FAIL: no exit code"; exit 1; }

failed=0
# stdout turns each \n into \r\n; the checks read the lines without it.
tr -d '\r' <"$run/OUT.TXT" >"$out/out.txt"
if grep -q "$(printf '\r')\$" "$run/OUT.TXT" && ! grep -q "[^$(printf '\r')]\$" "$run/OUT.TXT"; then
    echo "ok CRLF line ends"
else
    echo "FAIL: stdout lines do not end in CR LF"
    failed=1
fi
for part in arguments snprintf snprintf-f fprintf-stderr file-write file-read file-seek file-truncate file-remove \
    getenv getenv-missing time clock_gettime clock_nanosleep malloc-exhaustion aligned_alloc std::string std::vector std::function \
    static-constructor division64 math memcpy; do
    if grep -qx "ok $part" "$out/out.txt"; then
        echo "ok $part"
    else
        echo "FAIL $part: $(grep "FAIL $part" "$out/out.txt" || echo missing)"
        failed=1
    fi
done
grep -E '^(heap|measure):' "$out/out.txt" || true
# time() reads the DOS clock's fields as if they were UTC; DOSBox sets that clock from the
# host's local time when it starts, a few seconds ago.
dos_time=$(sed -n 's/^calendar: //p' "$out/out.txt")
host_time=$(date -u -d "$(date '+%Y-%m-%d %H:%M:%S')" +%s)
if [ -n "$dos_time" ] && [ $((host_time - dos_time)) -ge -5 ] && [ $((host_time - dos_time)) -le 300 ]; then
    echo "ok calendar time matches the host's local clock"
else
    echo "FAIL calendar time: DOS $dos_time, host $host_time"
    failed=1
fi
grep -qx 'SMOKE FIN 0' "$out/out.txt" || { echo "FAIL: no final line (crash?)"; tail -5 "$out/out.txt"; failed=1; }
rc=$(tr -d '\r\n ' <"$run/OUT.RC")
if [ "$rc" = 0 ]; then echo "ok exit code 0"; else echo "FAIL: exit code $rc"; failed=1; fi

# The ends without return: exit code and the one line on the screen.
check_end() {
    rc=$(tr -d '\r\n ' <"$run/$1.RC" 2>/dev/null || echo none)
    if [ "$rc" = "$2" ] && tr -d '\r' <"$run/$1.SCR" | grep -qF "$3"; then
        echo "ok $1: exit code $2, \"$3\""
    else
        echo "FAIL $1: exit code $rc, screen:"
        cat "$run/$1.SCR" 2>/dev/null
        failed=1
    fi
}
check_end NEW 1 "PALIMOREVANS: memoire insuffisante"
check_end STRING 3 "PALIMOREVANS: erreur interne (out_of_range: basic_string::at"
check_end ASSERT 3 "assertion \`how == nullptr' non verifiee"
exit $failed
