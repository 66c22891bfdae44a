// The program's entry in a web browser, where driver/main.cpp is the desktop's.
//
// A page may never block: the browser draws the canvas, plays the sound it was given and
// delivers keys only between two calls into the program. So the run is driven by the
// browser's animation frames (emscripten_set_main_loop): each frame runs one pass of the
// main loop, plus one more for every tick that fell due meanwhile, and returns where the
// desktop would wait for the next tick. The start waits for the page: sound in a browser may
// only begin after a click or a key unless the browser already allows it, and the demo's
// clock starts with its sound. Options the program refuses are refused before the page asks
// for a click, with the desktop's line and exit code: the page shows why.
#include <emscripten.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio/output.hpp"
#include "driver/entry.hpp"
#include "driver/options.hpp"
#include "driver/sequencer.hpp"
#include "platform/device.hpp"
#include "platform/frame_clock.hpp"

extern "C" {
// web_library.js
void pv_wait_for_start(uint32_t output_rate);
void pv_status(double tick, double underruns, int scene, double start_ms, double worst_frame_ms);
void pv_finished(int exit_code);
}

namespace {

// Passes one animation frame may run before the browser gets its turn again, however many
// ticks fell due (a slow machine would otherwise never show a frame or hear a key).
constexpr double max_frame_ms = 100;

struct Host {
    std::vector<std::string> arguments;  // the page's address as a command line (web_pre.js)
    std::vector<const char*> argv;
    bool first_frame = true;
    double start_ms = 0;        // the first animation frame: the shared first-use set-up
    double worst_frame_ms = 0;  // the longest animation frame after it
    uint32_t status_tick = 0;
};
Host host;

void publish_status() {
    pv_status(tick_counter(), static_cast<double>(audio_underrun_count()), current_scene(), host.start_ms,
              host.worst_frame_ms);
    host.status_tick = tick_counter();
}

void end_run() {
    emscripten_cancel_main_loop();
    publish_status();
    pv_finished(demo_finish());
}

void animation_frame() {
    const double began = emscripten_get_now();
    // Escape pressed since the last frame, as the desktop's idle wait hears it between ticks.
    device().pump_events();
    for (;;) {
        const PassResult pass = demo_pass();
        if (pass.status == PassStatus::finished) {
            end_run();
            return;
        }
        if (pass.status == PassStatus::wait_for_tick && tick_counter() == pass.tick) break;
        if (emscripten_get_now() - began > max_frame_ms) break;
    }
    const double took = emscripten_get_now() - began;
    if (host.first_frame)
        host.start_ms = took;
    else if (took > host.worst_frame_ms)
        host.worst_frame_ms = took;
    host.first_frame = false;
    if (ticks_between(host.status_tick, tick_counter()) >= ticks_per_second) publish_status();
}

}  // namespace

// Called by the page once the sound may start (or there is none to wait for).
extern "C" EMSCRIPTEN_KEEPALIVE void pv_begin() {
    // A run that did not start never reaches the main loop, whose first pass would call into
    // what was never brought up. The page's address cannot ask for the usage, and main refused
    // bad options already; they end as on the desktop all the same.
    switch (demo_start(static_cast<int>(host.argv.size()), host.argv.data())) {
    case StartResult::started: break;
    case StartResult::fatal: pv_finished(1); return;
    case StartResult::usage_shown: pv_finished(0); return;
    case StartResult::bad_options: pv_finished(exit_code_bad_option); return;
    }
    publish_status();
    emscripten_set_main_loop(animation_frame, 0, 0);
}

int main(int argc, char** argv) {
    // The runtime frees argv when main returns; the run starts later.
    host.arguments.assign(argv, argv + argc);
    for (const std::string& argument : host.arguments) host.argv.push_back(argument.c_str());
    // Refused at once, without asking for a click that could start nothing; the exit code
    // tells the page (index.html) to show the line.
    const RunOptions options = parse_options(static_cast<int>(host.argv.size()), host.argv.data());
    if (options.error != OptionError::none) {
        std::fputs(option_error_message(options).c_str(), stderr);
        return exit_code_bad_option;
    }
    pv_wait_for_start(output_rate);
    return 0;
}
