// DOS has no signals: Escape reaches the program through the keyboard interrupt, and a
// processor exception is reported by the start-up, which ends the program and puts the
// machine back as it found it.
#include "platform/signals.hpp"

void install_signal_handlers() {}
void remove_signal_handlers() {}
void set_crash_hook(CrashHook) {}
int caught_fatal_signal() { return 0; }
void reraise_caught_signal() {}
