// Start-up, main loop and shutdown, in the order the DOS design keeps, so that every
// later subsystem finds what it relies on already in place (and gone only after it).
//
// A run also ends in ways a DOS machine never met, and each still leaves a finished file
// and says so: a signal (signals.hpp), a crash (the crash hook finishes the file with plain
// system calls and says so in one line on stderr), or someone calling exit() in the middle
// of the run, as Xlib does when the display goes away (the exit hook finishes the
// recording and prints the report).
#include "driver/entry.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "audio/output.hpp"
#include "driver/options.hpp"
#include "driver/report.hpp"
#include "driver/sequencer.hpp"
#include "driver/usage.hpp"
#include "gfx/palette.hpp"
#include "platform/display.hpp"
#include "platform/files.hpp"
#include "platform/frame_clock.hpp"
#include "platform/memory.hpp"
#include "platform/paths.hpp"
#include "platform/signals.hpp"
#include "platform/threads.hpp"
#include "record/recording.hpp"

namespace {

// The longest recording the counters can describe: 2^32 - 1 frames (about 709 days). The
// size limit ends any recording long before; a longer /TIME is clamped to this.
constexpr uint64_t max_recording_frames = UINT32_MAX;

struct RunState {
    RunOptions options;
    int ignored_lines = 0;
    RecorderStatus open_status = RecorderStatus::ok;  // the recorder's status when opening failed
    bool recording_opened = false;                    // the crash line has a file to speak of
    bool in_progress = false;                         // from a start until its finish
    bool report_to_stderr = false;                    // the recording goes to standard output
    uint32_t frames_at_start = 0;                     // /STATS: frames presented before measuring
    bool measuring = false;                           // /STATS: from the end of the first pass
};

struct EntryState {
    RunState run;
    bool exit_hook_registered = false;
};
EntryState entry;

// The crash hook stays: a crash while the recording closes still finishes the file.
void shutdown() {
    recorder_close();
    audio_stop();
    set_pre_present_hook(nullptr);
    set_retrace_callback(nullptr);
    frame_clock_stop();
    set_video_mode(video_mode_text);
    back_buffer_free();
}

// Seconds to frames without wrapping: a time beyond the longest recording is clamped to it.
uint32_t frames_for(uint32_t seconds) {
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{seconds} * ticks_per_second, max_recording_frames));
}

// The report, once the recorder is closed. It goes to stderr when the recording went to
// standard output, where it would land in (or over) the film. Returns what it reported.
RunReport print_report(unsigned long underruns, const ClockReport* clock = nullptr) {
    const RunState& run = entry.run;
    RunReport report;
    report.underruns = underruns;
    report.playlist_path = run.options.playlist_path;
    report.ignored_lines = run.ignored_lines;
    report.recording = run.options.recording;
    report.output_path = run.options.output_path;
    report.status = run.open_status != RecorderStatus::ok ? run.open_status : recorder_status();
    report.frame_count = recorder_frame_count();
    // The status alone would blame the disk: say what is wrong with the output.
    if (run.options.recording && recorder_output_cannot_seek())
        std::fprintf(stderr, "PALIMOREVANS: %s ne permet pas de revenir en arriere : enregistrez dans un fichier\n",
                     run.options.output_path.c_str());
    std::FILE* out = run.report_to_stderr ? stderr : stdout;
    std::fputs(format_run_report(report).c_str(), out);
    if (clock) {
        std::fputs(format_clock_report(*clock).c_str(), out);
        std::fputs(format_memory_report(heap_high_water_bytes()).c_str(), out);
    }
    std::fflush(out);
    return report;
}

// Decimal digits of n into out (at least one); returns the count. For the crash line,
// where printf is not safe.
int put_decimal(char* out, unsigned long n) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    for (int i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
    return count;
}

void append_text(char* line, size_t& used, size_t size, const char* text) {
    for (; *text && used < size; ++text) line[used++] = *text;
}

// The crash hook: the program's state can no longer be trusted, so no encoder and no
// report; the file is finished from what reached the disk (a file already closed stays as
// it is), and one line says how many frames it holds.
void finish_in_crash(int sig) {
    if (!entry.run.recording_opened) return;
    const unsigned long frames = recorder_finish_in_crash();
    char line[512];
    size_t used = 0;
    char number[24];
    append_text(line, used, sizeof line - 1, "PALIMOREVANS: signal ");
    number[put_decimal(number, static_cast<unsigned long>(sig))] = '\0';
    append_text(line, used, sizeof line - 1, number);
    append_text(line, used, sizeof line - 1, ", enregistrement ");
    append_text(line, used, sizeof line - 1, entry.run.options.output_path.c_str());
    append_text(line, used, sizeof line - 1, " ferme : ");
    number[put_decimal(number, frames)] = '\0';
    append_text(line, used, sizeof line - 1, number);
    append_text(line, used, sizeof line - 1, " images\n");
    write_to_stderr(line, used);
}

// Before the display opens, the film asked for is laid down as a valid file of no frames:
// a display lost while the window opens (its library calls exit, or crashes in the middle
// of it) then still leaves the film a run stopped before its first frame leaves, and the
// report or the crash line says so. The recording proper opens over it once the display
// is up.
void lay_down_empty_film() {
    RunState& run = entry.run;
    const RunOptions& options = run.options;
    // Asked before the open, which would empty a file that standard output also writes to.
    run.report_to_stderr = same_file_as_stdout(options.output_path.c_str());
    run.open_status = recorder_open(options.output_path.c_str(), options.recorder_flags);
    run.recording_opened = run.open_status == RecorderStatus::ok;
    if (run.recording_opened)
        recorder_close();
    else
        request_quit();
    set_crash_hook(finish_in_crash);
}

