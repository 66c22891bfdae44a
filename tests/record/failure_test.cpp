// A recording survives what can go wrong around it, and says so. The program is run as a
// user would meet each failure: the disk fills (a file-size limit), the terminal closes
// (SIGHUP), another signal or a crash arrives, the display goes away (Xlib calls exit), or
// the film goes to standard output. Every case must leave a file that ffmpeg decodes
// without a word, holding exactly the frames the program reported.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/entry.hpp"
#include "platform/device.hpp"
#include "platform/display.hpp"
#include "platform/signals.hpp"
#include "record/format.hpp"
#include "record/recording.hpp"
#include "record_support.hpp"
#include "support/fake_device.hpp"
#include "support/process.hpp"

namespace {

const std::string binary = PALIMOREVANS_BINARY;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Waits until the film being recorded passes film_bytes_before_signal; false when the
// program ended first (or took a minute).
constexpr off_t film_bytes_before_signal = 256 * 1024;
bool wait_for_growth(ChildProcess& child, const std::string& film) {
    for (int i = 0; i < 6000; ++i) {
        struct stat st;
        if (stat(film.c_str(), &st) == 0 && st.st_size > film_bytes_before_signal) return true;
        if (!child.running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Where each frame of a film ends (after its sound chunk), read from the file.
std::vector<uint32_t> film_frame_ends(const std::string& path) {
    const std::string text = read_file(path);
    const std::vector<uint8_t> b(text.begin(), text.end());
    std::vector<uint32_t> ends;
    for (uint32_t at = avi_header_bytes; at + 8 <= b.size();) {
        const std::string code(text, at, 4);
        if (code != avi_video_chunk && code != avi_audio_chunk) break;
        const uint32_t size = le32(b, at + 4);
        at += 8 + size + (size & 1);
        if (code == avi_audio_chunk) ends.push_back(at);
    }
    return ends;
}

// The first processor this process may run on, as taskset names it.
std::string first_usable_processor() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &mask)) return std::to_string(cpu);
    return "0";
}

class RecordingFailure : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = make_temp_dir("pv_fail_");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { run_command("rm -rf " + dir); }
};

// ---- The program, failing as a user meets it ------------------------------------------------

enum class Ending {
    exit_0,      // the run ended normally
    exit_1,      // the recording failed, and the report says so
    the_signal,  // the program died of the signal it was sent, after finishing the file
};

