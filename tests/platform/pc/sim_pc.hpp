// A simulated PC for the tests of the PC back end: the machine behind the port interface.
//
// Time is counted in periods of the interval timer's 1,193,182 Hz input ("counts") and moves
// only when the program touches the machine: every port access costs `io_cost` counts, a
// pause in a busy loop one count, a time-slice release `slice_counts`, and a halt lasts
// until the next interrupt. Tests move time themselves with run() to stand for the
// program's own work. Interrupts are taken between two calls into the interface whenever
// the interrupt flag is set, exactly where the processor would take them between
// instructions; a handler runs with the flag clear, and its own port accesses move time on.
//
// Devices: timer channels 0 and 2 (modes 0, 2 and 3, latching, the gate of channel 2 on
// port 0x61); a VGA whose retrace comes at a configurable rate, steady, jittery, absent or
// stuck; its DAC; both interrupt controllers with masks, in-service bits and
// end-of-interrupt; the ISA DMA controllers with flip-flops, masks, modes, page registers and
// auto-initialisation; a Sound Blaster whose DSP answers reset (or not), reports a version,
// takes rate and auto-initialised output commands and pulls one sample per period of its
// rate through DMA, raising its interrupt after every block; a DPMI host whose conventional
// memory allocator starts where the test says; the interrupt vector table with the BIOS's
// own handlers behind it (the timer's counts the time of day).
#pragma once

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <vector>

#include "platform/pc/pc_io.hpp"

constexpr uint64_t pit_hz = 1193182;
constexpr uint64_t never = UINT64_MAX;

// Thrown when the simulated machine could never wake up again or ran past its time limit:
// the code under test would hang on a real one.
struct SimHang : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct RetraceSetup {
    enum Kind { steady, jittery, absent, stuck };
    Kind kind = steady;
    double hz = 70.086;
    uint32_t jitter = 0;              // jittery: each start moved by up to this, either way
    std::vector<uint32_t> intervals;  // explicit first intervals, then the regular grid
    uint64_t first = 3000;            // time of the first retrace start
    uint32_t vsync = 76;              // counts the retrace bit stays set (two lines)
    uint32_t blank = 1400;            // counts of vertical blanking from the retrace start
};

struct CardSetup {
    bool present = true;  // without a card its ports read 0xFF (nothing drives the bus)
    uint16_t base = 0x220;
    int irq = 5;
    int dma8 = 1;
    int dma16 = 5;
    bool answers_reset = true;
    uint8_t major = 4;
    uint8_t minor = 13;
    bool write_never_ready = false;
};

struct PitChannel {
    int mode = 3;
    uint32_t reload = 0;  // as written; 0 means 65536
    bool counting = false;
    uint64_t t0 = 0;    // when counting started from `reload`
    uint16_t held = 0;  // the value while not counting
    bool gate = true;
    bool write_high_next = false;
    uint8_t low_written = 0;
    bool read_high_next = false;
    bool latched = false;
    uint16_t latch = 0;
    uint64_t next_edge = never;  // next rising edge of the output (channel 0's interrupt)
    uint32_t loads = 0;          // counts loaded so far
};

struct Pic {
    uint8_t irr = 0;
    uint8_t isr = 0;
    uint8_t imr = 0xFF;
};

struct DmaChannel {
    uint16_t base_address = 0, base_count = 0;
    uint16_t address = 0, count = 0;
    uint8_t page = 0;
    uint8_t mode = 0;
    bool masked = true;
    uint32_t transfers = 0;
    uint32_t terminal_counts = 0;
};

struct PortAccess {
    uint64_t time;
    uint16_t port;
    uint8_t value;
    bool write;
};

struct SimPc final : PcIo {
    // Configuration (set before use).
    uint64_t io_cost = 1;
    uint64_t slice_counts = 600;
    uint64_t halt_limit = 10 * pit_hz;   // a halt longer than this never wakes
    uint64_t time_limit = 600 * pit_hz;  // a run longer than this is a hang
    int privilege = 0;
    RetraceSetup retrace;
    CardSetup card;
    uint16_t dos_next_segment = 0x1000;
    uint16_t dos_limit_segment = 0xA000;
    bool pit2_frozen = false;   // a timer whose channel 2 never counts
    uint8_t keyboard_data = 0;  // the last scan code, as port 0x60 holds it
    bool log_ports = false;

    // State.
    uint64_t now = 0;
    bool interrupt_flag = true;
    int handler_depth = 0;
    PitChannel pit[3];
    uint8_t port61 = 0;
    Pic pic[2];
    InterruptVector vectors[256];
    std::vector<InterruptHandler> handlers;
    std::vector<uint8_t> memory;
    uint8_t video_mode = 3;
    int mode_sets = 0;
    uint8_t dac[768] = {};
    int dac_write_index = 0, dac_write_component = 0;
    int dac_read_index = 0, dac_read_component = 0;
    DmaChannel dma[8];
    bool dma_flip_flop[2] = {false, false};

