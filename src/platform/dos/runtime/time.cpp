// Time for the C library: the calendar from DOS, and a monotonic clock from the BIOS tick
// count (18.2 Hz, about 55 ms a step), which the program only uses for coarse measures; the
// demo's own 70 Hz clock is the timer it programs itself.
#include <cstdint>
#include <ctime>

#include "platform/dos/runtime/dos_call.hpp"

namespace {

// The BIOS counts timer interrupts since midnight at 0040:006C and sets the byte at 0040:0070
// when the count passes midnight (1,573,040 ticks a day).
constexpr uintptr_t bios_tick_count = 0x46C;
constexpr uint32_t ticks_per_day = 0x1800B0;
// One tick is 65536 / 1193182 s.
constexpr uint64_t pit_hz = 1193182;

struct Clock {
    uint32_t last_tick = 0;
    uint64_t days_passed = 0;  // midnights seen by this clock
    bool started = false;
    bool calendar_anchored = false;
    int64_t calendar_offset = 0;  // calendar seconds minus monotonic seconds
};
constinit Clock tick_clock;

uint64_t monotonic_ticks() {
    const uint32_t now = *reinterpret_cast<volatile uint32_t*>(bios_tick_count);
    // The tick count falling back means midnight came (the BIOS's own flag may have been
    // taken by DOS already).
    if (tick_clock.started && now < tick_clock.last_tick) ++tick_clock.days_passed;
    tick_clock.started = true;
    tick_clock.last_tick = now;
    return tick_clock.days_passed * ticks_per_day + now;
}

}  // namespace

extern "C" {

time_t time(time_t* result) {
    const time_t now = static_cast<time_t>(dos_calendar_time());
    if (result) *result = now;
    return now;
}

// CLOCK_REALTIME is the calendar time read once, moved on by the tick count, so that it
// has the same 55 ms steps and never goes back.
int clock_gettime(clockid_t id, timespec* out) {
    const uint64_t milliseconds = monotonic_ticks() * 65536000 / pit_hz;
    int64_t seconds = static_cast<int64_t>(milliseconds / 1000);
    if (id == CLOCK_REALTIME) {
        if (!tick_clock.calendar_anchored) {
            tick_clock.calendar_offset = dos_calendar_time() - seconds;
            tick_clock.calendar_anchored = true;
        }
        seconds += tick_clock.calendar_offset;
    }
    out->tv_sec = static_cast<time_t>(seconds);
    out->tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000;
    return 0;
}

// The waits of the null device: the tick count is the only clock, so the wait ends on the
// first tick at or after the target. With interrupts on, hlt sleeps until the next one
// (the timer's at the latest); with them off it would never wake, so the loop spins.
int clock_nanosleep(clockid_t id, int flags, const timespec* request, timespec* remaining) {
    timespec now{};
    clock_gettime(id, &now);
    int64_t target = int64_t{request->tv_sec} * 1000000000 + request->tv_nsec;
    if ((flags & TIMER_ABSTIME) == 0) target += int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
    while (int64_t{now.tv_sec} * 1000000000 + now.tv_nsec < target) {
        uint32_t eflags;
        asm volatile("pushfl\n\tpopl %0" : "=r"(eflags));
        if (eflags & 0x200) asm volatile("hlt" : : : "memory");
        clock_gettime(id, &now);
    }
    if (remaining) *remaining = timespec{};
    return 0;
}

int nanosleep(const timespec* request, timespec* remaining) {
    return clock_nanosleep(CLOCK_MONOTONIC, 0, request, remaining);
}

}  // extern "C"
