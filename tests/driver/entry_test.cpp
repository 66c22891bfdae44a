// The run's start-up as the options decide it, each run in a child process of its own (the
// run takes over the program's state): which runs open the sound device.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/entry.hpp"
#include "platform/device.hpp"
#include "platform/display.hpp"
#include "support/process.hpp"

namespace {

// A device that opens and then plays nothing; it only counts how often it was opened.
struct CountingOutput final : AudioOutput {
    std::vector<uint8_t> memory = std::vector<uint8_t>(8192 * 2, 0);
    int opens = 0;
    int open() override {
        ++opens;
        return 16;
    }
    void* ring() override { return memory.data(); }
    uint32_t play_offset_bytes() override { return 0; }
    uint32_t irq_count() override { return 0; }
    void close() override {}
};

struct StartedRun {
    int device_opens = -1;
    std::string report;
};

// Starts and at once finishes a run with `args` in `dir`, headless.
StartedRun start_and_finish(const std::string& dir, std::vector<const char*> args) {
    args.insert(args.begin(), "palimorevans");
    const std::string report_path = dir + "/report.txt";
    const pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0 || !std::freopen(report_path.c_str(), "w", stdout)) _exit(99);
        static CountingOutput output;
        clear_quit_request();
        device_install(&null_device());
        audio_output_install(&output);
        if (demo_start(static_cast<int>(args.size()), args.data()) != StartResult::started) _exit(98);
        demo_finish();
        std::fflush(stdout);
        _exit(output.opens);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return {};
    return {WEXITSTATUS(status), read_file(report_path)};
}

TEST(Entry, OnlyRunsThatCanBeHeardOpenTheSoundDevice) {
    const struct {
        std::vector<const char*> args;
        int device_opens;
    } cases[] = {
        {{}, 1},                          // live
        {{"/REC", "a.avi"}, 1},           // paced: the recording is heard while it is made
        {{"/REC", "a.avi", "/FAST"}, 0},  // faster than real time: nobody can listen
        {{"/fast", "/rec", "b.avi"}, 0},  // wherever /FAST stands
        {{"/FAST"}, 1},                   // /FAST alone records nothing and plays live
    };
    for (const auto& c : cases) {
        const std::string dir = make_temp_dir("pv_entry_");
        ASSERT_FALSE(dir.empty());
        const StartedRun run = start_and_finish(dir, c.args);
        std::string shown;
        for (const char* a : c.args) shown.append(a).append(" ");
        EXPECT_EQ(run.device_opens, c.device_opens) << shown;
        EXPECT_EQ(run.report.rfind("Trous de son (sous-alimentations) : 0\n", 0), 0u) << shown << run.report;
        std::filesystem::remove_all(dir);
    }
}

}  // namespace
