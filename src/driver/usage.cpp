// Our addition: the DOS design has no help option. English, as the README it summarises.
#include "driver/usage.hpp"

#include "version.hpp"

// Holds the whole help text as adjacent literals that the compiler joins into one constant, so the
// caller gets a pointer that stays valid for the program's life and must not be freed. The
// defaults quoted here (DEMO.AVI, DEMO.TXT, 3 s) and the seed range repeat what RunOptions and
// parse_seed hold; nothing ties them together, so a change there needs one here.
const char* usage_text() {
    return "Usage: palimorevans [options]\n"
           "Plays the demo in a window, or records it into an AVI file.\n"
           "\n"
           "Options, in any case (an unknown argument is ignored, with a warning on stderr):\n"
           "  /REC [file]   record into an AVI file, not live (default DEMO.AVI)\n"
           "  /FAST         while recording, do not pace the recording to real time\n"
           "  /PAL8         while recording, write 8-bit palette video: about a third of the size\n"
           "  /TIME t       while recording, stop after t (seconds, or minutes:seconds)\n"
           "  /FADE t       with /TIME, the fade-out before the end (default 3 s)\n"
           "  /NOIDLE       spin instead of sleeping while waiting for the next tick\n"
           "  /PLAY file    the playlist file (default DEMO.TXT)\n"
           "  /FULLSCREEN   start in desktop fullscreen\n"
           "  /STATS        after the report, how the clock ran: retrace lock, ticks, idle time\n"
           "  /SEED n       fix every seed input (n: 0 to 4294967295): same options and seed, same recording\n"
           "  --help, -h, /?  print this and exit\n"
           "  --version, -V   print the version and exit\n"
           "\n"
           "Keys:\n"
           "  Escape, closing the window, Ctrl+C (SIGINT), SIGTERM, SIGHUP (the terminal closes), SIGQUIT   end the "
           "run\n"
           "  F11, Alt+Enter   toggle desktop fullscreen\n";
}

// Starting from a std::string makes each + a concatenation, which two plain character pointers
// would not allow.
std::string version_text() { return std::string("palimorevans ") + program_version + "\n"; }
