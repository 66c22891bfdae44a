#!/bin/bash
# The extender's tests: builds start.bin, dos_image, SCRDUMP.COM and the test images into
# OUTDIR, checks the packer on the host, then runs the images in DOSBox (headless, each
# run under a deadline) in three machines: the usual one (XMS, 32 MB), one with 1 MB (no
# extended memory to have) and one without XMS (raw memory above 1 MiB). One line per case;
# exit code 0 only if every case passed. A missing DOSBox fails, it does not skip.
#
#   tests/dos/extender/run.sh OUTDIR
set -u

if [ $# -ne 1 ]; then
    echo "usage: $0 OUTDIR" >&2
    exit 2
fi
out=$(realpath -m "$1")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
start_dir=$root/src/platform/dos/start
mkdir -p "$out"
failures=0

pass() { echo "PASS $1"; }
fail() {
    echo "FAIL $1: $2"
    failures=$((failures + 1))
}

# --- build ------------------------------------------------------------------------------

cxxflags=(-m32 -march=i486 -std=c++20 -O2 -ffreestanding -fno-pic -fno-pie -fno-exceptions -fno-rtti
    -fno-asynchronous-unwind-tables -fno-stack-protector -fcf-protection=none -mno-sse -mno-mmx -Wall -Wextra)
programs=(basic irq fault)

build() {
    nasm -f bin -I"$start_dir/" "$start_dir/start.asm" -o "$out/start.bin" || return 1
    g++ -std=c++20 -O2 -Wall -Wextra "$root/tools/dos_image/dos_image.cpp" -o "$out/dos_image" || return 1
    nasm -f bin "$here/../scrdump.asm" -o "$out/SCRDUMP.COM" || return 1
    nasm -f elf32 "$here/crt0.asm" -o "$out/crt0.o" || return 1
    nasm -f elf32 "$here/bad_reloc.asm" -o "$out/bad_reloc.o" || return 1
    g++ "${cxxflags[@]}" -c "$here/support.cpp" -o "$out/support.o" || return 1
    local p
    for p in "${programs[@]}"; do
        g++ "${cxxflags[@]}" -c "$here/$p.cpp" -o "$out/$p.o" || return 1
        ld -m elf_i386 -q --no-warn-rwx-segments -T "$here/link.ld" "$out/crt0.o" "$out/$p.o" "$out/support.o" \
            -o "$out/$p.elf" || return 1
    done
    ld -m elf_i386 -q --no-warn-rwx-segments -T "$here/link.ld" "$out/bad_reloc.o" -o "$out/bad_reloc.elf" || return 1
    "$out/dos_image" "$out/start.bin" "$out/basic.elf" "$out/BASIC.EXE" --min-heap 1048576 || return 1
    "$out/dos_image" "$out/start.bin" "$out/irq.elf" "$out/IRQ.EXE" || return 1
    "$out/dos_image" "$out/start.bin" "$out/fault.elf" "$out/FAULT.EXE" --stack 8192 || return 1
    # Asks for 1 GiB of heap: more than any of the test machines has.
    "$out/dos_image" "$out/start.bin" "$out/basic.elf" "$out/BIGHEAP.EXE" --min-heap 1073741824 || return 1
    # The start-up with nothing behind it.
    cp "$out/start.bin" "$out/NOIMAGE.EXE"
}

if build; then pass "build"; else
    fail "build" "see the messages above"
    exit 1
fi

# --- the packer on the host ---------------------------------------------------------------

expect_packer_error() {  # name, pattern, args...
    local name=$1 pattern=$2
    shift 2
    local message
    message=$("$out/dos_image" "$@" 2>&1 >/dev/null)
    local status=$?
    if [ $status -eq 1 ] && grep -q -- "$pattern" <<<"$message"; then pass "$name"; else
        fail "$name" "exit $status, message '$message'"
    fi
}

"$out/dos_image" "$out/start.bin" "$out/basic.elf" "$out/again.exe" --min-heap 1048576
if cmp -s "$out/again.exe" "$out/BASIC.EXE"; then pass "packer deterministic"; else fail "packer deterministic" "outputs differ"; fi
expect_packer_error "packer refuses a non-ELF" "not an ELF" "$out/start.bin" "$out/start.bin" "$out/x.exe"
head -c 200 "$out/basic.elf" >"$out/truncated.elf"
expect_packer_error "packer refuses a truncated ELF" "outside the file" "$out/start.bin" "$out/truncated.elf" "$out/x.exe"
expect_packer_error "packer refuses other relocation types" "relocation type 20" \
    "$out/start.bin" "$out/bad_reloc.elf" "$out/x.exe"
expect_packer_error "packer refuses a start-up that is no MZ" "not an MZ" "$out/basic.elf" "$out/basic.elf" "$out/x.exe"

# The packed header against the ELF: entry, relocation count (every R_386_32 but the one
# against the absolute symbol), bss.
header_word() { od -An -t u4 -j $(($(stat -c %s "$out/start.bin") + $2)) -N 4 "$1" | tr -d ' '; }
relocs_in_elf=$(readelf -rW "$out/basic.elf" | awk '$3 == "R_386_32" && $5 != "abs_marker"' | wc -l)
if [ "$(header_word "$out/BASIC.EXE" 24)" = "$relocs_in_elf" ] &&
    [ "$(header_word "$out/BASIC.EXE" 20)" = "$((16#$(readelf -h "$out/basic.elf" | awk '/Entry/ {sub("0x", "", $4); print $4}')))" ]; then
    pass "packer header"
else
    fail "packer header" "relocations $(header_word "$out/BASIC.EXE" 24) (ELF $relocs_in_elf)"
fi

# --- DOSBox -----------------------------------------------------------------------------

if ! command -v dosbox >/dev/null; then
    fail "dosbox" "not installed"
    exit 1
fi

# Each case's lines for the batch file: the program's stdout to NAME.OUT, its exit code to
# NAME.RC, the screen to NAME.SCR. DOSBox's shell opens a redirection even when the `if`
# is false, so every threshold appends (in rising order) and the last line is the code.
case_lines() {  # name, command
    printf 'CLS\r\n%s > C:\\%s.OUT\r\n' "$2" "$1"
    local level
    for level in 0 1 2 5 6 7 8 100 101; do printf 'if errorlevel %s echo %s >> C:\\%s.RC\r\n' $level $level "$1"; done
    printf 'SCRDUMP > C:\\%s.SCR\r\n' "$1"
}

# machine name, extra configuration, then name/command pairs
run_machine() {
    local machine=$1 extra=$2
    shift 2
    local dir=$out/$machine
    rm -rf "$dir"
    mkdir -p "$dir"
    cp "$out"/*.EXE "$out/SCRDUMP.COM" "$dir/"
    printf '%b' "$extra" >"$dir/extra.conf"
    : >"$dir/RUN.BAT"
    while [ $# -ge 2 ]; do
        case_lines "$1" "$2" >>"$dir/RUN.BAT"
        shift 2
    done
    printf 'echo done > C:\\AFTER.TXT\r\n' >>"$dir/RUN.BAT"
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -s KILL 60 dosbox -conf "$here/../dosbox.conf" \
        -conf "$dir/extra.conf" -c "mount c $dir" -c "c:" -c "call RUN.BAT" -c exit >"$dir/dosbox.log" 2>&1
    local status=$?
    if [ $status -ne 0 ] || [ ! -f "$dir/AFTER.TXT" ]; then
        fail "$machine: DOSBox" "exit status $status, the batch did not reach its end"
    fi
}

rc_of() { tr -d ' \r' <"$1.RC" 2>/dev/null | grep . | tail -1; }
# The first start-up message on the screen, its wrapped rows joined again (SCRDUMP trims
# the blanks at the ends of rows, so they are padded back to 80 columns first).
screen_line() {
    tr -d '\r' <"$1.SCR" 2>/dev/null | awk 'NR > 1 {printf "%-80s", $0}' |
        grep -aoE 'PALIMOREVANS: [^ ]+( [^ ]+)*' | head -1
}
mode_of() { tr -d '\r' <"$1.SCR" 2>/dev/null | awk 'NR == 1 {print $2}'; }

check_basic() {  # machine, expected flag word
    local f=$out/$1/BASIC
    if [ "$(rc_of "$f")" = 7 ] && grep -q "basic: $2" "$f.OUT" && grep -q "basic: ok" "$f.OUT"; then
        pass "$1: start info, relocation, conventional memory, exit code"
    else
        fail "$1: start info, relocation, conventional memory, exit code" \
            "exit $(rc_of "$f"), output: $(tr '\r\n' '  ' <"$f.OUT" 2>/dev/null)"
    fi
}

check_irq() {
    local f=$out/$1/IRQ
    if [ "$(rc_of "$f")" = 0 ] && grep -q "irq: ok" "$f.OUT"; then
        pass "$1: IRQ 0 handler through down-calls ($(grep -a 'irq:' "$f.OUT" | grep -v ': ok' | tr -d '\r' | sed 's/^irq: //' | paste -sd ';' -))"
    else
        fail "$1: IRQ 0 handler through down-calls" "exit $(rc_of "$f"), output: $(tr '\r\n' '  ' <"$f.OUT" 2>/dev/null)"
    fi
}

check_fault() {  # machine, case, vector, name, symbol
    local f=$out/$1/$2
    local at
    at=$(printf '%08X' $((16#$(nm "$out/fault.elf" | awk -v s="$5" '$3 == s {print $1}'))))
    local want="PALIMOREVANS: exception du processeur $3 \($4\) a 0008:[0-9A-F]{8} \(image \+ 0x$at\)"
    local line
    line=$(screen_line "$f")
    if [ "$(rc_of "$f")" = 1 ] && [ "$(mode_of "$f")" = 03 ] && grep -Eq "^$want\$" <<<"$line"; then
        pass "$1: exception $3 reported, text mode, exit 1"
    else
        fail "$1: exception $3 reported, text mode, exit 1" "exit $(rc_of "$f"), mode $(mode_of "$f"), line '$line'"
    fi
}

check_refusal() {  # machine, case, pattern, what
    local f=$out/$1/$2
    local line
    line=$(screen_line "$f")
    if [ "$(rc_of "$f")" = 1 ] && [ "$(mode_of "$f")" = 03 ] && grep -Eq "^$3\$" <<<"$line"; then
        pass "$1: $4"
    else
        fail "$1: $4" "exit $(rc_of "$f"), mode $(mode_of "$f"), line '$line'"
    fi
}

# What BIGHEAP.EXE needs, as the start-up counts it: aligned data and stack, the heap, the
# load address's alignment, in KiB rounded up.
big_need_kib() {
    local exe=$out/BIGHEAP.EXE
    local load bss stack heap
    load=$(header_word "$exe" 12)
    bss=$(header_word "$exe" 16)
    stack=$(header_word "$exe" 28)
    heap=$(header_word "$exe" 32)
    echo $(((((load + bss + 15) / 16 * 16) + ((stack + 15) / 16 * 16) + heap + 15 + 1023) / 1024))
}

# The state a crashed program left: the masks and the BIOS's rate as before it ran.
check_tidied() {
    local before after
    before=$(grep -a 'rate:' "$out/$1/RATE1.OUT" | tr -d '\r')
    after=$(grep -a 'rate:' "$out/$1/RATE2.OUT" | tr -d '\r')
    if [ "$(rc_of "$out/$1/RATE1")" = 0 ] && [ "$(rc_of "$out/$1/RATE2")" = 0 ] && [ "$(rc_of "$out/$1/DIRTY")" = 1 ] &&
        [ -n "$before" ] && [ "${before% bios*}" = "${after% bios*}" ]; then
        pass "$1: exit after an exception puts back vectors, masks and timer"
    else
        fail "$1: exit after an exception puts back vectors, masks and timer" "before '$before', after '$after'"
    fi
}

run_machine xms '' BASIC 'BASIC.EXE 7' IRQ 'IRQ.EXE' DIVIDE 'FAULT.EXE div' INVALID 'FAULT.EXE ud' \
    BIG 'BIGHEAP.EXE' NOIMAGE 'NOIMAGE.EXE' RATE1 'IRQ.EXE rate' DIRTY 'FAULT.EXE dirty' RATE2 'IRQ.EXE rate' \
    DOSEXIT 'FAULT.EXE dosexit' RATE3 'IRQ.EXE rate'
check_basic xms xms
check_irq xms
check_fault xms DIVIDE 0 "division par zero" fault_divide_at
check_fault xms INVALID 6 "instruction invalide" fault_invalid_at
check_refusal xms BIG "PALIMOREVANS: memoire etendue insuffisante \([0-9]+ Kio libres, $(big_need_kib) Kio necessaires\)" \
    "heap larger than the memory refused"
check_refusal xms NOIMAGE "PALIMOREVANS: image 32 bits absente ou invalide" "start-up without an image refused"
check_tidied xms
rate1=$(grep -a 'rate:' "$out/xms/RATE1.OUT" | tr -d '\r')
rate3=$(grep -a 'rate:' "$out/xms/RATE3.OUT" 2>/dev/null | tr -d '\r')
if [ "$(rc_of "$out/xms/DOSEXIT")" = 5 ] && [ "$(rc_of "$out/xms/RATE3")" = 0 ] && [ "${rate1% bios*}" = "${rate3% bios*}" ]; then
    pass "xms: DOS's exit through 0300h becomes the start-up's exit"
else
    fail "xms: DOS's exit through 0300h becomes the start-up's exit" "exit $(rc_of "$out/xms/DOSEXIT"), then '$rate3'"
fi

run_machine one_mb '[dosbox]\nmemsize=1\n' SMALL 'BASIC.EXE 7'
check_refusal one_mb SMALL "PALIMOREVANS: memoire etendue insuffisante \(0 Kio libres, [0-9]+ Kio necessaires\)" \
    "no extended memory refused"

run_machine no_xms '[dos]\nxms=false\n' BASIC 'BASIC.EXE 7' IRQ 'IRQ.EXE' DIVIDE 'FAULT.EXE div'
check_basic no_xms raw
check_irq no_xms
check_fault no_xms DIVIDE 0 "division par zero" fault_divide_at

if [ $failures -eq 0 ]; then
    echo "all passed"
    exit 0
fi
echo "$failures failed"
exit 1
