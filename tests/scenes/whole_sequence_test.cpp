// LONG (a minute or more): the whole sequence recorded by the built program, headless and
// without pacing, must have one frame per tick of every scene of the table plus each
// scene's black start frame, and ffmpeg must decode it without a word.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "platform/frame_clock.hpp"
#include "scenes/scene_table.hpp"
#include "support/process.hpp"

namespace {

// Standard output of a shell command, and its exit status.
std::string command_output(const std::string& command, int& status) {
    std::string out;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    status = pclose(pipe);
    return out;
}

TEST(WholeSequence, LongRecordingHasEveryFrameAndDecodesCleanly) {
    const std::string dir = make_temp_dir("pv_sequence_");
    ASSERT_FALSE(dir.empty());
    const std::map<std::string, std::string> env = {
        {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}};
    // The sound files are found beside the program.
    ChildProcess child;
    ASSERT_TRUE(child.start({PALIMOREVANS_BINARY, "/REC", "all.avi", "/FAST", "/SEED", "1"}, env, dir, dir + "/out",
                            dir + "/err"));
    ASSERT_EQ(child.wait(840), 0) << read_file(dir + "/err");
    const std::string report = read_file(dir + "/out");
    // As the report writes it: the length in seconds with two decimals, truncated.
    constexpr uint32_t frames = demo_recorded_frames();
    char length[64];
    std::snprintf(length, sizeof length, "%u images, %u,%02u s\n", frames, frames / ticks_per_second,
                  frames % ticks_per_second * 100 / ticks_per_second);
    EXPECT_NE(report.find(std::string("Enregistrement all.avi : termine\n") + length), std::string::npos) << report;

    int status = 0;
    const std::string avi = dir + "/all.avi";
    EXPECT_EQ(command_output("ffmpeg -v error -i " + avi + " -f null - 2>&1", status), "");
    EXPECT_EQ(status, 0);
    const std::string counted = command_output(
        "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 " + avi,
        status);
    EXPECT_EQ(counted, std::to_string(frames) + "\n");
    std::remove(avi.c_str());
    std::remove((dir + "/out").c_str());
    std::remove((dir + "/err").c_str());
    std::remove(dir.c_str());
}

}  // namespace
