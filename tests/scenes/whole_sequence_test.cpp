// LONG (a minute or more): the whole sequence recorded by the built program, headless and
// without pacing, must have one frame per tick of every scene of the table plus each
// scene's black start frame, and ffmpeg must decode it without a word.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "platform/frame_clock.hpp"
#include "scenes/scene_table.hpp"
#include "support/process.hpp"
#include "support/recording_fixture.hpp"

namespace {

TEST(WholeSequence, LongRecordingHasEveryFrameAndDecodesCleanly) {
    const std::string dir = make_temp_dir("pv_sequence_");
    ASSERT_FALSE(dir.empty());
    // The sound files are found beside the program.
    const ProgramRun run = run_program(dir, {"/REC", "all.avi", "/FAST", "/SEED", "1"}, 840);
    ASSERT_EQ(run.exit_code, 0) << read_file(dir + "/stderr.txt");
    // As the report writes it: the length in seconds with two decimals, truncated.
    constexpr uint32_t frames = demo_recorded_frames();
    char length[64];
    std::snprintf(length, sizeof length, "%u images, %u,%02u s\n", frames, frames / ticks_per_second,
                  frames % ticks_per_second * 100 / ticks_per_second);
    EXPECT_NE(run.out.find(std::string("Enregistrement all.avi : termine\n") + length), std::string::npos) << run.out;
    long table_frames = static_cast<long>(std::size(scene_table));
    for (const SceneDescription& scene : scene_table) table_frames += scene.duration;
    EXPECT_EQ(reported_frames(run.out), table_frames) << "the scenes' durations and start frames make the film";

    const std::string avi = dir + "/all.avi";
    EXPECT_EQ(ffmpeg_complaints(avi), "");
    EXPECT_EQ(ffprobe_video_frames(avi), static_cast<long>(frames));
    run_command("rm -rf '" + dir + "'");
}

}  // namespace
