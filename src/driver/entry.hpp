// The demo's whole run: start-up, main loop, shutdown and run report.
//
// The main loop is one pass at a time so that whoever drives the frames can run it: the
// desktop's blocking loop (run_demo), a browser's animation frame, or a test.
#pragma once

#include <cstdint>

enum class StartResult { started, fatal, usage_shown, bad_options };

// Parses the options and brings every subsystem up in order. After fatal, nothing is left
// running and the exit code is 1 (there is no report). When the options ask for help or the
// version, that is printed instead and nothing is started (exit code 0). After bad_options nothing
// was started: one line on stderr said why, and the exit code is 2.
StartResult demo_start(int argc, const char* const* argv);

enum class PassStatus {
    again,          // call demo_pass again at once
    wait_for_tick,  // nothing more to do before the live tick moves past PassResult::tick
    finished,       // the run is over: call demo_finish
};
struct PassResult {
    PassStatus status;
    uint32_t tick = 0;
};
// One pass of the main loop; never waits.
PassResult demo_pass();

// Shuts down in order, prints the run report and returns the exit code.
int demo_finish();

// The desktop: start, passes with an idle wait between ticks, finish.
int run_demo(int argc, const char* const* argv);
