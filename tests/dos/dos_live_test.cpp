// DEMO.EXE live in DOSBox, watched as a viewer would: a window on a private Xvfb screen,
// the keys sent with xdotool (Escape ends the run, Ctrl+F5 takes a screenshot, Ctrl+F6
// starts and stops DOSBox's capture of the sound card's output). One run with a Sound
// Blaster 16 serves the clock, picture and sound checks; one without a card shows that the
// program then runs silent and draws the same film. Both are compared with the desktop's
// recording of the same playlist and seed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dosbox.hpp"
#include "support/process.hpp"
#include "support/recording_fixture.hpp"

namespace {

constexpr const char* xvfb_path = "/usr/bin/Xvfb";
constexpr const char* xdotool_path = "/usr/bin/xdotool";
constexpr const char* dosbox_path = "/usr/bin/dosbox";
constexpr const char* playlist = "0\r\n1\r\n";
constexpr const char* seed = "1";
constexpr double tick_rate = 70.0;
constexpr int sample_rate = 22050;  // the demo's, and DOSBox's [mixer] rate in dosbox_config
constexpr int frame_bytes = 320 * 200 * 3;
constexpr int desktop_seconds = 30;  // the recording covers every moment a live run shows

// Scene 0's countdown: a knock at ticks 84, 154, ... 434 of the scene and the beep at 504.
constexpr int knock_count = 7;
constexpr double knock_spacing = 70 / tick_rate;
constexpr double first_knock_after_sound = 84 / tick_rate;  // the loops start with the scene

double host_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void sleep_seconds(double s) {
    if (s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

bool executable(const char* path) { return access(path, X_OK) == 0; }

// A private X server. CTest runs these tests side by side, and servers started at the same
// moment with -displayfd can pick the same number; so each process tries numbers of its own,
// and a server that finds its number taken (its lock file exists) ends at once: the next
// number is tried.
struct XScreen {
    ChildProcess xvfb;
    std::string display;
};

bool start_screen(XScreen& screen, const std::string& dir) {
    const int first = 300 + static_cast<int>(getpid() % 600);
    for (int n = first; n < first + 40; ++n) {
        const std::string number = std::to_string(n);
        std::string display = ":";
        display += number;
        std::string socket = "/tmp/.X11-unix/X";
        socket += number;
        if (access(socket.c_str(), F_OK) == 0) continue;
        ChildProcess xvfb;
        if (!xvfb.start({xvfb_path, display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {}, dir,
                        dir + "/xvfb.out", dir + "/xvfb.err"))
            return false;
        bool up = false;
        for (const double until = host_seconds() + 10; host_seconds() < until && xvfb.running(); sleep_seconds(0.02)) {
            if (access(socket.c_str(), F_OK) == 0) {
                up = true;
                break;
            }
        }
        // Still running a moment after its socket appeared: the number is this server's.
        sleep_seconds(0.2);
        if (up && xvfb.running()) {
            screen.xvfb.pid = xvfb.pid;
            xvfb.pid = -1;
            screen.display = display;
            return true;
        }
    }
    return false;
}

std::string xdotool(const XScreen& screen, const std::string& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv{xdotool_path};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess child;
    if (!child.start(argv, {{"DISPLAY", screen.display}}, dir, dir + "/xdotool.out", dir + "/xdotool.err")) return "";
    child.wait(10);
    return read_file(dir + "/xdotool.out");
}

// Width and height from a PNG's IHDR chunk; 0 x 0 while the file is not complete.
std::pair<int, int> png_size(const std::string& path) {
    const std::string png = read_file(path);
    if (png.size() < 24 || png.compare(12, 4, "IHDR") != 0) return {0, 0};
    const auto be32 = [&](size_t at) {
        return static_cast<int>(static_cast<uint8_t>(png[at]) << 24 | static_cast<uint8_t>(png[at + 1]) << 16 |
                                static_cast<uint8_t>(png[at + 2]) << 8 | static_cast<uint8_t>(png[at + 3]));
    };
    return {be32(16), be32(20)};
}

std::string capture_name(const char* ext, int n) {
    char name[32];
    std::snprintf(name, sizeof name, "/demo_%03d.%s", n, ext);
    return name;
}

struct Shot {
    double tick = 0;  // the live tick it was taken at, from the host clock
    std::string png;
    int moment = 0;  // which of the run's moments it belongs to
};

// Screenshots taken at each moment, 60 ms apart. A frame drawn a tick late (a pass that took
// longer, as the scenes allow: frames are dropped, never the tick) shows its moving parts
// where no recorded frame has them; among a few frames in a row, one is drawn on time.
constexpr int shots_per_moment = 4;

struct LiveRun {
    std::string failure;  // why the run could not be watched; empty when it was
    DosBoxResult dos;
    std::string screen_after;  // SCRDUMP's look at the screen once the program had ended
    double clock_seconds = 0;  // host time from the clock's start to Escape
    std::vector<Shot> shots;
    std::string sound;  // the capture of the card's output, mono 16-bit at the demo's rate
};

struct LiveSettings {
    std::string sbtype;
    double seconds;                    // from the clock's start to Escape
    std::vector<double> shot_seconds;  // from the clock's start
};

// The live run. Host times: the batch writes D:\GO.TXT just before DEMO.EXE; from then the
// test takes a screenshot every 40 ms until one is 320x200, the mode DEMO.EXE sets just before
// it starts its clock. The clock's start is put halfway between that shot's key and the one
// before (still the text screen), so DEMO.EXE's own start-up (about 0.65 s in DOSBox: loading
// the program, entering protected mode, the memory) does not count as clock time. What still
// counts is the clock's calibration against the retrace before its first tick, a dozen retrace
// periods (about 0.15 s, 0.75 % of a 20 s run), so the measured rate can only come out a
// little low. Escape ends the count within a tick of the key.
LiveRun live_run(const LiveSettings& s) {
    LiveRun run;
    for (const char* tool : {xvfb_path, xdotool_path, dosbox_path})
        if (!executable(tool)) run.failure += std::string(tool) + " is missing; ";
    if (!run.failure.empty()) return run;
    const std::string dir = make_temp_dir("palimorevans-dos-live");
    const std::string captures = dir + "/CAPTURE";
    mkdir(captures.c_str(), 0755);
    XScreen screen;
    if (!start_screen(screen, dir)) {
        run.failure = "Xvfb did not start";
        return run;
    }
    const std::string scrdump = run_command("nasm -f bin '" PALIMOREVANS_SOURCE_DIR "/tests/dos/scrdump.asm' -o '" +
                                            dir + "/SCRDUMP.COM' 2>&1");
    if (read_file(dir + "/SCRDUMP.COM").empty()) {
        run.failure = "nasm could not build SCRDUMP.COM: " + scrdump;
        return run;
    }
    write_file(dir + "/PL.TXT", playlist);
    DosBoxSettings settings;
    settings.sbtype = s.sbtype;
    settings.extra_env = {{"DISPLAY", screen.display}, {"SDL_VIDEODRIVER", "x11"}};
    write_file(dir + "/DOSBOX.CNF", dosbox_config(settings, captures));
    write_file(dir + "/RUN.BAT",
               dosbox_batch(std::string("echo go> D:\\GO.TXT\r\nDEMO.EXE /PLAY D:\\PL.TXT /SEED ") + seed + " /STATS",
                            s.sbtype == "none" ? "" : "A220 I5 D1 H5 T6", "D:\\SCRDUMP.COM > D:\\SCREEN.TXT"));
    ChildProcess dosbox;
    if (!start_dosbox(dosbox, dir, settings)) {
        run.failure = "DOSBox did not start";
        return run;
    }
    double until = host_seconds() + 30;
    while (read_file(dir + "/GO.TXT").empty() && host_seconds() < until && dosbox.running()) sleep_seconds(0.005);
    // A loaded machine may map the window a little after the batch has begun.
    std::string window;
    for (const double deadline = host_seconds() + 30; window.empty() && host_seconds() < deadline;) {
        window = xdotool(screen, dir, {"search", "--name", "DOSBox"});
        if (window.empty()) sleep_seconds(0.1);
    }
    if (read_file(dir + "/GO.TXT").empty() || window.empty()) {
        run.failure = "DOSBox did not reach the batch file";
        return run;
    }
    const std::string id = window.substr(0, window.find('\n'));
    const auto key = [&](const char* keys) { xdotool(screen, dir, {"key", "--window", id, keys}); };
    // The shell is running the batch: the mapper takes keys now, and the sound starts later.
    key("ctrl+F6");

    int pngs = 0;
    double before = host_seconds();
    double clock_start = 0;
    for (until = before + 10; clock_start == 0 && host_seconds() < until;) {
        const double pressed = host_seconds();
        key("ctrl+F5");
        const std::string png = captures + capture_name("png", pngs);
        for (const double wait = host_seconds() + 1; png_size(png).first == 0 && host_seconds() < wait;)
            sleep_seconds(0.005);
        if (png_size(png).first == 0) break;
        ++pngs;
        if (png_size(png) == std::pair{320, 200}) clock_start = (before + pressed) / 2;
        before = pressed;
        sleep_seconds(0.04);
    }
    if (clock_start == 0) {
        run.failure = "the screen never turned to 320x200";
        return run;
    }
    for (size_t moment = 0; moment < s.shot_seconds.size(); ++moment) {
        for (int k = 0; k < shots_per_moment; ++k) {
            sleep_seconds(clock_start + s.shot_seconds[moment] + 0.06 * k - host_seconds());
            const double pressed = host_seconds();
            key("ctrl+F5");
            run.shots.push_back({(pressed - clock_start) * tick_rate, captures + capture_name("png", pngs++),
                                 static_cast<int>(moment)});
        }
    }
    sleep_seconds(clock_start + s.seconds - host_seconds());
    key("ctrl+F6");
    const double escape = host_seconds();
    key("Escape");
    run.clock_seconds = (escape + host_seconds()) / 2 - clock_start;
    // SIGKILL after the deadline: DOSBox spinning in a program that missed the key ignores TERM.
    run.dos.dosbox_status = dosbox.wait(30);
    read_dosbox_result(dir, run.dos);
    run.screen_after = without_cr(read_file(dir + "/SCREEN.TXT"));
    run.sound = run_command("ffmpeg -v error -i '" + captures + capture_name("wav", 0) + "' -f s16le -ac 1 -ar " +
                            std::to_string(sample_rate) + " - 2>/dev/null");
    return run;
}

// The number after `label` in the report ("Ticks : 1402"); -1 when the line is missing.
long report_number(const std::string& report, const std::string& label) {
    const size_t at = report.find("\n" + label);
    if (at == std::string::npos && report.rfind(label, 0) != 0) return -1;
    const size_t from = (at == std::string::npos ? 0 : at + 1) + label.size();
    return std::strtol(report.c_str() + from, nullptr, 10);
}

struct Desktop {
    std::string failure;
    std::string avi;
    std::vector<int16_t> sound;
};

// The desktop's recording of the same playlist and seed, made once for all the tests.
const Desktop& desktop() {
    static const Desktop d = [] {
        Desktop r;
        const std::string dir = make_temp_dir("palimorevans-dos-live-desk");
        write_file(dir + "/PL.TXT", playlist);
        const ProgramRun desk = run_program(
            dir,
            {"/REC", "DESK.AVI", "/FAST", "/SEED", seed, "/TIME", std::to_string(desktop_seconds), "/PLAY", "PL.TXT"},
            300);
        if (desk.exit_code != 0) r.failure = "the desktop's recording failed: " + desk.out;
        r.avi = dir + "/DESK.AVI";
        const std::string pcm = decoded_audio(r.avi);
        r.sound.resize(pcm.size() / 2);
        std::copy_n(pcm.data(), r.sound.size() * 2, reinterpret_cast<char*>(r.sound.data()));
        return r;
    }();
    return d;
}

const LiveRun& card_run() {
    static const LiveRun run = live_run({"sb16", 20, {3, 9, 15}});
    return run;
}

const LiveRun& silent_run() {
    static const LiveRun run = live_run({"none", 6, {3}});
    return run;
}

std::string rgb24_of(const std::string& png) {
    return run_command("ffmpeg -v error -i '" + png + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
}

struct Match {
    long frame = -1;      // the desktop frame with the most pixels in common
    long differing = -1;  // pixels of the screenshot that differ from it
};

// Each screenshot against the desktop's frames from 3 s before its tick to half a second
// after: the live film is behind its tick by the scenes' set-up, which the recording does in
// no time. DOSBox 0.74 widens the DAC's 6-bit levels as the desktop does ((c << 2) | (c >> 4):
// level 16 comes out as 65 in both), so the 8-bit pixels compare as they are.
std::vector<Match> best_frames(const std::string& avi, const std::vector<Shot>& shots) {
    std::vector<std::string> pictures;
    for (const Shot& shot : shots) pictures.push_back(rgb24_of(shot.png));
    std::vector<Match> best(shots.size());
    for_each_decoded_frame(avi, "rgb24", [&](long n, const std::vector<uint8_t>& frame) {
        for (size_t k = 0; k < shots.size(); ++k) {
            if (pictures[k].size() != frame.size() || n < shots[k].tick - 3 * tick_rate ||
                n > shots[k].tick + tick_rate / 2)
                continue;
            long differing = 0;
            for (int i = 0; i < frame_bytes; i += 3)
                if (std::memcmp(frame.data() + i, pictures[k].data() + i, 3) != 0) ++differing;
            if (best[k].differing < 0 || differing < best[k].differing) best[k] = {n, differing};
        }
    });
    return best;
}

void expect_pictures_match(const LiveRun& run) {
    const Desktop& d = desktop();
    ASSERT_EQ(d.failure, "");
    const std::vector<Match> best = best_frames(d.avi, run.shots);
    std::vector<size_t> best_of_moment;
    for (size_t k = 0; k < best.size(); ++k) {
        std::printf("screenshot at tick %.0f: closest desktop frame %ld, %ld pixels differ\n", run.shots[k].tick,
                    best[k].frame, best[k].differing);
        const size_t moment = static_cast<size_t>(run.shots[k].moment);
        if (moment >= best_of_moment.size()) best_of_moment.push_back(k);
        if (best[k].differing >= 0 && best[k].differing < best[best_of_moment[moment]].differing)
            best_of_moment[moment] = k;
    }
    for (const size_t k : best_of_moment) {
        EXPECT_EQ(best[k].differing, 0) << "no screenshot near tick " << run.shots[k].tick
                                        << " is a desktop frame; the closest, " << run.shots[k].png << ", to frame "
                                        << best[k].frame;
    }
}

std::vector<int16_t> samples_of(const std::string& pcm) {
    std::vector<int16_t> x(pcm.size() / 2);
    std::copy_n(pcm.data(), x.size() * 2, reinterpret_cast<char*>(x.data()));
    return x;
}

long first_sound(const std::vector<int16_t>& x) {
    for (size_t i = 0; i < x.size(); ++i)
        if (std::abs(x[i]) > 64) return static_cast<long>(i);
    return -1;
}

// The envelope: RMS over 40 ms, one value every 5 ms. The projector's loop clicks 25 times a
// second; a 40 ms window holds one click, so the loop gives a flat envelope and a knock a step.
constexpr int envelope_window = sample_rate / 25;
constexpr int envelope_hop = sample_rate / 200;

std::vector<double> envelope(const std::vector<int16_t>& x) {
    std::vector<double> e;
    for (size_t at = 0; at + envelope_window <= x.size(); at += envelope_hop) {
        double sum = 0;
        for (int i = 0; i < envelope_window; ++i) sum += static_cast<double>(x[at + i]) * x[at + i];
        e.push_back(std::sqrt(sum / envelope_window));
    }
    return e;
}

// The onset in [from, to) seconds: where the envelope rises most over one window length.
double onset(const std::vector<double>& e, double from, double to) {
    constexpr int lag = envelope_window / envelope_hop;
    double best_rise = -1, best = -1;
    for (long i = std::max<long>(lag, std::lround(from * 200)); i < std::lround(to * 200) && i < std::ssize(e); ++i) {
        if (e[i] - e[i - lag] > best_rise) {
            best_rise = e[i] - e[i - lag];
            best = static_cast<double>(i) / 200;
        }
    }
    return best;
}

// The knocks and the beep, in seconds of the stream, each searched for near where it should be.
std::vector<double> knocks(const std::vector<int16_t>& x, double first_expected) {
    const std::vector<double> e = envelope(x);
    std::vector<double> at{onset(e, first_expected - 0.25, first_expected + 0.25)};
    for (int k = 1; k < knock_count; ++k)
        at.push_back(onset(e, at[0] + k * knock_spacing - 0.15, at[0] + k * knock_spacing + 0.15));
    return at;
}

double rms_db(const std::vector<int16_t>& x, double from, double seconds) {
    const long a = std::lround(from * sample_rate), n = std::lround(seconds * sample_rate);
    double sum = 0;
    for (long i = a; i < a + n && i < std::ssize(x); ++i) sum += static_cast<double>(x[i]) * x[i];
    return 10 * std::log10(sum / static_cast<double>(n) + 1e-9);
}

// The longest run of exact zeros from `from` on, in seconds.
double longest_silence(const std::vector<int16_t>& x, long from) {
    long longest = 0, current = 0;
    for (size_t i = static_cast<size_t>(std::max(from, 0L)); i < x.size(); ++i) {
        current = x[i] == 0 ? current + 1 : 0;
        longest = std::max(longest, current);
    }
    return static_cast<double>(longest) / sample_rate;
}

TEST(DosLive, TheClockFollowsTheRetraceAndEscapeEndsTheRunInTextMode) {
    const LiveRun& run = card_run();
    ASSERT_EQ(run.failure, "");
    EXPECT_EQ(run.dos.exit_code, 0) << "DOSBox " << run.dos.dosbox_status << ", output:\n" << run.dos.output;
    const std::string report = without_cr(run.dos.output);
    EXPECT_EQ(report_number(report, "Trous de son (sous-alimentations) : "), 0) << report;
    EXPECT_NE(report.find("Horloge : calee sur le balayage ("), std::string::npos) << report;
    const long ticks = report_number(report, "Ticks : ");
    const double rate = static_cast<double>(ticks) / run.clock_seconds;
    std::printf("%ld ticks in %.3f s of host time: %.2f ticks/s, %+.2f %%\n", ticks, run.clock_seconds, rate,
                (rate / tick_rate - 1) * 100);
    EXPECT_NEAR(rate, tick_rate, tick_rate * 0.02) << report;
    EXPECT_EQ(run.screen_after.substr(0, 8), "mode 03\n") << run.screen_after;
}

TEST(DosLive, ScreenshotsAreTheDesktopsFrames) {
    const LiveRun& run = card_run();
    ASSERT_EQ(run.failure, "");
    ASSERT_EQ(run.shots.size(), 3u * shots_per_moment);
    expect_pictures_match(run);
}

TEST(DosLive, TheCardPlaysTheDesktopsSound) {
    const LiveRun& run = card_run();
    ASSERT_EQ(run.failure, "");
    const Desktop& d = desktop();
    ASSERT_EQ(d.failure, "");
    const std::vector<int16_t> live = samples_of(run.sound);
    const long live_start = first_sound(live), desk_start = first_sound(d.sound);
    ASSERT_GE(live_start, 0) << "the capture is silent (" << live.size() << " samples)";
    ASSERT_GE(desk_start, 0);
    const std::vector<double> a = knocks(live, double(live_start) / sample_rate + first_knock_after_sound);
    const std::vector<double> b = knocks(d.sound, double(desk_start) / sample_rate + first_knock_after_sound);
    for (int k = 1; k < knock_count; ++k) {
        const double offset = (a[k] - a[0]) - (b[k] - b[0]);
        std::printf("knock %d: %.3f s after the first live, %.3f s on the desktop, %+.1f ms\n", k, a[k] - a[0],
                    b[k] - b[0], offset * 1000);
        // Within 20 ms, as read on the envelope's 5 ms grid (a reading of 20 ms is within).
        EXPECT_LE(std::abs(offset), 0.020 + 1e-6) << "knock " << k;
    }
    // Scene 0 from its first knock to its black frames: the same sounds at the same moments.
    const double span = 6 * knock_spacing;
    const double live_db = rms_db(live, a[0], span), desk_db = rms_db(d.sound, b[0], span);
    std::printf("level over %.1f s: %.2f dB live, %.2f dB on the desktop\n", span, live_db, desk_db);
    EXPECT_NEAR(live_db, desk_db, 1.0);
    // The desktop's recording has no run of digital silence longer than 10 ms once the
    // scene's loops start, so none may appear live either.
    const double gap = longest_silence(live, live_start);
    std::printf("longest digital silence after the first sound: %.1f ms\n", gap * 1000);
    EXPECT_LE(gap, 0.050);
}

TEST(DosLive, WithoutACardTheRunIsSilentWithTheSamePictures) {
    const LiveRun& run = silent_run();
    ASSERT_EQ(run.failure, "");
    EXPECT_EQ(run.dos.exit_code, 0) << "DOSBox " << run.dos.dosbox_status << ", output:\n" << run.dos.output;
    const std::string report = without_cr(run.dos.output);
    EXPECT_EQ(report_number(report, "Trous de son (sous-alimentations) : "), 0) << report;
    const std::vector<int16_t> sound = samples_of(run.sound);
    EXPECT_GT(sound.size(), static_cast<size_t>(sample_rate)) << "no capture";
    EXPECT_EQ(std::count_if(sound.begin(), sound.end(), [](int16_t v) { return v != 0; }), 0) << "sound without a card";
    expect_pictures_match(run);
}

}  // namespace
