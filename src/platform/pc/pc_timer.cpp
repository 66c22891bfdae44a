// The interval timer, the retrace lock and the idle wait on the port interface.
#include "platform/pc/pc_timer.hpp"

#include <algorithm>
#include <atomic>

#include "platform/pc/pc_io.hpp"
#include "platform/pc/vga.hpp"

namespace {

constexpr uint16_t channel0_port = 0x40;
constexpr uint16_t channel2_port = 0x42;
constexpr uint16_t mode_port = 0x43;
constexpr uint16_t gate_port = 0x61;
constexpr uint16_t pic_command = 0x20;
constexpr uint8_t end_of_interrupt = 0x20;
constexpr int timer_vector = 8;

// Mode port values: channel in bits 7-6, access in 5-4 (0 = latch, 3 = low then high
// byte), mode in 3-1.
constexpr uint8_t latch_channel0 = 0x00;
constexpr uint8_t latch_channel2 = 0x80;
constexpr uint8_t channel0_one_shot = 0x30;  // mode 0, interrupt on terminal count
constexpr uint8_t channel0_square = 0x36;    // mode 3
constexpr uint8_t channel2_rate = 0xB4;      // mode 2, rate generator

constexpr uint32_t measure_timeout = 40000;
// A retrace poll takes four port accesses, a few microseconds: 40000 counts (33.5 ms) are
// over long before this many polls. Only a channel 2 that does not count at all gets here.
constexpr uint32_t measure_poll_limit = 1u << 18;
constexpr int calibration_intervals = 9;
constexpr uint32_t agreement_window = 32;
constexpr int agreement_needed = 6;

constexpr uint32_t on_time_limit = 672;  // later than this, do not wait for the retrace
constexpr uint32_t retrace_poll_limit = 1536;
constexpr int32_t closest_arm = 1024;  // nearer than this, aim at the retrace after

// pc_idle_method's answers.
constexpr int idle_not_chosen = -1;
constexpr int idle_halt = 1;
constexpr int idle_release_time_slice = 2;

struct TimerState {
    // The live count is written only by the handler and read by the main flow.
    std::atomic<uint32_t> tick_counter{0};
    // The rest changes only with interrupts disabled, or in the handler itself.
    uint32_t chain_accumulator = 0;
    bool retrace_locked = false;
    uint32_t retrace_period = 0;
    void (*retrace_callback)() = nullptr;
    int idle_method = idle_not_chosen;
    bool running = false;
    InterruptVector previous_timer_handler;
    uint8_t saved_gate = 0;
    // /STATS: timer counts the main flow spent waiting, from the tick it began measuring.
    bool measuring = false;
    uint32_t measured_from = 0;
    uint64_t waited_counts = 0;
};
TimerState timer;

uint16_t read_latched(uint8_t latch_command, uint16_t port) {
    PcIo& io = *pc_io();
    io.out8(mode_port, latch_command);
    const uint8_t low = io.in8(port);
    const uint8_t high = io.in8(port);
    return static_cast<uint16_t>(low | high << 8);
}

void load_channel0(uint8_t mode, uint32_t n) {
    PcIo& io = *pc_io();
    io.out8(mode_port, mode);
    io.out8(channel0_port, static_cast<uint8_t>(n & 0xFF));
    io.out8(channel0_port, static_cast<uint8_t>((n >> 8) & 0xFF));
}

// Channel 2 counts down; the distance from an earlier reading is taken modulo 2^16.
uint16_t counts_since(uint16_t earlier) { return static_cast<uint16_t>(earlier - pit_read_channel2()); }

// Waits while the retrace bit equals `level`; 0 once the wait exceeded 40000 counts.
int wait_retrace_bit_leaves(int level) {
    const uint16_t start = pit_read_channel2();
    for (uint32_t polls = 0; vga_in_retrace() == level; ++polls) {
        if (counts_since(start) > measure_timeout || polls >= measure_poll_limit) return 0;
    }
    return 1;
}

// In the handler, locked: the number of ticks this interrupt stands for. The one-shot was
// armed to fire 512 counts before the expected retrace.
uint32_t retrace_rearm() {
    const uint32_t p = timer.retrace_period;
    uint32_t e = pit_elapsed_since_fire();
    if (e <= on_time_limit) {
        while (!vga_in_retrace()) {
            e = pit_elapsed_since_fire();
            if (e > retrace_poll_limit) break;
        }
        if (vga_in_retrace()) {
            pit_arm_one_shot(p - retrace_arm_lead);
            return 1;
        }
    }
    const RetraceRearm plan = retrace_rearm_late(e, p);
    pit_arm_one_shot(plan.arm);
    return plan.ticks;
}

}  // namespace

