// A program's IRQ 0 handler through 0204h/0205h while the program makes down-calls all the
// time: the timer at 70 Hz for two seconds of the CMOS clock must give 140 ticks (none
// lost, none doubled), some of them arriving while down in real mode (the up-call path),
// and the BIOS tick count must move with them (each chain runs the BIOS handler once).
// After the vector is set back, the BIOS alone counts again at 18.2 Hz. Then the same for
// the slave controller: the CMOS clock's periodic interrupt at 1024 Hz to a handler that
// ends the interrupt itself.
// `IRQ.EXE rate` only reports the interrupt controllers' masks and the BIOS's tick rate,
// to show what a program that ended without tidying up left behind.
#include "test_support.hpp"

struct [[gnu::packed]] FarPointer {
    uint32_t offset;
    uint16_t selector;
};

extern "C" {
volatile uint32_t ticks;
volatile uint32_t ticks_down;
volatile uint8_t in_down_call;
FarPointer previous_irq0;
volatile uint32_t rtc_ticks;
void irq0_handler();
void rtc_handler();
}

// Counts and chains to whatever was there before, as a program that keeps DOS's clock does.
asm(R"(
    .text
    .globl irq0_handler
irq0_handler:
    incl ticks
    cmpb $0, in_down_call
    je 1f
    incl ticks_down
1:  ljmp *previous_irq0

    # The CMOS clock's periodic interrupt (IRQ 8): acknowledged here, no chaining.
    .globl rtc_handler
rtc_handler:
    pushl %eax
    incl rtc_ticks
    movb $0x0C, %al
    outb %al, $0x70
    inb $0x71, %al
    movb $0x20, %al
    outb %al, $0xA0
    outb %al, $0x20
    popl %eax
    iret
)");

namespace {

constexpr uint32_t pit_hz = 1193182;
// The BIOS's tick count in its data area (read through asm: the compiler would see a
// dereference of a small constant address as undefined).
uint32_t bios_ticks() {
    uint32_t v;
    asm volatile("movl 0x46C, %0" : "=r"(v));
    return v;
}

void set_timer_count(uint16_t count) {
    port_out(0x43, 0x36);
    port_out(0x40, uint8_t(count));
    port_out(0x40, uint8_t(count >> 8));
}

uint8_t rtc_seconds() {
    for (;;) {
        port_out(0x70, 0x0A);
        if (port_in(0x71) & 0x80) continue;  // update in progress
        port_out(0x70, 0x00);
        return port_in(0x71);
    }
}

void down_call() {
    RealModeCall call{};
    call.eax = 0x2C00;  // get time: a DOS call that touches no memory of ours
    in_down_call = 1;
    real_int(0x21, call);
    in_down_call = 0;
}

// Busy with down-calls, and some time in protected mode between them, until the CMOS
// clock has moved `edges` times: called once to reach an edge, then to measure.
void spend_seconds(uint32_t edges) {
    for (uint32_t moved = 0; moved < edges; ++moved) {
        const uint8_t last = rtc_seconds();
        while (rtc_seconds() == last) {
            down_call();
            for (int i = 0; i < 200; ++i) asm volatile("");
        }
    }
}

void print_field(const char* name, uint32_t v) {
    print(" ");
    print(name);
    print(" ");
    print_number(v);
}

// The masks and the BIOS's ticks in one second; the start-up's exit must have put both back.
int report_rate() {
    spend_seconds(1);
    const uint32_t before = bios_ticks();
    spend_seconds(1);
    const uint32_t counted = bios_ticks() - before;
    print("rate: masks ");
    print_number(port_in(0x21), 16);
    print(" ");
    print_number(port_in(0xA1), 16);
    print_field("bios", counted);
    print("\r\n");
    return counted >= 16 && counted <= 21 ? 0 : 100;
}

// Time of one 0300h round trip to an IRET in real mode (vector 1Ch's default), from the
// number made in two seconds of the CMOS clock: printed, never asserted.
void report_round_trip() {
    spend_seconds(1);
    uint32_t calls = 0;
    for (uint32_t moved = 0; moved < 2; ++moved) {
        const uint8_t last = rtc_seconds();
        while (rtc_seconds() == last) {
            RealModeCall call{};
            real_int(0x1C, call);
            ++calls;
        }
    }
    print("irq: round trip ");
    print_number(2000000000u / calls);
    print(" ns\r\n");
}

uint8_t cmos_read(uint8_t reg) {
    port_out(0x70, reg);
    return port_in(0x71);
}
void cmos_write(uint8_t reg, uint8_t v) {
    port_out(0x70, reg);
    port_out(0x71, v);
}

// The slave controller's path: IRQ 8 at 1024 Hz for one second, with a handler of the
// program's that ends the interrupt itself.
void check_slave() {
    Regs r{0x0204, 0x70, 0, 0};
    int31(r);
    const FarPointer previous{r.edx, uint16_t(r.ecx)};
    uint16_t cs;
    asm volatile("mov %%cs, %0" : "=r"(cs));
    r = Regs{0x0205, 0x70, cs, reinterpret_cast<uint32_t>(rtc_handler)};
    check(int31(r), "0205h on vector 70h");
    const uint8_t mask1 = port_in(0x21), mask2 = port_in(0xA1);
    const uint8_t rate = cmos_read(0x0A), control = cmos_read(0x0B);
    cmos_write(0x0A, uint8_t((rate & 0xF0) | 6));  // 32768 >> (6 - 1) = 1024 Hz
    cmos_write(0x0B, uint8_t(control | 0x40));
    cmos_read(0x0C);
    port_out(0xA1, mask2 & 0xFE);
    port_out(0x21, mask1 & 0xFB);
    spend_seconds(1);
    const uint32_t start = rtc_ticks;
    spend_seconds(1);
    const uint32_t counted = rtc_ticks - start;
    cmos_write(0x0B, control);
    cmos_write(0x0A, rate);
    port_out(0xA1, mask2);
    port_out(0x21, mask1);
    r = Regs{0x0205, 0x70, previous.selector, previous.offset};
    int31(r);
    print("irq: slave ");
    print_number(counted);
    print("\r\n");
    check(counted >= 990 && counted <= 1060, "1024 periodic interrupts in 1 s");
}

}  // namespace

