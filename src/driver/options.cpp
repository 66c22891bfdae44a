// Option parsing. Options that take a value take the next argument; /REC takes it only
// when it cannot be an option, while /TIME, /FADE, /PLAY and /SEED take it whatever it is.
#include "driver/options.hpp"

#include <algorithm>
#include <cstdint>

namespace {

constexpr uint64_t u32_max = UINT32_MAX;

bool same_word(const char* argument, const char* option) {
    for (;; ++argument, ++option) {
        char a = *argument;
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        char b = *option;
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
        if (a == '\0') return true;
    }
}

// Digits only. The value stops growing once it passes 2^32 - 1, so that a huge number
// never wraps around to a small one; the caller saturates or refuses it.
bool parse_digits(const char*& p, uint64_t& value) {
    if (*p < '0' || *p > '9') return false;
    value = 0;
    while (*p >= '0' && *p <= '9') {
        value = std::min(value * 10u + static_cast<uint64_t>(*p++ - '0'), u32_max + 1);
    }
    return true;
}

// A /SEED value: a whole number 0..2^32 - 1 written in decimal digits and nothing else.
bool parse_seed(const char* text, uint32_t& seed) {
    const char* p = text;
    uint64_t value = 0;
    if (!parse_digits(p, value) || *p != '\0' || value > u32_max) return false;
    seed = static_cast<uint32_t>(value);
    return true;
}

void refuse(RunOptions& options, OptionError error, const char* argument) {
    if (options.error != OptionError::none) return;
    options.error = error;
    options.error_argument = argument;
}

// On DOS options began with "/" and paths never did. Here absolute paths do:
// an argument with a second "/" (/tmp/out.avi) cannot be an option, so /REC takes it as its
// file. /REC /FAST still records into the default file.
bool usable_as_output_path(const char* argument) {
    if (argument[0] != '/') return true;
    for (const char* p = argument + 1; *p; ++p)
        if (*p == '/') return true;
    return false;
}

}  // namespace

bool read_time(const char* text, uint32_t& seconds) {
    seconds = 0;
    if (!text) return false;
    const char* p = text;
    uint64_t minutes = 0;
    const bool has_number = parse_digits(p, minutes);
    if (*p == '\0') {
        if (has_number) seconds = static_cast<uint32_t>(std::min(minutes, u32_max));
        return has_number;
    }
    if (*p != ':') return false;
    ++p;
    uint64_t rest = 0;
    const bool has_seconds = parse_digits(p, rest);
    if (*p != '\0' || (!has_number && !has_seconds)) return false;
    seconds = static_cast<uint32_t>(std::min(minutes * 60u + rest, u32_max));
    return true;
}

uint32_t parse_time(const char* text) {
    uint32_t seconds = 0;
    read_time(text, seconds);
    return seconds;
}

RunOptions parse_options(int argc, const char* const* argv) {
    RunOptions options;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const bool has_next = i + 1 < argc;
        if (same_word(arg, "/REC")) {
            options.recording = true;
            if (has_next && usable_as_output_path(argv[i + 1])) options.output_path = argv[++i];
        } else if (same_word(arg, "/FAST")) {
            options.recorder_flags |= recorder_flag_fast;
        } else if (same_word(arg, "/PAL8")) {
            options.recorder_flags |= recorder_flag_pal8;
        } else if (same_word(arg, "/TIME")) {
            if (has_next) options.time_limit = parse_time(argv[++i]);
        } else if (same_word(arg, "/FADE")) {
            if (has_next) options.fade_length = parse_time(argv[++i]);
        } else if (same_word(arg, "/NOIDLE")) {
            options.idle = false;
        } else if (same_word(arg, "/PLAY")) {
            if (has_next) options.playlist_path = argv[++i];
        } else if (same_word(arg, "/FULLSCREEN")) {
            options.fullscreen = true;
        } else if (same_word(arg, "/STATS")) {
            options.stats = true;
        } else if (same_word(arg, "--help") || same_word(arg, "-h") || same_word(arg, "/?")) {
            options.help = true;
        } else if (same_word(arg, "--version") || same_word(arg, "-V")) {
            options.version = true;
        } else if (same_word(arg, "/SEED")) {
            // A seed that silently fixed nothing would give a recording that cannot be
            // made again: refuse the run instead.
            if (!has_next)
                refuse(options, OptionError::seed_missing, "");
            else if (parse_seed(argv[i + 1], options.seed))
                options.seed_given = true;
            else
                refuse(options, OptionError::seed_not_a_number, argv[i + 1]);
            if (has_next) ++i;
        }
        // Anything else is ignored, without a message.
    }
    return options;
}

std::string option_error_message(const RunOptions& options) {
    const std::string accepted = "PALIMOREVANS: /SEED attend un nombre entier de 0 a 4294967295";
    switch (options.error) {
    case OptionError::none: return "";
    case OptionError::seed_not_a_number: return accepted + ", pas \"" + options.error_argument + "\"\n";
    case OptionError::seed_missing: return accepted + "\n";
    }
    return "";
}