    struct Dsp {
        bool reset_high = false;
        std::deque<uint8_t> out;
        std::vector<uint8_t> command;
        std::vector<uint8_t> written;  // every byte written to the DSP, in order
        uint32_t rate = 0;
        uint8_t mixer_index = 0;
        uint8_t mixer[256] = {};
        bool active = false, wide = false, paused = false, auto_init = false;
        uint8_t format = 0;
        uint32_t block_units = 0, block_left = 0;
        uint64_t start = 0, samples = 0, next_sample = never;
        bool pending8 = false, pending16 = false;
        uint32_t resets = 0, stalls = 0, interrupts = 0;
        std::vector<int32_t> played;  // as read from memory: signed 16-bit, or unsigned 8-bit
    } dsp;

    struct DosBlock {
        uint16_t segment, paragraphs, selector;
        bool live;
    };
    std::vector<DosBlock> dos_blocks;
    uint16_t next_selector = 0x0107;
    bool dos_short = false;

    // Records.
    std::vector<uint64_t> timer_fires;  // channel 0 rising edges
    struct EoiRecord {
        uint64_t time;
        uint16_t port;
    };
    std::vector<EoiRecord> eois;
    struct DacWrite {
        uint64_t time;
        uint16_t port;
        uint8_t value;
    };
    std::vector<DacWrite> dac_writes;
    std::vector<PortAccess> port_log;
    uint32_t bios_timer_ticks = 0;
    uint32_t bios_other_interrupts = 0;
    uint32_t chains = 0, halts = 0, slices = 0, pauses = 0;
    std::vector<uint64_t> retrace_starts;  // generated lazily

    SimPc();

    // The PcIo interface.
    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;
    void disable_interrupts() override { interrupt_flag = false; }
    void enable_interrupts() override;
    void enable_interrupts_and_halt() override;
    void release_time_slice() override;
    void spin_pause() override;
    int privilege_level() override { return privilege; }
    InterruptVector get_vector(int number) override { return vectors[number & 0xFF]; }
    void set_vector(int number, InterruptVector vector) override { vectors[number & 0xFF] = vector; }
    InterruptVector handler_vector(InterruptHandler handler) override;
    void chain(InterruptVector vector) override;
    bool dos_alloc(uint16_t paragraphs, uint16_t* segment, uint16_t* selector) override;
    void dos_free(uint16_t selector) override;
    uint8_t* linear(uint32_t address) override { return memory.data() + address; }
    void bios_set_video_mode(uint8_t mode) override;

    // The program's own work: time passes, interrupts are taken when the flag is set.
    void run(uint64_t counts) { run_until(now + counts); }
    void run_until(uint64_t target);
    // Interrupts held off for a while (a long computation with the flag clear).
    void hold_interrupts(uint64_t counts);

    // The VGA's retrace.
    uint64_t retrace_start(size_t k);
    long retrace_index_at(uint64_t t);  // the last start at or before t, or -1
    bool in_retrace(uint64_t t);
    bool in_blank(uint64_t t);
    uint32_t retrace_count_between(uint64_t from, uint64_t to);  // starts in (from, to]

    // The timer.
    uint16_t pit_value(int channel, uint64_t t) const;
    uint32_t pit0_period() const { return pit[0].reload ? pit[0].reload : 65536; }

    // The interrupt controllers.
    void raise_irq(int line);
    // A key pressed or released: its scan code on port 0x60 and interrupt line 1.
    void key(uint8_t scan_code) {
        keyboard_data = scan_code;
        raise_irq(1);
    }
    bool is_program_vector(InterruptVector vector) const;

    // The card's position as the DMA controller has it: bytes moved in the current pass.
    uint32_t dma_offset_bytes(int channel) const;

private:
    uint64_t next_event() const;
    void process_events();
    bool deliver();
    void dispatch(int vector);
    void run_vector(InterruptVector target);
    int acknowledge();
    void advance(uint64_t counts) { run_until(now + counts); }

    uint8_t read_port(uint16_t port);
    void write_port(uint16_t port, uint8_t value);
    uint8_t pit_read(int channel);
    void pit_write_control(uint8_t value);
    void pit_write_count(int channel, uint8_t value);
    void set_gate(bool gate);
    void pic_write(int which, uint16_t port, uint8_t value);
    bool dma_port(uint16_t port, bool write, uint8_t value, uint8_t* result);
    void dsp_write_port(uint16_t offset, uint8_t value);
    uint8_t dsp_read_port(uint16_t offset);
    void dsp_command_byte(uint8_t value);
    void dsp_reset();
    void card_sample();
    void dsp_raise(bool wide);
    void vga_write(uint16_t port, uint8_t value);
    uint8_t vga_read(uint16_t port);
};

// Installs a simulated PC as the machine of the PC back end for the life of a scope.
struct SimPcScope {
    SimPc sim;
    SimPcScope() { pc_io_install(&sim); }
    ~SimPcScope() { pc_io_install(nullptr); }
};
