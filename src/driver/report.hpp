// The run report printed after the display has gone back to text, and the exit code.
#pragma once

#include <cstdint>
#include <string>

#include "platform/frame_clock.hpp"
#include "record/status.hpp"

struct RunReport {
    unsigned long underruns = 0;
    std::string playlist_path;
    int ignored_lines = 0;
    bool recording = false;
    std::string output_path;
    RecorderStatus status = RecorderStatus::ok;  // values outside the enumeration are shown as write_error
    unsigned long frame_count = 0;               // recorded frames
};

// The line that tells how a recording went.
const char* recorder_status_message(RecorderStatus status);

std::string format_run_report(const RunReport& report);
// The lines /STATS adds after the report: the clock's lock, its ticks and the idle time.
std::string format_clock_report(const ClockReport& clock);
// The line that says how much heap the run needed at most ("" when the machine cannot tell).
std::string format_memory_report(uint64_t heap_bytes);
int run_exit_code(const RunReport& report);
