// The command line: the demo's options, compared case-insensitively as whole words.
#pragma once

#include <cstdint>
#include <string>

// An option the run cannot start with.
enum class OptionError {
    none,
    seed_not_a_number,  // /SEED takes a whole number 0..4294967295, nothing else
    seed_missing,       // /SEED as the last argument
};

struct RunOptions {
    std::string playlist_path = "DEMO.TXT";
    std::string output_path = "DEMO.AVI";
    uint32_t recorder_flags = 0;  // bit 0: without real-time pacing (/FAST); bit 1: 8-bit video (/PAL8)
    uint32_t time_limit = 0;      // seconds, 0 = none
    uint32_t fade_length = 3;     // seconds
    bool recording = false;
    bool idle = true;  // /NOIDLE turns the idle wait into a spin
    // Our own options, not in the DOS design.
    bool fullscreen = false;  // /FULLSCREEN
    bool stats = false;       // /STATS: after the report, what the clock did
    bool seed_given = false;  // /SEED n: every seed input fixed, recordings reproducible
    uint32_t seed = 0;
    bool help = false;                      // --help, -h or /?: print the usage instead of running
    bool version = false;                   // --version or -V: print the version instead of running
    OptionError error = OptionError::none;  // the first one found
    std::string error_argument;             // the value that was refused
};

constexpr uint32_t recorder_flag_fast = 1;
constexpr uint32_t recorder_flag_pal8 = 2;

// "90" -> 90, "1:30" -> 90, ":30" -> 30, "2:" -> 120; anything else ("1:2:3", "-5", "") -> 0.
// A time beyond 2^32 - 1 seconds is that many seconds, never a smaller one.
uint32_t parse_time(const char* text);
// The same, and whether the text follows that grammar ("0" does; "1.5", "5s" and "" do not).
bool read_time(const char* text, uint32_t& seconds);

RunOptions parse_options(int argc, const char* const* argv);

// The one line (with its newline) that tells why the options were refused; "" for none.
std::string option_error_message(const RunOptions& options);

// The exit code of a run whose options were refused.
constexpr int exit_code_bad_option = 2;
