// The run report printed after the display has gone back to text, and the exit code.
#pragma once

#include <cstdint>
#include <string>

struct RunReport {
    unsigned long underruns = 0;
    std::string playlist_path;
    int ignored_lines = 0;
    bool recording = false;
    std::string output_path;
    int status = 0;                 // recorder status 0..4 (others are shown as 3)
    unsigned long frame_count = 0;  // recorded frames
};

// The status messages of the recorder, indexed by status code.
const char* recorder_status_message(int status);

std::string format_run_report(const RunReport& report);
int run_exit_code(const RunReport& report);
