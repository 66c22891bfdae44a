// The machine under the PC back end, as a 32-bit protected-mode DOS extender offers it:
// port input and output, the interrupt flag, interrupt vectors, the two ways of idling,
// conventional memory and the BIOS mode switch.
//
// Everything in src/platform/pc/ reaches the hardware through this interface and nothing
// else, so the timer, display and sound card code is the same whether it runs on the real
// machine or on the simulated one the tests build. Interrupts arrive between two calls
// into the interface (a port access, enabling interrupts, halting, a time-slice release or
// a pause in a busy loop), as on the processor they arrive between two instructions; the
// handlers themselves run with interrupts disabled and never enable them.
#pragma once

#include <cstdint>

// An interrupt vector as the extender hands it out: a code selector and an offset.
struct InterruptVector {
    uint16_t selector = 0;
    uint32_t offset = 0;
    friend bool operator==(const InterruptVector&, const InterruptVector&) = default;
};

// One of the program's interrupt handlers: plain code, entered with interrupts disabled.
using InterruptHandler = void (*)();

struct PcIo {
    virtual ~PcIo() = default;

    virtual uint8_t in8(uint16_t port) = 0;
    virtual void out8(uint16_t port, uint8_t value) = 0;

    virtual void disable_interrupts() = 0;  // cli
    virtual void enable_interrupts() = 0;   // sti
    // sti followed at once by hlt: the enable takes effect only once the halt has begun, so
    // an interrupt that arrives between a test and the halt wakes the processor instead of
    // being taken before the halt and leaving it asleep.
    virtual void enable_interrupts_and_halt() = 0;
    // Interrupt 0x2F with AX = 0x1680 and the other registers 0: gives the rest of this
    // virtual machine's time slice back to the host.
    virtual void release_time_slice() = 0;
    // The body of a busy-wait loop (the pause instruction).
    virtual void spin_pause() = 0;
    // Privilege level the program runs at: the low two bits of its code selector.
    virtual int privilege_level() = 0;

    virtual InterruptVector get_vector(int number) = 0;
    virtual void set_vector(int number, InterruptVector vector) = 0;
    // The vector that enters one of the program's handlers: registers saved, the program's
    // data segment loaded, an interrupt return at the end (the extender's wrapper).
    virtual InterruptVector handler_vector(InterruptHandler handler) = 0;
    // Passes the interrupt being handled on to another vector, as a far jump to it would:
    // the handler there finishes the interrupt (its end-of-interrupt and its return).
    virtual void chain(InterruptVector vector) = 0;

    // DPMI services 0x0100 and 0x0101: a block of conventional memory, given as a real-mode
    // segment and a protected-mode selector, and its release by selector.
    virtual bool dos_alloc(uint16_t paragraphs, uint16_t* segment, uint16_t* selector) = 0;
    virtual void dos_free(uint16_t selector) = 0;
    // The first megabyte (conventional memory and the VGA frame) is mapped one to one: the
    // byte at linear address a is linear(a)[0], and a block's address is also the physical
    // address the DMA controller is given.
    virtual uint8_t* linear(uint32_t address) = 0;

    // BIOS video service 0: interrupt 0x10 with AH = 0, AL = mode.
    virtual void bios_set_video_mode(uint8_t mode) = 0;
};

// The machine the PC back end runs on; null until one is installed.
void pc_io_install(PcIo* io);
PcIo* pc_io();
