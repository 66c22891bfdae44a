// The frame clock: the demo's sense of time, 70 ticks a second.
//
// The live count follows the device's monotonic clock from absolute deadlines, so it
// neither drifts nor loses ticks over a whole run. While recording, ticks_now() returns a
// frozen tick that the recorder steps by hand, one per recorded frame. The idle wait sleeps
// to the next tick's deadline (or spins when idling is turned off).
#pragma once

#include <cstdint>

// The demo's time unit: ticks of 1/70 s, one recorded frame each.
constexpr uint32_t ticks_per_second = 70;
// A time in seconds as whole ticks, truncated (tables of times written in seconds).
constexpr uint32_t seconds_to_ticks(double seconds) { return static_cast<uint32_t>(seconds * ticks_per_second); }

using RetraceCallback = void (*)();

void frame_clock_start();
void frame_clock_stop();

// The live tick count (what the timer interrupt advances on the PC); wraps modulo 2^32.
uint32_t tick_counter();
// The tick the demo sees: the recording tick while recording, else the live count.
uint32_t ticks_now();
// to - from modulo 2^32: the forward distance even across a wrap.
inline uint32_t ticks_between(uint32_t from, uint32_t to) { return to - from; }

void set_recording_clock(int on);
void advance_recording_tick();

// Returns as soon as the live count differs from t.
void wait_next_tick(uint32_t t);
void set_idle_enabled(int flag);

// 1 when ticks are locked to the display's retrace (never on the SDL and null devices).
int is_retrace_locked();
void set_retrace_callback(RetraceCallback callback);
RetraceCallback get_retrace_callback();
// The retrace callback is kept from running between the two (a no-op where it runs on the
// main flow anyway); they do not nest.
void retrace_callback_hold();
void retrace_callback_release();

// What the clock did, for /STATS: asked to measure from the start, read before the stop.
struct ClockReport {
    bool locked = false;
    uint32_t retrace_centihertz = 0;  // 7009 for 70.09 Hz; 0 when running free
    uint32_t ticks = 0;               // live ticks from the start
    uint32_t frames = 0;              // frames presented meanwhile (filled in by the caller)
    int waited_permille = -1;         // of the time since the start, spent waiting; -1 unknown
};
void frame_clock_measure_waits();
ClockReport frame_clock_report();

// Seed inputs. The seed itself belongs to the scenes (scenes/framework.hpp); the clock
// gives the tick its formula reads and, when no seed was given, the calendar time.
//
// The tick the seed formulas read: the live count; with reproducible seed ticks (a fixed
// seed, /SEED n) the tick a recording sees, and live the same one, counted as a recording
// counts it: 0 during the first pass of the main loop (which builds what the scenes share
// and may take many live ticks), then one more per tick. A live /SEED run thus draws the
// recording's choices.
uint32_t seed_ticks();
// The first pass of the main loop is over (the live count of seed_ticks starts from here).
void seed_clock_first_pass_done();
// Seed ticks counted as a recording counts them (on), or the live count (off, the default).
void set_seed_ticks_reproducible(bool on);
// The calendar time in seconds: what the seed formulas read when no seed was given.
uint32_t calendar_time_seconds();
