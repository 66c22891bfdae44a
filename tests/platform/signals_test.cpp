// What each signal does while the handlers are installed: end the run, end it and then the
// program, run the crash hook, or nothing at all. Each case runs in a child of its own, since
// a signal that is handled wrongly ends the process that receives it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "platform/display.hpp"
#include "platform/signals.hpp"
#include "support/process.hpp"

namespace {

enum class Effect { quit, quit_then_end, nothing };

TEST(Signals, EachSignalDoesItsPart) {
    const struct {
        int signal;
        Effect effect;
    } cases[] = {
        {SIGINT, Effect::quit},           {SIGTERM, Effect::quit},          {SIGHUP, Effect::quit},
        {SIGQUIT, Effect::quit},          {SIGUSR1, Effect::quit_then_end}, {SIGUSR2, Effect::quit_then_end},
        {SIGALRM, Effect::quit_then_end}, {SIGXCPU, Effect::quit_then_end}, {SIGPROF, Effect::quit_then_end},
        {SIGPIPE, Effect::nothing},       {SIGXFSZ, Effect::nothing},
    };
    for (const auto& c : cases) {
        const int code = run_in_child(
            [&] {
                install_quit_key();
                std::raise(c.signal);
                const bool quit = quit_requested();
                const int caught = caught_fatal_signal();
                remove_quit_key();
                switch (c.effect) {
                case Effect::quit: return quit && caught == 0 ? 0 : 1;
                case Effect::quit_then_end: return quit && caught == c.signal ? 0 : 1;
                case Effect::nothing: return !quit && caught == 0 ? 0 : 1;
                }
                return 1;
            },
            30);
        EXPECT_EQ(code, 0) << "signal " << c.signal;
    }
}

TEST(Signals, SignalIgnoredAtStartStaysIgnoredExceptInterruptAndTerminate) {
    // nohup ignores SIGHUP so that a run outlives its terminal.
    EXPECT_EQ(run_in_child(
                  [] {
                      std::signal(SIGHUP, SIG_IGN);
                      install_quit_key();
                      std::raise(SIGHUP);
                      return quit_requested() ? 1 : 0;
                  },
                  30),
              0);
    EXPECT_EQ(run_in_child(
                  [] {
                      std::signal(SIGINT, SIG_IGN);
                      install_quit_key();
                      std::raise(SIGINT);
                      return quit_requested() ? 0 : 1;
                  },
                  30),
              0);
}

TEST(Signals, TheSignalThatEndedTheRunEndsTheProgramOnceItIsOver) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        install_quit_key();
        std::raise(SIGUSR1);
        remove_quit_key();
        reraise_caught_signal();
        _exit(7);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGUSR1);
    // Without such a signal nothing happens.
    EXPECT_EQ(run_in_child(
                  [] {
                      reraise_caught_signal();
                      return 0;
                  },
                  30),
              0);
}

int hook_fd = -1;
void crash_hook(int sig) {
    const char byte = static_cast<char>(sig);
    if (write(hook_fd, &byte, 1) < 0) return;
}

TEST(Signals, CrashSignalRunsTheHookOnceAndStillEndsTheProgram) {
    for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            hook_fd = fds[1];
            install_quit_key();
            set_crash_hook(crash_hook);
            std::raise(sig);
            std::raise(sig);  // not reached; if it were, the hook would not run again
            _exit(99);
        }
        close(fds[1]);
        char bytes[4];
        const ssize_t n = read(fds[0], bytes, sizeof bytes);
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_EQ(n, 1) << "signal " << sig << ": the hook runs once";
        EXPECT_EQ(bytes[0], static_cast<char>(sig));
        // A sanitizer's own handler, when there is one, ends it with its report instead.
        EXPECT_TRUE(WIFSIGNALED(status) ? WTERMSIG(status) == sig : WEXITSTATUS(status) != 99) << "signal " << sig;
    }
}

}  // namespace
