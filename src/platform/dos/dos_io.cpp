// PcIo on the machine itself. The program runs at ring 0 in flat protected mode, so ports,
// cli/sti and hlt are plain instructions; vectors, conventional memory and BIOS calls go
// through interrupt 0x31 of the start-up, which provides them as a DPMI host would.
#include "platform/dos/dos_io.hpp"

#include <cstdint>

#include "platform/dos/runtime/dos_call.hpp"
#include "platform/dos/start/start_info.hpp"

extern "C" {
// interrupt_entry.asm
extern InterruptHandler dos_interrupt_handlers[];
extern const uint32_t dos_interrupt_entries[];
extern volatile uint32_t dos_chain_request;
extern volatile uint8_t dos_chain_target[6];
}

namespace {

constexpr int interrupt_entry_count = 8;  // as many as interrupt_entry.asm has

constexpr uint16_t dpmi_allocate_dos_memory = 0x0100;
constexpr uint16_t dpmi_free_dos_memory = 0x0101;
constexpr uint16_t dpmi_get_vector = 0x0204;
constexpr uint16_t dpmi_set_vector = 0x0205;
constexpr uint8_t bios_video = 0x10;
constexpr uint8_t multiplex = 0x2F;
constexpr uint16_t release_time_slice_function = 0x1680;

struct DosPcIo final : PcIo {
    uint8_t in8(uint16_t port) override {
        uint8_t value;
        asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port) : "memory");
        return value;
    }
    void out8(uint16_t port, uint8_t value) override {
        asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port) : "memory");
    }
    void disable_interrupts() override { asm volatile("cli" : : : "memory"); }
    void enable_interrupts() override { asm volatile("sti" : : : "memory"); }
    // The interrupt shadow of sti covers the hlt: no interrupt comes between the two.
    void enable_interrupts_and_halt() override { asm volatile("sti\n\thlt" : : : "memory"); }
    void release_time_slice() override {
        RealModeCall call{};
        call.eax = release_time_slice_function;
        dos_real_interrupt(multiplex, call);
    }
    // pause is rep nop, which processors before it run as a nop.
    void spin_pause() override { asm volatile("rep; nop" : : : "memory"); }
    int privilege_level() override {
        uint16_t cs;
        asm volatile("movw %%cs, %0" : "=r"(cs));
        return cs & 3;
    }

    InterruptVector get_vector(int number) override {
        uint32_t selector, offset;
        asm volatile("int $0x31"
                     : "=c"(selector), "=d"(offset)
                     : "a"(uint32_t{dpmi_get_vector}), "b"(static_cast<uint32_t>(number & 0xFF))
                     : "cc", "memory");
        return InterruptVector{static_cast<uint16_t>(selector), offset};
    }
    void set_vector(int number, InterruptVector vector) override {
        asm volatile("int $0x31"
                     :
                     : "a"(uint32_t{dpmi_set_vector}), "b"(static_cast<uint32_t>(number & 0xFF)),
                       "c"(uint32_t{vector.selector}), "d"(vector.offset)
                     : "cc", "memory");
    }
    InterruptVector handler_vector(InterruptHandler handler) override {
        int slot = -1;
        for (int i = 0; i < interrupt_entry_count && slot < 0; ++i)
            if (dos_interrupt_handlers[i] == handler) slot = i;
        for (int i = 0; i < interrupt_entry_count && slot < 0; ++i)
            if (!dos_interrupt_handlers[i]) slot = i;
        // The program has three handlers (timer, keyboard, sound card): eight entries are
        // more than it can use up.
        if (slot < 0) slot = interrupt_entry_count - 1;
        dos_interrupt_handlers[slot] = handler;
        return InterruptVector{start_code_selector, dos_interrupt_entries[slot]};
    }
    void chain(InterruptVector vector) override {
        for (int i = 0; i < 4; ++i) dos_chain_target[i] = static_cast<uint8_t>(vector.offset >> (8 * i));
        dos_chain_target[4] = static_cast<uint8_t>(vector.selector);
        dos_chain_target[5] = static_cast<uint8_t>(vector.selector >> 8);
        dos_chain_request = 1;
    }

    bool dos_alloc(uint16_t paragraphs, uint16_t* segment, uint16_t* selector) override {
        uint32_t ax = dpmi_allocate_dos_memory, bx = paragraphs, dx = 0;
        bool failed;
        asm volatile("int $0x31" : "+a"(ax), "+b"(bx), "+d"(dx), "=@ccc"(failed) : : "memory");
        if (failed) return false;
        if (segment) *segment = static_cast<uint16_t>(ax);
        if (selector) *selector = static_cast<uint16_t>(dx);
        return true;
    }
    void dos_free(uint16_t selector) override {
        uint32_t ax = dpmi_free_dos_memory, dx = selector;
        asm volatile("int $0x31" : "+a"(ax), "+d"(dx) : : "cc", "memory");
    }
    uint8_t* linear(uint32_t address) override { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address)); }

    void bios_set_video_mode(uint8_t mode) override {
        RealModeCall call{};
        call.eax = mode;  // AH = 0: set mode
        dos_real_interrupt(bios_video, call);
    }
};

DosPcIo machine;

}  // namespace

PcIo& dos_pc_io() { return machine; }