RetraceRearm retrace_rearm_late(uint32_t elapsed, uint32_t period) {
    // Counted from when the retrace was expected, 512 counts after the one-shot fired.
    const uint32_t late = elapsed > retrace_arm_lead ? elapsed - retrace_arm_lead : 0;
    uint32_t n = late / period + 1;
    const uint32_t r = late % period;
    int32_t d = static_cast<int32_t>(period - retrace_arm_lead) - static_cast<int32_t>(r);
    if (d < closest_arm) {
        d += static_cast<int32_t>(period);
        n += 1;
    }
    return RetraceRearm{n, static_cast<uint32_t>(d)};
}

uint16_t pit_read_channel0() { return read_latched(latch_channel0, channel0_port); }

uint16_t pit_elapsed_since_fire() { return static_cast<uint16_t>(65536u - pit_read_channel0()); }

void pit_arm_one_shot(uint32_t n) { load_channel0(channel0_one_shot, n); }

void pit_channel0_periodic(uint32_t n) { load_channel0(channel0_square, n); }

void pit_channel2_start() {
    PcIo& io = *pc_io();
    timer.saved_gate = io.in8(gate_port);
    // Gate on, speaker off: channel 2 counts without being heard.
    io.out8(gate_port, static_cast<uint8_t>((timer.saved_gate & 0xFC) | 1));
    io.out8(mode_port, channel2_rate);
    io.out8(channel2_port, 0);
    io.out8(channel2_port, 0);
}

uint16_t pit_read_channel2() { return read_latched(latch_channel2, channel2_port); }

void pit_channel2_restore() { pc_io()->out8(gate_port, timer.saved_gate); }

int measure_retrace_start(uint16_t* count) {
    if (!wait_retrace_bit_leaves(1)) return 0;
    if (!wait_retrace_bit_leaves(0)) return 0;
    *count = pit_read_channel2();
    return 1;
}

uint32_t retrace_period_of_intervals(const uint32_t* intervals9) {
    uint32_t sorted[calibration_intervals];
    std::copy(intervals9, intervals9 + calibration_intervals, sorted);
    std::sort(sorted, sorted + calibration_intervals);
    const uint32_t m = sorted[calibration_intervals / 2];
    if (m < retrace_period_min || m > retrace_period_max) return 0;
    int agree = 0;
    for (uint32_t interval : sorted) {
        const uint32_t distance = interval > m ? interval - m : m - interval;
        if (distance <= agreement_window) ++agree;
    }
    return agree >= agreement_needed ? m : 0;
}

uint32_t calibrate_retrace_period() {
    uint16_t previous = 0;
    if (!measure_retrace_start(&previous)) return 0;
    uint32_t intervals[calibration_intervals];
    for (uint32_t& interval : intervals) {
        uint16_t current = 0;
        if (!measure_retrace_start(&current)) return 0;
        interval = static_cast<uint16_t>(previous - current);
        previous = current;
    }
    return retrace_period_of_intervals(intervals);
}

void pc_clock_start() {
    if (timer.running) return;
    PcIo& io = *pc_io();
    timer.idle_method = idle_not_chosen;
    pit_channel2_start();
    const uint32_t p = calibrate_retrace_period();
    io.disable_interrupts();
    timer.retrace_locked = false;
    timer.chain_accumulator = 0;
    uint16_t at_retrace = 0;
    if (p != 0 && measure_retrace_start(&at_retrace)) {
        timer.retrace_period = p;
        pit_arm_one_shot(p - retrace_arm_lead);
        timer.retrace_locked = true;
    } else {
        pit_channel0_periodic(free_running_period);
    }
    pit_channel2_restore();
    // The measurement above ran with interrupts off, often across an interrupt of the
    // standard 18.2 Hz rate. That interrupt is let through to the previous handler, whose
    // it is, before ours goes in: ours would take it for a one-shot that fired some 40 ms
    // ago, credit retraces that never happened and aim the next one-shot away from the
    // retrace. The pause gives the interrupt its instruction boundary after the enable.
    io.enable_interrupts();
    io.spin_pause();
    io.disable_interrupts();
    timer.previous_timer_handler = io.get_vector(timer_vector);
    io.set_vector(timer_vector, io.handler_vector(pc_timer_handler));
    timer.running = true;
    io.enable_interrupts();
}

