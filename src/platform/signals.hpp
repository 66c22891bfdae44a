// What each signal does to a run. The demo never ends in the middle of a recording if it
// can help it: a signal that would end the program either asks the run to end (the main
// loop then finishes the recording and prints the report), or, when the program's own
// state cannot be trusted any more (a crash), hands over to a crash hook that finishes the
// file with plain system calls before the program dies of the signal.
//
//   SIGINT, SIGTERM, SIGHUP, SIGQUIT                       end the run, like Escape
//   SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,  end the run; once the report is
//   SIGPWR, SIGXCPU, SIGSTKFLT                             out, the program ends by the signal
//   SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS,      the crash hook, then the signal
//   SIGTRAP                                                does what it did before
//   SIGPIPE, SIGXFSZ                                       ignored: the write fails instead,
//                                                          and a failed write is handled
//
// A signal that was ignored when the handlers were installed stays ignored (nohup ignores
// SIGHUP so that a run outlives its terminal), except SIGINT and SIGTERM, which always end
// the run.
#pragma once

// Installed by install_quit_key and restored by remove_quit_key (display.hpp), once the run
// is reported. From the removal on, the signals that end a run are blocked in the calling
// thread (a late one stays pending and dies with the process) until the next install.
void install_signal_handlers();
void remove_signal_handlers();

// Called once, from the handler of the first crash signal, before the program dies of it:
// only async-signal-safe work (no allocation, no lock, no stdio).
using CrashHook = void (*)(int signal);
void set_crash_hook(CrashHook hook);

// The signal of the second group that ended the run, or 0.
int caught_fatal_signal();
// After the run is over and the handlers are removed: ends the program by the signal of
// the second group that ended the run, as it would have without us. Returns when there
// was none (or the signal does not end the program).
void reraise_caught_signal();
