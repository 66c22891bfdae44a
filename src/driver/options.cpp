// Option parsing. Options that take a value take the next argument; /REC takes it only
// when it cannot be an option, while /TIME, /FADE, /PLAY and /SEED take it whatever it is.
#include "driver/options.hpp"

namespace {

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

// Digits only, wrapping like the unsigned arithmetic of the original; the /SEED value too.
bool parse_digits(const char*& p, uint32_t& value) {
    if (*p < '0' || *p > '9') return false;
    value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10u + static_cast<uint32_t>(*p++ - '0');
    return true;
}

// The original ran where options began with "/" and paths never did. Here absolute paths do:
// an argument with a second "/" (/tmp/out.avi) cannot be an option, so /REC takes it as its
// file. /REC /FAST still records into the default file.
bool usable_as_output_path(const char* argument) {
    if (argument[0] != '/') return true;
    for (const char* p = argument + 1; *p; ++p)
        if (*p == '/') return true;
    return false;
}

}  // namespace

uint32_t parse_time(const char* text) {
    if (!text) return 0;
    const char* p = text;
    uint32_t minutes = 0;
    const bool has_number = parse_digits(p, minutes);
    if (*p == '\0') return has_number ? minutes : 0;
    if (*p != ':') return 0;
    ++p;
    uint32_t seconds = 0;
    const bool has_seconds = parse_digits(p, seconds);
    if (*p != '\0') return 0;
    if (!has_number && !has_seconds) return 0;
    return minutes * 60u + seconds;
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
        } else if (same_word(arg, "--help") || same_word(arg, "-h") || same_word(arg, "/?")) {
            options.help = true;
        } else if (same_word(arg, "/SEED")) {
            if (has_next) {
                const char* p = argv[++i];
                uint32_t value = 0;
                if (parse_digits(p, value) && *p == '\0') {
                    options.seed_given = true;
                    options.seed = value;
                }
            }
        }
    }
    return options;
}