void pc_clock_stop() {
    if (!timer.running) return;
    PcIo& io = *pc_io();
    io.disable_interrupts();
    timer.retrace_locked = false;
    io.set_vector(timer_vector, timer.previous_timer_handler);
    pit_channel0_periodic(0);
    timer.running = false;
    io.enable_interrupts();
}

uint32_t pc_tick_counter() { return timer.tick_counter.load(std::memory_order_acquire); }

int pc_retrace_locked() { return timer.retrace_locked ? 1 : 0; }

uint32_t pc_retrace_period() { return timer.retrace_period; }

void pc_set_retrace_callback(void (*callback)()) {
    PcIo& io = *pc_io();
    io.disable_interrupts();
    timer.retrace_callback = callback;
    io.enable_interrupts();
}

namespace {

// Locked, the one-shot counts down to its firing 512 counts before the next retrace, which
// ends the tick: what the count holds when the wait begins, plus that lead, is the part of
// the tick the wait takes. Read with interrupts off, since the handler re-arms the timer.
void note_wait_start(uint32_t t) {
    PcIo& io = *pc_io();
    io.disable_interrupts();
    if (pc_tick_counter() == t) {
        const uint32_t left = pit_read_channel0() + retrace_arm_lead;
        timer.waited_counts += std::min(left, timer.retrace_period);
    }
    io.enable_interrupts();
}

}  // namespace

void pc_measure_waits() {
    timer.measuring = true;
    timer.measured_from = pc_tick_counter();
    timer.waited_counts = 0;
}

int pc_waited_permille() {
    if (!timer.measuring || !timer.retrace_locked) return -1;
    const uint64_t elapsed = uint64_t{pc_tick_counter() - timer.measured_from} * timer.retrace_period;
    if (elapsed == 0) return -1;
    return static_cast<int>(std::min<uint64_t>(timer.waited_counts * 1000 / elapsed, 1000));
}

void pc_wait_next_tick(uint32_t t, bool idle) {
    PcIo& io = *pc_io();
    if (timer.measuring && timer.retrace_locked) note_wait_start(t);
    if (!idle) {
        while (pc_tick_counter() == t) io.spin_pause();
        return;
    }
    if (timer.idle_method == idle_not_chosen)
        timer.idle_method = io.privilege_level() == 0 ? idle_halt : idle_release_time_slice;
    if (timer.idle_method == idle_halt) {
        for (;;) {
            io.disable_interrupts();
            if (pc_tick_counter() != t) {
                io.enable_interrupts();
                return;
            }
            io.enable_interrupts_and_halt();
        }
    }
    while (pc_tick_counter() == t) io.release_time_slice();
}

int pc_idle_method() { return timer.idle_method; }

void pc_timer_handler() {
    PcIo& io = *pc_io();
    uint32_t counts = free_running_period;
    const uint32_t ticks = timer.tick_counter.load(std::memory_order_relaxed);
    if (timer.retrace_locked) {
        const uint32_t n = retrace_rearm();
        timer.tick_counter.store(ticks + n, std::memory_order_release);
        if (timer.retrace_callback) timer.retrace_callback();
        counts = n * timer.retrace_period;
    } else {
        timer.tick_counter.store(ticks + 1, std::memory_order_release);
    }
    timer.chain_accumulator += counts;
    if (timer.chain_accumulator >= standard_timer_period) {
        timer.chain_accumulator -= standard_timer_period;
        // The previous handler keeps the time of day and acknowledges the controller itself.
        io.chain(timer.previous_timer_handler);
    } else {
        io.out8(pic_command, end_of_interrupt);
    }
}
