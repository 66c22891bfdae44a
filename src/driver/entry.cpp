// Start-up, main loop and shutdown, in the order the original program kept, so that every
// later subsystem finds what it relies on already in place (and gone only after it).
#include "driver/entry.hpp"

#include <cstdio>

#include "audio/output.hpp"
#include "driver/options.hpp"
#include "driver/report.hpp"
#include "driver/sequencer.hpp"
#include "gfx/palette.hpp"
#include "platform/display.hpp"
#include "platform/frame_clock.hpp"
#include "record/recording.hpp"

namespace {

// Starts the subsystems, runs scene passes until a quit is requested, then takes everything down
// and prints the report. The phases share the run state: demo_start fills it, demo_pass reads its
// recording flag to choose the pacing, and demo_finish builds the report and exit code from it.
// After a fatal start, run_demo calls neither of the other two.
struct RunState {
    RunOptions options;
    int ignored_lines = 0;
    RecorderStatus open_status = RecorderStatus::ok;  // the recorder's status when opening failed
};
RunState run;

// The recorder closes first, while audio, clock and back buffer still exist; the buffer is freed
// last. This also serves as the fatal cleanup.
void shutdown() {
    recorder_close();
    audio_stop();
    set_pre_present_hook(nullptr);
    set_retrace_callback(nullptr);
    remove_quit_key();
    frame_clock_stop();
    set_video_mode(3);
    back_buffer_free();
}

}  // namespace

StartResult demo_start(int argc, const char* const* argv) {
    run = {};
    run.options = parse_options(argc, argv);
    const RunOptions& options = run.options;
    if (!options.idle) set_idle_enabled(0);
    if (options.seed_given) set_fixed_calendar_time(options.seed);
    set_device_options(DeviceOptions{options.fullscreen});

    const bool playlist_loaded = playlist_load(options.playlist_path.c_str(), scene_count) > 0;
    run.ignored_lines = playlist_ignored_lines();

    if (!back_buffer_alloc()) return StartResult::fatal;
    set_fatal_cleanup(shutdown);
    set_video_mode(0x13);
    read_hardware_palette(nullptr);
    frame_clock_start();
    set_retrace_callback(upload_pending_palette);
    install_quit_key();
    if (options.recording)
        audio_start_recording();
    else
        audio_start();
    set_pre_present_hook(audio_pump);

    const bool time_limited = options.recording && options.time_limit > 0;
    // Must come before start_position, which reads playlist_loaded to choose between the first
    // playlist entry and scene 0.
    sequence_configure(
        {.playlist_loaded = playlist_loaded, .recording = options.recording, .time_limited = time_limited});
    if (options.recording) {
        // Limits go to the recorder in ticks: /TIME 1:30 parses to 90 and becomes 90 *
        // ticks_per_second.
        if (time_limited)
            recorder_set_limits(options.time_limit * ticks_per_second, options.fade_length * ticks_per_second);
        run.open_status = recorder_open(options.output_path.c_str(), options.recorder_flags);
        // The start still counts as started, so the run ends through demo_finish and the report
        // shows why opening failed.
        if (run.open_status != RecorderStatus::ok) request_quit();
    }
    start_position(0);
    return StartResult::started;
}

PassResult demo_pass() {
    if (quit_requested()) return {PassStatus::finished};
    // Taken before the scene runs, so that a tick passing during the scene or the pump leads
    // straight to another pass instead of a wait.
    const uint32_t t = tick_counter();
    run_current_scene();
    if (run.options.recording) {
        // A quit requested by the scene is noticed only at the next pass, so this last frame still
        // reaches the recorder.
        recorder_frame();
        return {PassStatus::again};
    }
    audio_pump();
    if (quit_requested()) return {PassStatus::finished};
    if (tick_counter() == t) return {PassStatus::wait_for_tick, t};
    return {PassStatus::again};
}

int demo_finish() {
    RunReport report;
    report.underruns = audio_underrun_count();
    // Unregistered first, so that a fatal error during the shutdown below does not run it a second
    // time.
    set_fatal_cleanup(nullptr);
    shutdown();
    report.playlist_path = run.options.playlist_path;
    report.ignored_lines = run.ignored_lines;
    report.recording = run.options.recording;
    report.output_path = run.options.output_path;
    // A failed opening keeps its own status; otherwise the status is the one left after
    // recorder_close.
    report.status = run.open_status != RecorderStatus::ok ? run.open_status : recorder_status();
    report.frame_count = recorder_frame_count();
    const std::string text = format_run_report(report);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    return run_exit_code(report);
}

int run_demo(int argc, const char* const* argv) {
    if (demo_start(argc, argv) == StartResult::fatal) return 1;
    for (;;) {
        const PassResult pass = demo_pass();
        if (pass.status == PassStatus::finished) break;
        if (pass.status == PassStatus::wait_for_tick) wait_next_tick(pass.tick);
    }
    return demo_finish();
}