void open_asked_recording() {
    RunState& run = entry.run;
    const RunOptions& options = run.options;
    if (run.open_status != RecorderStatus::ok) return;
    if (options.time_limit > 0) recorder_set_limits(frames_for(options.time_limit), frames_for(options.fade_length));
    run.open_status = recorder_open(options.output_path.c_str(), options.recorder_flags);
    if (run.open_status != RecorderStatus::ok) request_quit();
}

// Runs when someone calls exit() during a run: Xlib does when the connection to the display
// breaks. The recording and the sound are finished and the report printed; the display is
// left alone, since it may be what failed. The exit code stays the caller's.
void finish_at_exit() {
    RunState& run = entry.run;
    if (!run.in_progress || !on_main_thread()) return;
    run.in_progress = false;
    const unsigned long underruns = audio_underrun_count();
    recorder_close();
    audio_stop();
    print_report(underruns);
    set_crash_hook(nullptr);
}

// A live run that cannot be heard looks like a broken speaker: say why, once. A recording
// is mixed all the same, and /FAST opens no device on purpose, so neither says anything.
void say_why_silent() {
    if (const char* reason = audio_device_failure())
        std::fprintf(stderr, "PALIMOREVANS: aucun peripherique de son (%s), execution silencieuse\n", reason);
}

}  // namespace

StartResult demo_start(int argc, const char* const* argv) {
    entry.run = {};
    RunState& run = entry.run;
    run.options = parse_options(argc, argv);
    const RunOptions& options = run.options;
    if (options.help) {
        std::fputs(usage_text(), stdout);
        std::fflush(stdout);
        return StartResult::usage_shown;
    }
    if (options.version) {
        std::fputs(version_text().c_str(), stdout);
        std::fflush(stdout);
        return StartResult::usage_shown;
    }
    if (options.error != OptionError::none) {
        std::fputs(option_error_message(options).c_str(), stderr);
        return StartResult::bad_options;
    }
    if (!options.idle) set_idle_enabled(0);
    set_seed_input(options.seed_given, options.seed);
    set_device_options(DeviceOptions{options.fullscreen});

    const bool playlist_loaded = playlist_load(options.playlist_path.c_str(), scene_count) > 0;
    run.ignored_lines = playlist_ignored_lines();

    if (!back_buffer_alloc()) return StartResult::fatal;
    set_fatal_cleanup(shutdown);
    // From here on, a display library that ends the program (Xlib, when the display goes
    // away while the window opens) still leaves the report and the recording asked for.
    if (!entry.exit_hook_registered) entry.exit_hook_registered = std::atexit(finish_at_exit) == 0;
    mark_main_thread();
    run.in_progress = true;
    // Before the display too: a display lost while the window opens has Xlib write to a
    // closed socket, and SIGPIPE must not end the program before the exit hook can.
    install_signal_handlers();
    if (options.recording) lay_down_empty_film();
    set_video_mode(video_mode_picture);
    read_hardware_palette(nullptr);
    frame_clock_start();
    set_retrace_callback(upload_pending_palette);
    install_quit_key();

    // A recording faster than real time cannot be listened to: its monitor would only run
    // dry between frames and count underruns that the file does not have.
    if (options.recording && (options.recorder_flags & recorder_flag_fast))
        audio_start_recording_without_device();
    else if (options.recording)
        audio_start_recording();
    else if (audio_start() == AudioStart::no_device)
        say_why_silent();
    set_pre_present_hook(audio_pump);

    const bool time_limited = options.recording && options.time_limit > 0;
    sequence_configure(
        {.playlist_loaded = playlist_loaded, .recording = options.recording, .time_limited = time_limited});
    if (options.recording) open_asked_recording();
    start_position(0);
    return StartResult::started;
}

PassResult demo_pass() {
    if (quit_requested()) return {PassStatus::finished};
    const uint32_t t = tick_counter();
    run_current_scene();
    seed_clock_first_pass_done();
    // The first pass builds what the scenes share (glyphs, the photograph, the sounds) and
    // starts the first scene: what the demo asks of the machine is measured from there on.
    RunState& run = entry.run;
    if (run.options.stats && !run.measuring) {
        frame_clock_measure_waits();
        run.frames_at_start = frames_presented();
        run.measuring = true;
    }
    if (entry.run.options.recording) {
        recorder_frame();
        return {PassStatus::again};
    }
    audio_pump();
    if (quit_requested()) return {PassStatus::finished};
    if (tick_counter() == t) return {PassStatus::wait_for_tick, t};
    return {PassStatus::again};
}

int demo_finish() {
    entry.run.in_progress = false;
    const unsigned long underruns = audio_underrun_count();
    ClockReport clock = frame_clock_report();
    clock.frames = frames_presented() - entry.run.frames_at_start;
    set_fatal_cleanup(nullptr);
    shutdown();
    const int code = run_exit_code(print_report(underruns, entry.run.options.stats ? &clock : nullptr));
    // Only now: until the report is out, a second quit signal is one more request to quit,
    // and a crash still gets its line.
    set_crash_hook(nullptr);
    remove_quit_key();
    return code;
}

int run_demo(int argc, const char* const* argv) {
    switch (demo_start(argc, argv)) {
    case StartResult::started: break;
    case StartResult::fatal: return 1;
    case StartResult::usage_shown: return 0;
    case StartResult::bad_options: return exit_code_bad_option;
    }
    for (;;) {
        const PassResult pass = demo_pass();
        if (pass.status == PassStatus::finished) break;
        if (pass.status == PassStatus::wait_for_tick) wait_next_tick(pass.tick);
    }
    const int code = demo_finish();
    // A signal such as SIGUSR1 ended the run: now that the file and the report are out, the
    // program ends by it, as it would have without us.
    reraise_caught_signal();
    return code;
}