extern "C" int test_main(const StartInfo* info) {
    g_info = info;
    char word[8];
    command_word(word, sizeof word);
    if (same(word, "rate")) return report_rate();
    Regs r{0x0204, 0x08, 0, 0};
    check(int31(r), "0204h");
    previous_irq0 = FarPointer{r.edx, uint16_t(r.ecx)};
    uint16_t cs;
    asm volatile("mov %%cs, %0" : "=r"(cs));
    r = Regs{0x0205, 0x08, cs, reinterpret_cast<uint32_t>(irq0_handler)};
    check(int31(r), "0205h");
    r = Regs{0x0204, 0x08, 0, 0};
    int31(r);
    check(r.edx == reinterpret_cast<uint32_t>(irq0_handler) && uint16_t(r.ecx) == cs, "0204h gives the new one");

    // Align on a clock edge at 70 Hz first, so that counting starts with the new rate.
    set_timer_count(uint16_t(pit_hz / 70));
    spend_seconds(1);
    const uint32_t ticks_start = ticks, down_start = ticks_down, bios_start = bios_ticks();
    spend_seconds(2);
    const uint32_t counted = ticks - ticks_start, counted_down = ticks_down - down_start;
    const uint32_t bios_counted = bios_ticks() - bios_start;

    set_timer_count(0);
    r = Regs{0x0205, 0x08, previous_irq0.selector, previous_irq0.offset};
    check(int31(r), "0205h back");
    r = Regs{0x0204, 0x08, 0, 0};
    int31(r);
    check(r.edx == previous_irq0.offset && uint16_t(r.ecx) == previous_irq0.selector, "0204h gives the default");
    spend_seconds(1);
    const uint32_t ticks_before = ticks, bios_before = bios_ticks();
    spend_seconds(1);
    const uint32_t after = bios_ticks() - bios_before;

    print("irq:");
    print_field("ticks", counted);
    print_field("down", counted_down);
    print_field("bios", bios_counted);
    print_field("after", after);
    print("\r\n");
    check(counted >= 134 && counted <= 146, "140 ticks in 2 s at 70 Hz");
    check(counted_down > 0, "some ticks came while down in real mode");
    check(counted_down < counted, "some ticks came in protected mode");
    check(bios_counted + 1 >= counted && bios_counted <= counted + 1, "each tick chained once to the BIOS");
    check(ticks == ticks_before, "handler no longer called after 0205h back");
    check(after >= 16 && after <= 21, "BIOS at 18.2 Hz after the vector is set back");
    check_slave();
    report_round_trip();
    print(g_failures ? "irq: failed\r\n" : "irq: ok\r\n");
    return g_failures ? 100 : 0;
}
