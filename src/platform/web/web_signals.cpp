// A page receives no signals: nothing can ask the run to end or crash it that way, so there
// is nothing to install. Escape still ends the run through the device's events.
#include "platform/signals.hpp"

void install_signal_handlers() {}
void remove_signal_handlers() {}
void set_crash_hook(CrashHook) {}
int caught_fatal_signal() { return 0; }
void reraise_caught_signal() {}