TEST_F(RecordingFailure, EveryFailureLeavesAPlayableFileWithTheReportedFrames) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        rlim_t file_size_limit;  // 0: none
        int signal;              // sent once the film has grown past film_bytes_before_signal (0: none)
        bool stdout_is_the_film;
        Ending ending;
        const char* status;  // the report's status, or nullptr for the crash line
        // With a file-size limit: the run on one processor only (one encoder and the writer
        // thread beside the recording thread; otherwise on every processor).
        bool one_processor = false;
    } cases[] = {
        // SIGXFSZ is ignored, so the limit makes writes fail like a full disk. The writer
        // thread meets the failure a few frames after the recording queued them: the file must
        // still end at the last frame that fitted whole, as a writer on the recording thread
        // leaves it.
        {"the disk fills",
         {"/REC", "film.avi", "/FAST", "/TIME", "20", "/SEED", "1"},
         3u << 20,
         0,
         false,
         Ending::exit_1,
         "erreur d'ecriture (disque plein ?)"},
        {"the disk fills inside a block of the writer, after header patches",
         {"/REC", "film.avi", "/FAST", "/TIME", "20", "/SEED", "1"},
         (11u << 20) + 123457,
         0,
         false,
         Ending::exit_1,
         "erreur d'ecriture (disque plein ?)"},
        {"the disk fills on one processor",
         {"/REC", "film.avi", "/FAST", "/TIME", "20", "/SEED", "1"},
         (5u << 20) + 777,
         0,
         false,
         Ending::exit_1,
         "erreur d'ecriture (disque plein ?)",
         true},
        {"the terminal closes", {"/REC", "film.avi", "/FAST"}, 0, SIGHUP, false, Ending::exit_0, "termine"},
        {"SIGQUIT", {"/REC", "film.avi", "/FAST"}, 0, SIGQUIT, false, Ending::exit_0, "termine"},
        {"SIGUSR1", {"/REC", "film.avi", "/FAST"}, 0, SIGUSR1, false, Ending::the_signal, "termine"},
        {"SIGALRM", {"/REC", "film.avi", "/FAST"}, 0, SIGALRM, false, Ending::the_signal, "termine"},
        {"a crash signal", {"/REC", "film.avi", "/FAST"}, 0, SIGSEGV, false, Ending::the_signal, nullptr},
        {"SIGBUS", {"/REC", "film.avi", "/FAST"}, 0, SIGBUS, false, Ending::the_signal, nullptr},
        // The report goes to stderr, not over the film.
        {"the film goes to standard output",
         {"/REC", "/dev/stdout", "/FAST", "/TIME", "2", "/SEED", "1"},
         0,
         0,
         true,
         Ending::exit_0,
         "termine"},
        // 61356676 s x 70 wraps to 24 frames in 32 bits; clamped, the limit is never met here.
        {"a /TIME beyond any recording",
         {"/REC", "film.avi", "/FAST", "/TIME", "61356676"},
         0,
         SIGINT,
         false,
         Ending::exit_0,
         "termine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string film = dir + "/film.avi";
        const std::string out = c.stdout_is_the_film ? film : dir + "/out.txt";
        std::remove(film.c_str());
        std::vector<std::string> argv{binary};
        if (c.one_processor) argv = {"/usr/bin/taskset", "-c", first_usable_processor(), binary};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // The same film without the limit, to know where its frames end.
        std::vector<uint32_t> whole_film_ends;
        if (c.file_size_limit) {
            std::vector<std::string> whole{binary};
            whole.insert(whole.end(), c.args.begin(), c.args.end());
            ChildProcess uncut;
            ASSERT_TRUE(uncut.start(whole, headless_env(), dir, dir + "/out.txt", dir + "/err.txt"));
            ASSERT_EQ(uncut.wait(120), 0);
            whole_film_ends = film_frame_ends(film);
            std::remove(film.c_str());
        }
        ChildProcess child;
        if (c.file_size_limit) child.limits.push_back({RLIMIT_FSIZE, c.file_size_limit});
        ASSERT_TRUE(child.start(argv, headless_env(), dir, out, dir + "/err.txt"));
        if (c.signal) {
            ASSERT_TRUE(wait_for_growth(child, film)) << "still recording when the signal comes";
            child.signal(c.signal);
        }
        const int code = child.wait(120);
        const std::string err = read_file(dir + "/err.txt");
        const std::string report = c.stdout_is_the_film ? err : read_file(out);
        switch (c.ending) {
        case Ending::exit_0: EXPECT_EQ(code, 0) << err; break;
        case Ending::exit_1: EXPECT_EQ(code, 1) << err; break;
        case Ending::the_signal:
            // Under the address sanitizer a crash signal ends in its report and exit code.
            EXPECT_TRUE(child.signal_number() == c.signal || (c.status == nullptr && code > 0))
                << "code " << code << ", signal " << child.signal_number() << "\n"
                << err;
            break;
        }
        const std::string shown = c.stdout_is_the_film ? "/dev/stdout" : "film.avi";
        const long frames = c.status ? reported_frames(report, shown, c.status) : crash_line_frames(err, shown);
        EXPECT_GT(frames, 0) << report << err;
        EXPECT_EQ(ffmpeg_video_frames(film), frames) << "the file holds what the report says";
        if (c.file_size_limit) {
            struct stat st;
            ASSERT_EQ(stat(film.c_str(), &st), 0);
            EXPECT_LE(static_cast<rlim_t>(st.st_size), c.file_size_limit);
            const auto fitted = std::count_if(whole_film_ends.begin(), whole_film_ends.end(),
                                              [&](uint32_t end) { return end <= c.file_size_limit; });
            EXPECT_EQ(frames, fitted) << "every frame that fitted whole, and none after";
            EXPECT_LT(static_cast<size_t>(fitted), whole_film_ends.size()) << "the limit cut the film";
        }
    }
}

