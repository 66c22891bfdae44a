// Signal handlers. The handlers only store flags (quit, the caught signal), except the
// crash handler, which calls the crash hook; everything else happens in the main flow.
#include "platform/signals.hpp"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/display.hpp"

namespace {

enum class SignalRole {
    quit,    // ends the run like Escape
    finish,  // ends the run, then the program by the signal
    crash,   // the crash hook, then the signal as before
    ignore,  // a write that fails says the same, and is handled
};

struct HandledSignal {
    int number;
    SignalRole role;
};

constexpr HandledSignal handled_signals[] = {
    {SIGINT, SignalRole::quit},      {SIGTERM, SignalRole::quit},     {SIGHUP, SignalRole::quit},
    {SIGQUIT, SignalRole::quit},     {SIGUSR1, SignalRole::finish},   {SIGUSR2, SignalRole::finish},
    {SIGALRM, SignalRole::finish},   {SIGVTALRM, SignalRole::finish}, {SIGPROF, SignalRole::finish},
    {SIGIO, SignalRole::finish},     {SIGPWR, SignalRole::finish},    {SIGXCPU, SignalRole::finish},
#ifdef SIGSTKFLT
    {SIGSTKFLT, SignalRole::finish},
#endif
    {SIGSEGV, SignalRole::crash},    {SIGBUS, SignalRole::crash},     {SIGFPE, SignalRole::crash},
    {SIGILL, SignalRole::crash},     {SIGABRT, SignalRole::crash},    {SIGSYS, SignalRole::crash},
    {SIGTRAP, SignalRole::crash},    {SIGPIPE, SignalRole::ignore},   {SIGXFSZ, SignalRole::ignore},
};
constexpr size_t handled_count = std::size(handled_signals);

// The crash handler runs on a stack of its own, so that it also runs when the main stack
// has overflowed. Only used when no other alternate stack is set (a sanitizer sets one).
constexpr size_t crash_stack_bytes = 64 * 1024;

struct SignalState {
    struct sigaction saved[handled_count];
    bool installed[handled_count] = {};
    bool active = false;
    std::atomic<CrashHook> crash_hook{nullptr};
    std::atomic<int> caught{0};
    bool own_stack = false;
    // The run-ending signals blocked by the removal, until handlers are installed again.
    sigset_t held{};
    bool holding = false;
    alignas(16) char crash_stack[crash_stack_bytes];
};
SignalState signals;

bool always_caught(int sig) { return sig == SIGINT || sig == SIGTERM; }

// A fault that the handler returns from happens again, now handled as before.
bool fault_recurs(int sig, const siginfo_t* info) {
    const bool fault = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
    return fault && info && info->si_code > 0;
}

void restore(int sig) {
    for (size_t i = 0; i < handled_count; ++i)
        if (handled_signals[i].number == sig && signals.installed[i]) sigaction(sig, &signals.saved[i], nullptr);
}

extern "C" void on_quit_signal(int) { request_quit(); }

extern "C" void on_finish_signal(int sig) {
    int none = 0;
    signals.caught.compare_exchange_strong(none, sig);
    request_quit();
}

extern "C" void on_crash_signal(int sig, siginfo_t* info, void*) {
    const int saved_errno = errno;
    // From here on the signal (raised again below, or a second fault in the hook) goes
    // where it went before: the program ends by it.
    restore(sig);
    if (const CrashHook hook = signals.crash_hook.exchange(nullptr)) hook(sig);
    // A signal sent by someone, or a trap, does not come again by itself.
    if (!fault_recurs(sig, info)) raise(sig);
    errno = saved_errno;
}

bool ends_the_run(SignalRole role) { return role == SignalRole::quit || role == SignalRole::finish; }

// Once the handlers are removed the run is over and reported. A quit signal that still comes
// (a held Ctrl+C, a storm of kills) would now end the program by its default action and turn
// the run's exit code into a death, so these signals stay blocked for the rest of the process:
// blocked, they are only ever pending, and a process that exits drops what is pending. Only
// the main thread removes the handlers, and by then the threads that could take a signal in
// its place (the encoders, the sound device's) are joined or block these signals themselves.
void hold_run_ending_signals() {
    sigset_t ending;
    sigemptyset(&ending);
    for (size_t i = 0; i < handled_count; ++i)
        if (signals.installed[i] && ends_the_run(handled_signals[i].role))
            sigaddset(&ending, handled_signals[i].number);
    if (pthread_sigmask(SIG_BLOCK, &ending, nullptr) != 0) return;
    signals.held = ending;
    signals.holding = true;
}

void release_held_signals() {
    if (!signals.holding) return;
    pthread_sigmask(SIG_UNBLOCK, &signals.held, nullptr);
    signals.holding = false;
}

void use_own_stack() {
    stack_t current;
    if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
    stack_t ours{};
    ours.ss_sp = signals.crash_stack;
    ours.ss_size = crash_stack_bytes;
    signals.own_stack = sigaltstack(&ours, nullptr) == 0;
}

void install(size_t i) {
    const HandledSignal& h = handled_signals[i];
    struct sigaction current;
    if (sigaction(h.number, nullptr, &current) != 0) return;
    if (current.sa_handler == SIG_IGN && !always_caught(h.number)) return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    switch (h.role) {
    case SignalRole::quit: action.sa_handler = on_quit_signal; break;
    case SignalRole::finish: action.sa_handler = on_finish_signal; break;
    case SignalRole::crash:
        action.sa_sigaction = on_crash_signal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        break;
    case SignalRole::ignore: action.sa_handler = SIG_IGN; break;
    }
    signals.installed[i] = sigaction(h.number, &action, &signals.saved[i]) == 0;
}

}  // namespace

void install_signal_handlers() {
    if (signals.active) return;
    use_own_stack();
    for (size_t i = 0; i < handled_count; ++i) install(i);
    release_held_signals();
    signals.active = true;
}

void remove_signal_handlers() {
    if (!signals.active) return;
    hold_run_ending_signals();
    for (size_t i = 0; i < handled_count; ++i) {
        if (signals.installed[i]) sigaction(handled_signals[i].number, &signals.saved[i], nullptr);
        signals.installed[i] = false;
    }
    if (signals.own_stack) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        signals.own_stack = false;
    }
    signals.active = false;
}

void set_crash_hook(CrashHook hook) { signals.crash_hook.store(hook); }

int caught_fatal_signal() { return signals.caught.load(); }

void reraise_caught_signal() {
    const int sig = signals.caught.exchange(0);
    if (sig == 0) return;
    remove_signal_handlers();
    std::fflush(nullptr);
    // Held since the removal: it must reach the process now, by its default action.
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, sig);
    pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(sig);
}
