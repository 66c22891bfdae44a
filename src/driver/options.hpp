// The command line: the demo's options, compared case-insensitively as whole words.
#pragma once

#include <cstdint>
#include <string>

struct RunOptions {
    std::string playlist_path = "DEMO.TXT";
    std::string output_path = "DEMO.AVI";
    uint32_t recorder_flags = 0;  // bit 0: record without real-time pacing (/FAST)
    uint32_t time_limit = 0;      // seconds, 0 = none
    uint32_t fade_length = 3;     // seconds
    bool recording = false;
    bool idle = true;  // /NOIDLE turns the idle wait into a spin
    // Our own options, not in the original program.
    bool fullscreen = false;  // /FULLSCREEN
    bool seed_given = false;  // /SEED n: every seed input fixed, recordings reproducible
    uint32_t seed = 0;
};

constexpr uint32_t recorder_flag_fast = 1;

// "90" -> 90, "1:30" -> 90, ":30" -> 30, "2:" -> 120; anything else ("1:2:3", "-5", "") -> 0.
uint32_t parse_time(const char* text);

RunOptions parse_options(int argc, const char* const* argv);
