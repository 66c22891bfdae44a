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

void main_loop(bool recording) {
    for (;;) {
        if (quit_requested.load()) break;
        const uint32_t t = tick_counter();
        run_current_scene();
        if (recording) {
            recorder_frame();
            continue;
        }
        audio_pump();
        if (quit_requested.load()) break;
        if (tick_counter() == t) wait_next_tick(t);
    }
}

}  // namespace

int run_demo(int argc, const char* const* argv) {
    const RunOptions options = parse_options(argc, argv);
    if (!options.idle) set_idle_enabled(0);
    if (options.seed_given) set_fixed_calendar_time(options.seed);
    set_device_options(DeviceOptions{options.fullscreen});

    set_playlist_loaded(playlist_load(options.playlist_path.c_str(), scene_count()) > 0 ? 1 : 0);
    const int ignored = playlist_ignored_lines();

    if (!back_buffer_alloc()) return 1;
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
    set_run_flags(options.recording ? 1 : 0, time_limited ? 1 : 0);
    int status = recorder_ok;
    if (options.recording) {
        if (time_limited) recorder_set_limits(options.time_limit * 70u, options.fade_length * 70u);
        status = recorder_open(options.output_path.c_str(), options.recorder_flags);
        if (status != recorder_ok) quit_requested.store(1);
    }
    set_end_of_scene_callback(advance_sequence);
    start_position(0);

    main_loop(options.recording);

    RunReport report;
    report.underruns = audio_underrun_count();
    set_fatal_cleanup(nullptr);
    shutdown();
    report.playlist_path = options.playlist_path;
    report.ignored_lines = ignored;
    report.recording = options.recording;
    report.output_path = options.output_path;
    report.status = status != recorder_ok ? status : recorder_status();
    report.frame_count = recorder_frame_count();
    const std::string text = format_run_report(report);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    return run_exit_code(report);
}