// Signals that keep coming while the run shuts down: each one after the first is only one
// more request to end the run, so the report still comes out and the exit code stays the
// run's. The storm is bounded (a program that ignored it would not hang the test) and starts
// once the run is well under way.
TEST_F(RecordingFailure, ASignalStormDuringShutdownStillEndsInTheReport) {
    constexpr int storm_signals = 2500;
    constexpr auto storm_gap = std::chrono::milliseconds(2);
    const struct {
        const char* name;
        std::vector<std::string> args;
        int signal;
    } cases[] = {
        {"SIGINT while recording", {"/REC", "film.avi", "/FAST"}, SIGINT},
        {"SIGTERM while recording", {"/REC", "film.avi"}, SIGTERM},
        {"SIGINT on a live run", {}, SIGINT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string film = dir + "/film.avi";
        std::remove(film.c_str());
        std::vector<std::string> argv{binary};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ChildProcess child;
        ASSERT_TRUE(child.start(argv, headless_env(), dir, dir + "/out.txt", dir + "/err.txt"));
        const bool recording = !c.args.empty();
        if (recording)
            ASSERT_TRUE(wait_for_growth(child, film)) << "still recording when the storm comes";
        else
            std::this_thread::sleep_for(std::chrono::seconds(2));
        int sent = 0;
        for (; sent < storm_signals && child.running(); ++sent) {
            child.signal(c.signal);
            std::this_thread::sleep_for(storm_gap);
        }
        const int code = child.wait(60);
        const std::string err = read_file(dir + "/err.txt");
        const std::string report = read_file(dir + "/out.txt");
        EXPECT_LT(sent, storm_signals) << "the run ended";
        EXPECT_EQ(code, 0) << "signal " << child.signal_number() << "\n" << err;
        EXPECT_TRUE(contains(report, "Trous de son (sous-alimentations) : ")) << report << err;
        if (recording) {
            const long frames = reported_frames(report, "film.avi", "termine");
            EXPECT_GT(frames, 0) << report << err;
            EXPECT_EQ(ffmpeg_video_frames(film), frames) << "the file holds what the report says";
        }
    }
}

// The header's frame count and whether it claims an index that the file then holds.
struct AviHeaderFacts {
    long total_frames = -1;
    bool index_as_claimed = false;
};
AviHeaderFacts avi_header_facts(const std::string& path) {
    const std::string bytes = read_file(path);
    AviHeaderFacts facts;
    // RIFF, LIST hdrl and the avih chunk's head come before its fields.
    constexpr size_t main_header = 32;
    if (bytes.size() < main_header + 20) return facts;
    const std::vector<uint8_t> b(bytes.begin(), bytes.end());
    constexpr uint32_t has_index = 0x10;
    const bool claims_index = (le32(b, main_header + 12) & has_index) != 0;
    facts.total_frames = le32(b, main_header + 16);
    facts.index_as_claimed = claims_index == (bytes.find("idx1") != std::string::npos);
    return facts;
}

// A crash while the run shuts down after a quit signal: at every moment of the shutdown
// the file is finished, and either the crash line or the report says how many frames it
// holds. Later delays may miss the shutdown; they must then find the report.
TEST_F(RecordingFailure, ACrashWhileTheRecordingClosesStillFinishesIt) {
    for (const int delay_us : {0, 1000, 3000, 10000, 30000}) {
        SCOPED_TRACE("SIGSEGV " + std::to_string(delay_us) + " us after SIGINT");
        const std::string film = dir + "/film.avi";
        std::remove(film.c_str());
        ChildProcess child;
        // Under the address sanitizer its own SIGSEGV handler would take the signal, and it
        // may wait for a lock that the interrupted shutdown holds: the program's is tested.
        std::map<std::string, std::string> env = headless_env();
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        env["ASAN_OPTIONS"] = std::string(sanitizer ? sanitizer : "") + ":handle_segv=0";
        ASSERT_TRUE(child.start({binary, "/REC", "film.avi", "/FAST"}, env, dir, dir + "/out.txt", dir + "/err.txt"));
        ASSERT_TRUE(wait_for_growth(child, film)) << "still recording when the signals come";
        child.signal(SIGINT);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
        child.signal(SIGSEGV);
        const int code = child.wait(60);
        const std::string err = read_file(dir + "/err.txt");
        const std::string report = read_file(dir + "/out.txt");
        const long said_in_crash = crash_line_frames(err, "film.avi");
        const long reported = reported_frames(report, "film.avi", "termine");
        if (said_in_crash >= 0)
            EXPECT_TRUE(child.signal_number() == SIGSEGV || code > 0) << "code " << code;
        else
            EXPECT_GT(reported, 0) << "the crash line or the report\n" << report << err;
        const long frames = said_in_crash >= 0 ? said_in_crash : reported;
        EXPECT_GT(frames, 0);
        EXPECT_EQ(ffmpeg_video_frames(film), frames) << "the file holds what was said";
        const AviHeaderFacts header = avi_header_facts(film);
        EXPECT_EQ(header.total_frames, frames) << "the header counts them";
        EXPECT_TRUE(header.index_as_claimed);
    }
}

// Started without standard error (or output), the program must not take their numbers
// for its files: what it writes to standard error, the crash line among it, would land
// in the film.
TEST_F(RecordingFailure, ClosedStandardDescriptorsAreNeverTheFilm) {
    const struct {
        const char* name;
        std::vector<int> closed;
        std::vector<std::string> args;
        int signal;   // sent once the film has grown (0: none)
        long frames;  // the frames the film must hold, -1: any number above 0
    } cases[] = {
        {"standard error closed, then a crash", {2}, {"/REC", "film.avi", "/FAST"}, SIGSEGV, -1},
        {"all three closed", {0, 1, 2}, {"/REC", "film.avi", "/FAST", "/TIME", "2", "/SEED", "1"}, 0, 140},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string film = dir + "/film.avi";
        std::remove(film.c_str());
        std::vector<std::string> argv{binary};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ChildProcess child;
        child.closed = c.closed;
        ASSERT_TRUE(child.start(argv, headless_env(), dir, dir + "/out.txt", dir + "/err.txt"));
        if (c.signal) {
            ASSERT_TRUE(wait_for_growth(child, film)) << "still recording when the signal comes";
            child.signal(c.signal);
        }
        const int code = child.wait(120);
        if (c.signal)
            EXPECT_TRUE(child.signal_number() == c.signal || code > 0) << "code " << code;
        else
            EXPECT_EQ(code, 0);
        const long frames = ffmpeg_video_frames(film);
        if (c.frames < 0)
            EXPECT_GT(frames, 0) << "ffmpeg decodes the film without a word";
        else
            EXPECT_EQ(frames, c.frames);
    }
}

TEST_F(RecordingFailure, OutputThatCannotSeekIsRefusedWithTheReason) {
    // Standard output is a pipe: nothing goes into it, and the report goes to stderr with
    // one line on what is wrong.
    const std::string pipe_path = dir + "/pipe";
    ASSERT_EQ(mkfifo(pipe_path.c_str(), 0600), 0);
    const int reader = open(pipe_path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ChildProcess child;
    ASSERT_TRUE(
        child.start({binary, "/REC", "/dev/stdout", "/FAST"}, headless_env(), dir, pipe_path, dir + "/err.txt"));
    EXPECT_EQ(child.wait(60), 1);
    char byte = 0;
    EXPECT_LE(read(reader, &byte, 1), 0) << "nothing was written into the pipe";
    close(reader);
    const std::string err = read_file(dir + "/err.txt");
    EXPECT_TRUE(contains(err,
                         "PALIMOREVANS: /dev/stdout ne permet pas de revenir en arriere : enregistrez dans un "
                         "fichier\n"))
        << err;
    EXPECT_TRUE(contains(err, "Enregistrement /dev/stdout : erreur d'ecriture (disque plein ?)\n0 images, 0,00 s\n"))
        << err;
}

TEST_F(RecordingFailure, BadSeedRecordsNothing) {
    for (const char* seed : {"-3", "abc"}) {
        ChildProcess child;
        ASSERT_TRUE(child.start({binary, "/REC", "film.avi", "/FAST", "/SEED", seed}, headless_env(), dir,
                                dir + "/out.txt", dir + "/err.txt"));
        EXPECT_EQ(child.wait(30), 2) << seed;
        EXPECT_EQ(read_file(dir + "/err.txt"),
                  std::string("PALIMOREVANS: /SEED attend un nombre entier de 0 a 4294967295, pas \"") + seed + "\"\n");
        EXPECT_EQ(read_file(dir + "/out.txt"), "");
        EXPECT_NE(access((dir + "/film.avi").c_str(), F_OK), 0) << "nothing is recorded";
    }
}

TEST_F(RecordingFailure, SoundFilesThatCannotBeLoadedAreNamedOnce) {
    // A copy of the program with no "audios" folder beside it or in the working directory.
    ASSERT_EQ(mkdir((dir + "/bin").c_str(), 0755), 0);
    const std::string copy = dir + "/bin/palimorevans";
    int status = 0;
    run_command("cp '" + binary + "' '" + copy + "'", &status);
    ASSERT_EQ(status, 0);
    ChildProcess child;
    ASSERT_TRUE(child.start({copy, "/REC", "film.avi", "/FAST", "/TIME", "1"}, headless_env(), dir, dir + "/out.txt",
                            dir + "/err.txt"));
    EXPECT_EQ(child.wait(60), 0);
    const std::string err = read_file(dir + "/err.txt");
    const std::string line = "PALIMOREVANS: 17 fichier(s) son sur 17 impossible(s) a charger (cherches dans " + dir +
                             "/audios puis " + dir + "/bin/audios puis " + dir + "/share/palimorevans/audios)\n";
    EXPECT_TRUE(contains(err, line)) << err;
    EXPECT_EQ(err.find("fichier(s) son"), err.rfind("fichier(s) son")) << "one line";
    EXPECT_TRUE(contains(read_file(dir + "/out.txt"), "Enregistrement film.avi : termine\n70 images, 1,00 s\n"))
        << "the report itself is unchanged";
}

// ---- Inside the program -----------------------------------------------------------------

int crash_report_fd = -1;

// What the program's crash hook does, and the frame count handed to the test.
void crash_hook(int) {
    const unsigned long frames = recorder_finish_in_crash();
    if (write(crash_report_fd, &frames, sizeof frames) < 0) return;
}

TEST_F(RecordingFailure, CrashFinishesTheFileWithPlainSystemCalls) {
    const struct {
        const char* name;
        void (*crash)();
    } cases[] = {
        // A page that exists but cannot be written: a real fault, not one a sanitizer sees coming.
        {"a fault",
         [] {
             void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             if (page != MAP_FAILED) *static_cast<volatile int*>(page) = 1;
         }},
        {"abort", [] { std::abort(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const std::string film = dir + "/crash.avi";
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            crash_report_fd = fds[1];
            FakeDeviceScope scope;
            if (!back_buffer_alloc() || recorder_open(film.c_str(), 1) != RecorderStatus::ok) _exit(99);
            install_quit_key();
            set_crash_hook(crash_hook);
            for (int k = 0; k < 333; ++k) {
                for (int i = 0; i < screen_bytes; i += 7) back_buffer()[i] = static_cast<uint8_t>(i * k);
                recorder_capture();
                recorder_frame();
            }
            c.crash();
            _exit(98);
        }
        close(fds[1]);
        unsigned long frames = 0;
        const bool told = read(fds[0], &frames, sizeof frames) == sizeof frames;
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) < 98))
            << "the program still dies of it";
        ASSERT_TRUE(told) << "the crash hook ran";
        // Whatever the stream still buffered, or the encoders still held, is lost; the stream
        // is flushed at every header patch, so every frame up to the last one is in the file.
        EXPECT_GE(frames, 333u - 333u % avi_progress_patch_frames);
        EXPECT_LE(frames, 333u);
        EXPECT_EQ(ffmpeg_video_frames(film), static_cast<long>(frames));
    }
}

// A display that goes away the way an X display does: its library calls exit(1) from inside
// a call of ours, while the window opens or after some frames.
struct VanishingDisplay : FakeDevice {
    int frames_left = 0;  // 0: while the window opens
    bool open_picture(const DeviceOptions& options) override {
        if (frames_left == 0) std::exit(1);
        return FakeDevice::open_picture(options);
    }
    void show_frame(const uint8_t* pixels) override {
        FakeDevice::show_frame(pixels);
        if (--frames_left == 0) std::exit(1);
    }
};

TEST_F(RecordingFailure, DisplayThatCallsExitStillGetsTheRecordingFinishedAndReported) {
    const struct {
        const char* name;
        int frames_left;
    } cases[] = {
        {"while the window opens", 0},
        {"after 40 frames", 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove((dir + "/lost.avi").c_str());
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            if (chdir(dir.c_str()) != 0 || !std::freopen("report.txt", "w", stdout)) _exit(99);
            clear_quit_request();
            static VanishingDisplay display;
            display.frames_left = c.frames_left;
            device_install(&display);
            const char* argv[] = {"palimorevans", "/REC", "lost.avi", "/FAST", "/SEED", "1"};
            run_demo(6, argv);
            _exit(98);  // never reached: the display ends the program first
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1) << "the exit code stays the display's";
        const std::string report = read_file(dir + "/report.txt");
        const long frames = reported_frames(report, "lost.avi", "termine");
        if (c.frames_left == 0)
            EXPECT_EQ(frames, 0) << report;
        else
            EXPECT_GT(frames, 0) << report;
        if (frames > 0) {
            EXPECT_EQ(ffmpeg_video_frames(dir + "/lost.avi"), frames);
        }
        EXPECT_EQ(ffprobe_video_frames(dir + "/lost.avi"), frames);
        EXPECT_EQ(avi_header_facts(dir + "/lost.avi").total_frames, frames);
    }
}

}  // namespace
