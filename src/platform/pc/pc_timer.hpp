// The PC's frame clock: the programmable interval timer and its interrupt, locked to the
// VGA retrace when the retrace can be measured.
//
// Locked, channel 0 is a one-shot that fires 512 counts before each expected retrace; the
// handler waits for the retrace, counts one tick, calls the retrace callback and re-arms
// for the next one, so that one tick is one displayed frame. Entered late, it credits every
// retrace that went by and aims at the next. When the retrace cannot be measured, channel
// 0 runs at 70 Hz. Either way the previous handler (the system's time of day) still gets
// one interrupt per 65536 counts, its own 18.2 Hz. Calibration measures retraces against
// channel 2, borrowed for the purpose. Timer counts are periods of the 1,193,182 Hz input.
#pragma once

#include <cstdint>

constexpr uint32_t free_running_period = 17045;  // 70.0 Hz
constexpr uint32_t standard_timer_period = 65536;
constexpr uint32_t retrace_period_min = 12969;  // 92.0 Hz
constexpr uint32_t retrace_period_max = 19886;  // 60.0 Hz
constexpr uint32_t retrace_arm_lead = 512;      // the one-shot fires this early

// Timer operations.
uint16_t pit_read_channel0();
// Counts since the one-shot reached zero (the counter goes on counting down after firing).
uint16_t pit_elapsed_since_fire();
void pit_arm_one_shot(uint32_t n);
// n = 17045 for 70 Hz, 0 (meaning 65536) for the standard rate.
void pit_channel0_periodic(uint32_t n);
void pit_channel2_start();
uint16_t pit_read_channel2();
void pit_channel2_restore();

// One retrace start, timed on channel 2: 1 with the count read right after the retrace
// began, or 0 when the retrace did not come, or did not end, within 40000 counts.
int measure_retrace_start(uint16_t* count);
// The median of nine intervals when it lies in the accepted band and at least six of the
// nine are within 32 counts of it, else 0.
uint32_t retrace_period_of_intervals(const uint32_t* intervals9);
// Ten retrace starts measured: the retrace period in counts, or 0.
uint32_t calibrate_retrace_period();

// The handler entered too late to wait for the retrace (or the retrace did not come),
// `elapsed` counts after the one-shot fired: the ticks to credit (every retrace that went
// by) and the one-shot that aims 512 counts before the next retrace at least 1024 counts
// away.
struct RetraceRearm {
    uint32_t ticks;
    uint32_t arm;
};
RetraceRearm retrace_rearm_late(uint32_t elapsed, uint32_t period);

// The clock itself.
void pc_clock_start();
void pc_clock_stop();
uint32_t pc_tick_counter();
int pc_retrace_locked();
uint32_t pc_retrace_period();
// Stored with interrupts disabled; called by the handler at each locked tick.
void pc_set_retrace_callback(void (*callback)());
// Returns once the live count differs from t: halting or giving up the time slice when
// `idle`, spinning otherwise.
void pc_wait_next_tick(uint32_t t, bool idle);
// /STATS: from now on, how long the main flow waits for the next tick; read back as
// thousandths of the time since, or -1 when the clock is not locked (the free-running
// timer's count cannot say where in the tick it is).
void pc_measure_waits();
int pc_waited_permille();
// 1 halt, 2 time-slice release, -1 not chosen yet (chosen at the first idle wait).
int pc_idle_method();
// The timer interrupt handler (vector 8 while the clock runs).
void pc_timer_handler();
