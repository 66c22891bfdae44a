// Frame clock on the device layer. On the PC the timer interrupt advanced the count; here
// the count is derived from the device's monotonic clock whenever it is read: tick k is due
// at start + ceil(k * 10^9 / 70) ns, computed from the start in 64-bit arithmetic, so the
// 405.5 s of the demo take exactly 28385 ticks whatever the sleeps' accuracy. A device with
// its own tick source (the PC's timer interrupt) counts for itself; the clock then passes
// start, stop, the retrace callback and the idle wait on to it.
#include "platform/frame_clock.hpp"

#include <algorithm>
#include <atomic>
#include <ctime>

#include "platform/device.hpp"

namespace {

constexpr uint64_t ns_per_second = 1000000000ull;

struct ClockState {
    bool running = false;
    bool locked = false;
    uint64_t start_ns = 0;
    uint64_t ticks_at_start = 0;  // count carried over from an earlier run of the clock
    uint64_t ticks_since_start = 0;
    std::atomic<uint32_t> live{0};
    RetraceCallback retrace_callback = nullptr;
    TickSource* source = nullptr;  // the device's own tick source while it runs the clock
    bool recording_clock_on = false;
    uint32_t recording_tick = 0;
    bool idle_enabled = true;
    bool seed_ticks_reproducible = false;
    bool seed_first_pass_done = false;
    uint32_t seed_origin = 0;
    bool measuring = false;
    uint32_t ticks_at_clock_start = 0;
    uint64_t waited_ns = 0;
};

ClockState clock_state;

uint64_t ticks_in(uint64_t elapsed_ns) {
    return elapsed_ns / ns_per_second * ticks_per_second +
           elapsed_ns % ns_per_second * ticks_per_second / ns_per_second;
}

uint64_t deadline_of(uint64_t tick_since_start) {
    const uint64_t whole = tick_since_start / ticks_per_second * ns_per_second;
    const uint64_t part =
        (tick_since_start % ticks_per_second * ns_per_second + ticks_per_second - 1) / ticks_per_second;
    return clock_state.start_ns + whole + part;
}

// What the timer interrupt did on the PC: credit every tick that went by, and in locked
// mode call the retrace callback once for the interrupt that noticed them.
void refresh() {
    if (!clock_state.running) return;
    const uint64_t now = device().now_ns();
    const uint64_t elapsed = now > clock_state.start_ns ? now - clock_state.start_ns : 0;
    const uint64_t ticks = ticks_in(elapsed);
    if (ticks == clock_state.ticks_since_start) return;
    clock_state.ticks_since_start = ticks;
    clock_state.live.store(static_cast<uint32_t>(clock_state.ticks_at_start + ticks));
    if (clock_state.locked && clock_state.retrace_callback) clock_state.retrace_callback();
}

}  // namespace

void frame_clock_start() {
    if (clock_state.running) return;
    clock_state.seed_first_pass_done = false;
    if (TickSource* source = device().tick_source()) {
        clock_state.source = source;
        source->set_retrace_callback(clock_state.retrace_callback);
        source->start();
        clock_state.locked = source->locked();
        clock_state.running = true;
        clock_state.ticks_at_clock_start = source->count();
        return;
    }
    clock_state.start_ns = device().now_ns();
    clock_state.ticks_at_start = clock_state.live.load();
    clock_state.ticks_since_start = 0;
    clock_state.locked = device().retrace_lock_available();
    clock_state.running = true;
    clock_state.ticks_at_clock_start = clock_state.live.load();
}

void frame_clock_stop() {
    if (clock_state.source) {
        clock_state.source->stop();
        // A later start on a device without its own source carries on from this count.
        clock_state.live.store(clock_state.source->count());
        clock_state.source = nullptr;
        clock_state.running = false;
        clock_state.locked = false;
        return;
    }
    refresh();
    clock_state.running = false;
    clock_state.locked = false;
}

uint32_t tick_counter() {
    if (clock_state.source) return clock_state.source->count();
    refresh();
    return clock_state.live.load();
}

uint32_t ticks_now() { return clock_state.recording_clock_on ? clock_state.recording_tick : tick_counter(); }

void set_recording_clock(int on) {
    // A recording starts from the live count, which depends on how long start-up took. With
    // a fixed seed the seeds read this tick, so it starts from 0 to keep recordings identical.
    clock_state.recording_tick = clock_state.seed_ticks_reproducible ? 0 : tick_counter();
    clock_state.recording_clock_on = on != 0;
}

void advance_recording_tick() { clock_state.recording_tick += 1; }

void wait_next_tick(uint32_t t) {
    // A stopped clock never moves: waiting for it would hang the program.
    if (!clock_state.running) return;
    device().pump_events();
    if (clock_state.source) {
        clock_state.source->wait_next_tick(t, clock_state.idle_enabled);
        return;
    }
    const uint64_t waiting_since = clock_state.measuring ? device().now_ns() : 0;
    while (tick_counter() == t) {
        if (clock_state.idle_enabled) device().sleep_until_ns(deadline_of(clock_state.ticks_since_start + 1));
    }
    if (clock_state.measuring) clock_state.waited_ns += device().now_ns() - waiting_since;
}

void set_idle_enabled(int flag) { clock_state.idle_enabled = flag != 0; }

int is_retrace_locked() { return clock_state.locked ? 1 : 0; }

void set_retrace_callback(RetraceCallback callback) {
    clock_state.retrace_callback = callback;
    if (clock_state.source) clock_state.source->set_retrace_callback(callback);
}

RetraceCallback get_retrace_callback() { return clock_state.retrace_callback; }

void retrace_callback_hold() {
    if (clock_state.source) clock_state.source->hold_callback();
}

void retrace_callback_release() {
    if (clock_state.source) clock_state.source->release_callback();
}

void frame_clock_measure_waits() {
    clock_state.measuring = true;
    clock_state.waited_ns = 0;
    if (clock_state.source) clock_state.source->measure_waits();
}

ClockReport frame_clock_report() {
    ClockReport report;
    report.locked = clock_state.locked;
    report.ticks = tick_counter() - clock_state.ticks_at_clock_start;
    if (clock_state.source) {
        report.retrace_centihertz = clock_state.source->retrace_centihertz();
        report.waited_permille = clock_state.source->waited_permille();
        return report;
    }
    const uint64_t elapsed = clock_state.running ? device().now_ns() - clock_state.start_ns : 0;
    if (clock_state.measuring && elapsed > 0)
        report.waited_permille = static_cast<int>(std::min<uint64_t>(clock_state.waited_ns * 1000 / elapsed, 1000));
    return report;
}

void set_seed_ticks_reproducible(bool on) { clock_state.seed_ticks_reproducible = on; }

uint32_t seed_ticks() {
    if (!clock_state.seed_ticks_reproducible) return tick_counter();
    if (clock_state.recording_clock_on) return clock_state.recording_tick;
    if (!clock_state.seed_first_pass_done) return 0;
    return tick_counter() - clock_state.seed_origin;
}

void seed_clock_first_pass_done() {
    if (clock_state.seed_first_pass_done) return;
    // The recording's second pass sees tick 1.
    clock_state.seed_origin = tick_counter() - 1;
    clock_state.seed_first_pass_done = true;
}

uint32_t calendar_time_seconds() { return static_cast<uint32_t>(std::time(nullptr)); }
