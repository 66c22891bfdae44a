// LONG (a minute or more): the whole sequence recorded by the built program, headless and
// without pacing, must have one frame per tick of the nine scenes plus each scene's black
// start frame, and ffmpeg must decode it without a word.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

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
    EXPECT_NE(run.out.find("Enregistrement all.avi : termine\n28394 images, 405,62 s\n"), std::string::npos) << run.out;
    long frames = static_cast<long>(std::size(scene_table));
    for (const SceneDescription& scene : scene_table) frames += scene.duration;
    EXPECT_EQ(reported_frames(run.out), frames) << "the scenes' durations and start frames make the film";

    const std::string avi = dir + "/all.avi";
    EXPECT_EQ(ffmpeg_complaints(avi), "");
    EXPECT_EQ(ffprobe_video_frames(avi), 28394);
    run_command("rm -rf '" + dir + "'");
}

}  // namespace
