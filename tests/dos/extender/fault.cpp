// A processor exception in the program: the start-up's one line names it and where, back
// in text mode (the program had switched to mode 13h), exit code 1. The faulting
// instructions carry labels so that the test can compare the reported offset with nm.
// `FAULT.EXE dirty` first leaves behind all a program can: the timer at 70 Hz, a handler
// of its own on IRQ 0 (so a patched real-mode vector) and the keyboard's line masked.
// `FAULT.EXE dosexit` leaves the same and ends with exit code 5 through DOS's own exit
// (0300h, INT 21h 4Ch).
#include "test_support.hpp"

asm(R"(
    .text
    .globl fault_divide, fault_invalid
fault_divide:
    xorl %ecx, %ecx
    movl $1, %eax
    xorl %edx, %edx
    .globl fault_divide_at
fault_divide_at:
    divl %ecx
    ret
fault_invalid:
    .globl fault_invalid_at
fault_invalid_at:
    ud2
    ret
)");

extern "C" void fault_divide();
extern "C" void fault_invalid();

extern "C" {
struct [[gnu::packed]] FarPointer {
    uint32_t offset;
    uint16_t selector;
};
FarPointer previous_irq0;
void chaining_handler();
}

asm(R"(
    .text
    .globl chaining_handler
chaining_handler:
    ljmp *previous_irq0
)");

namespace {

void leave_a_mess() {
    Regs r{0x0204, 0x08, 0, 0};
    int31(r);
    previous_irq0 = FarPointer{r.edx, uint16_t(r.ecx)};
    uint16_t cs;
    asm volatile("mov %%cs, %0" : "=r"(cs));
    r = Regs{0x0205, 0x08, cs, reinterpret_cast<uint32_t>(chaining_handler)};
    int31(r);
    port_out(0x43, 0x36);
    port_out(0x40, uint8_t(17045));
    port_out(0x40, uint8_t(17045 >> 8));
    port_out(0x21, port_in(0x21) | 0x02);
}

}  // namespace

extern "C" int test_main(const StartInfo* info) {
    g_info = info;
    char word[8];
    command_word(word, sizeof word);
    RealModeCall call{};
    call.eax = 0x0013;
    real_int(0x10, call);
    if (same(word, "dirty")) {
        leave_a_mess();
        fault_invalid();
    }
    if (same(word, "div")) fault_divide();
    if (same(word, "ud")) fault_invalid();
    if (same(word, "dosexit")) {
        // Exit through DOS itself, by a down-call: the start-up must still tidy up.
        leave_a_mess();
        call = RealModeCall{};
        call.eax = 0x4C05;
        real_int(0x21, call);
    }
    print("fault: no fault happened\r\n");
    return 0;
}
