// What the start-up hands over: the StartInfo fields, the entry state, relocated pointers,
// zeroed data, conventional memory through 0100h/0101h, printing through 0300h, and the
// exit code (the command tail's number) seen by the batch file.
#include "test_support.hpp"

// Declared as arrays so that the bare name gives the symbol's address: _end is compared with
// heap_start, and the address of abs_marker is itself the number under test.
extern "C" char _end[];
extern "C" const char abs_marker[];

// Tables with external linkage, so that the compiler reads them from .data at run time.
int twice(int v) { return 2 * v; }
int thrice(int v) { return 3 * v; }
const char* words[] = {"alpha", "beta", "gamma"};
int (*operations[])(int) = {twice, thrice};
uint32_t zeroes[4096];
// Two things at once: this word lies in initialised data and needs relocating, while the array it
// points to has to be cleared at start-up.
uint32_t* zeroes_pointer = zeroes;
// Against an absolute symbol: the packer must leave this word as linked.
uint32_t absolute_word = reinterpret_cast<uint32_t>(abs_marker);

namespace {

void check_start_info(const StartInfo& s) {
    check(s.size == sizeof(StartInfo), "size");
    check(s.image_base >= 0x100000 && s.image_base % 16 == 0, "image_base above 1 MiB, 16-aligned");
    check(crt_measured_base == s.image_base, "image_base is where the code runs");
    check(s.heap_start % 16 == 0 && s.heap_start >= reinterpret_cast<uint32_t>(_end), "heap_start after bss");
    // The stack grows down from the very address where the heap grows up, so the two share a
    // border and not a byte.
    check(crt_entry_esp == s.heap_start && crt_entry_esp % 16 == 0, "ESP at the top of the stack");
    check(s.heap_end > s.heap_start && s.heap_end - s.heap_start >= 1024 * 1024, "heap at least --min-heap");
    const uint8_t* psp = flat(uint32_t(s.psp_segment) * 16);
    check(psp[0] == 0xCD && psp[1] == 0x20, "psp_segment holds int 20h");
    check(*reinterpret_cast<const uint16_t*>(psp + 0x2C) == s.env_segment, "env_segment as the PSP says");
    check(s.transfer_size >= 16 * 1024 && s.transfer_size <= 65536, "transfer buffer size");
    // The segment counts 16-byte paragraphs: 0x2000 with a 64 KiB buffer ends at 0x30000, well
    // below the 640 KiB line at 0xA0000.
    check(s.transfer_segment > s.psp_segment && uint32_t(s.transfer_segment) * 16 + s.transfer_size <= 0xA0000,
          "transfer buffer in conventional memory");
    // Whole-value comparisons joined by != act as an exclusive or: no flag, both flags or an extra
    // bit all fail.
    check((s.flags == start_flag_xms) != (s.flags == start_flag_raw_memory), "one memory flag");
    // The extremes of the heap are ours to write.
    volatile uint32_t* first = reinterpret_cast<volatile uint32_t*>(s.heap_start);
    // heap_end is exclusive, so the last whole dword starts 4 bytes below it; volatile makes the
    // compiler really store and reload both words.
    volatile uint32_t* last = reinterpret_cast<volatile uint32_t*>(s.heap_end - 4);
    *first = 0x11223344;
    *last = 0x55667788;
    check(*first == 0x11223344 && *last == 0x55667788, "heap ends writable");
}

// Good for one call only: the zero scan has to come before the write of 99 through zeroes_pointer,
// which would spoil a second scan.
void check_image() {
    check(same(words[0], "alpha") && same(words[2], "gamma"), "relocated string table");
    check(operations[0](5) == 10 && operations[1](5) == 15, "relocated function table");
    check(absolute_word == 0x12345678, "absolute symbol not relocated");
    bool clear = true;
    for (uint32_t v : zeroes) clear = clear && v == 0;
    check(clear, "bss zeroed");
    zeroes_pointer[7] = 99;
    check(zeroes[7] == 99, "pointer into bss relocated");
    uint32_t flags;
    asm volatile("pushf; pop %0" : "=r"(flags));
    check(flags & 0x200, "interrupts on");
    // Compiled code relies on a clear direction flag, since string instructions would otherwise
    // run backwards.
    check(!(flags & 0x400), "direction flag clear");
    uint16_t cs, ds, ss;
    asm volatile("mov %%cs, %0; mov %%ds, %1; mov %%ss, %2" : "=r"(cs), "=r"(ds), "=r"(ss));
    check(cs == start_code_selector && ds == start_data_selector && ss == start_data_selector, "selectors");
}

void check_dos_memory() {
    // BX counts paragraphs: 0x100 * 16 = 4096 bytes.
    Regs r{0x0100, 0x100, 0, 0};
    check(int31(r), "0100h allocates 4 KiB");
    const uint16_t segment = uint16_t(r.eax);
    check(uint16_t(r.edx) == segment, "selector names the block");
    uint8_t* block = flat(uint32_t(segment) * 16);
    for (uint32_t i = 0; i < 4096; ++i) block[i] = uint8_t(i * 7);
    bool kept = true;
    for (uint32_t i = 0; i < 4096; ++i) kept = kept && block[i] == uint8_t(i * 7);
    check(kept, "block holds what was written");
    r = Regs{0x0101, 0, 0, segment};
    check(int31(r), "0101h frees");
    // Asking for the same size again must give the same segment, which shows that 0101h really
    // released the block.
    r = Regs{0x0100, 0x100, 0, 0};
    check(int31(r) && uint16_t(r.eax) == segment, "freed block comes back");
    r = Regs{0x0101, 0, 0, uint16_t(r.edx)};
    int31(r);
    // 0xFFFF paragraphs are 1048560 bytes, more than conventional memory can hold. The block was
    // freed just before, so at least its 0x100 paragraphs must be reported as available.
    r = Regs{0x0100, 0xFFFF, 0, 0};
    check(!int31(r) && uint16_t(r.eax) == 8 && uint16_t(r.ebx) >= 0x100, "too large: error 8 and the largest");
    r = Regs{0x0101, 0, 0, 0x0001};
    check(!int31(r), "0101h refuses a segment that is no block");
    r = Regs{0x0999, 0, 0, 0};
    check(!int31(r), "unknown service sets carry");
}

// 0300h hands back the flags and registers DOS returned, and runs the call on a stack of
// the program's when RealModeCall names one (DOS's pushes land below its SP).
void check_real_call() {
    RealModeCall call{};
    call.eax = 0x3000;
    check(real_int(0x21, call) && (call.eax & 0xFF) >= 3, "0300h: DOS version in AL");
    static const char missing[] = "NOSUCH.FIL";
    // DOS in real mode can't reach the program's own data above 1 MiB, so the name goes through
    // the transfer buffer. Its terminating zero is copied too, and DX stays 0, so DS:DX points at
    // the first letter.
    memcpy(flat(uint32_t(g_info->transfer_segment) * 16), missing, sizeof missing);
    call = RealModeCall{};
    call.eax = 0x3D00;
    call.ds = g_info->transfer_segment;
    // real_int's result and DOS's are separate: the call itself succeeds, while the failed open
    // shows in bit 0 of the returned flags, with AX=2 for a file not found.
    check(real_int(0x21, call) && (call.flags & 1) && uint16_t(call.eax) == 2, "0300h: carry and AX=2 back");

    Regs r{0x0100, 0x100, 0, 0};
    if (!int31(r)) return check(false, "0100h for a stack");
    uint8_t* stack = flat(uint32_t(uint16_t(r.eax)) * 16);
    memset(stack, 0xAA, 4096);
    call = RealModeCall{};
    call.eax = 0x3000;
    call.ss = uint16_t(r.eax);
    // One past the 4096-byte block, so the first 16-bit push lands at 0xFFE, inside the 16 bytes
    // scanned below for anything but the 0xAA fill.
    call.sp = 0x1000;
    real_int(0x21, call);
    bool used = false;
    for (uint32_t i = 0x1000 - 16; i < 0x1000; ++i) used = used || stack[i] != 0xAA;
    check(used, "0300h: the call ran on the given stack");
    r = Regs{0x0101, 0, 0, uint16_t(r.edx)};
    int31(r);
}

}  // namespace

// g_info has to be set before the checks, as check_real_call finds the transfer buffer through it.
// A failed check doesn't stop the later ones; it turns the exit code into 100 in place of the
// command tail's number.
extern "C" int test_main(const StartInfo* info) {
    g_info = info;
    print("basic: ");
    print(info->flags == start_flag_xms ? "xms" : "raw");
    print(" heap ");
    print_number((info->heap_end - info->heap_start) / 1024);
    print(" KiB\r\n");
    check_start_info(*info);
    check_image();
    check_dos_memory();
    check_real_call();
    print(g_failures ? "basic: failed\r\n" : "basic: ok\r\n");
    return g_failures ? 100 : int(command_number());
}
