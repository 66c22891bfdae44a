// Scene 0, the film leader: the two maps, the leader background, the knocks and the beep
// on the recording clock (also with dropped frames), the loops it starts, and its length.
#include <gtest/gtest.h>

#include <vector>

#include "gfx/draw.hpp"
#include "platform/device.hpp"
#include "scene_run.hpp"
#include "scenes/framework.hpp"
#include "scenes/scene0_leader.hpp"
#include "scenes/scene_table.hpp"
#include "support/allocation_failures.hpp"

namespace {

constexpr SoundId knock = sound_frappe;
constexpr SoundId beep = sound_bip;

// Nothing checks the range, so x must lie in 0..screen_width - 1 and y on the screen. The value is
// whatever was drawn last, so a test draws first.
int pixel(int x, int y) { return back_buffer()[y * screen_width + x]; }

TEST_F(SceneFixture, LeaderMapsPointUpAtZeroAndTurnClockwise) {
    ASSERT_TRUE(leader_maps_prepare());
    struct Case {
        int x, y, angle, distance;
    };
    // Straight up, right, down, left of the centre (160, 100), and two corners.
    for (const Case c : {Case{160, 50, 0, 50}, Case{210, 100, 64, 50}, Case{160, 150, 128, 50}, Case{110, 100, 192, 50},
                         Case{0, 0, 214, 188}, Case{319, 199, 86, 187}}) {
        // A full turn is 256 steps and fractions are cut off. For (0, 0) the offset is -160, -100:
        // the distance 188.7 is stored as 188, and the angle, 302 degrees clockwise from up, gives
        // 302 * 256 / 360 = 214.8, stored as 214.
        EXPECT_EQ(leader_angle_map()[c.y * screen_width + c.x], c.angle) << c.x << "," << c.y;
        EXPECT_EQ(leader_distance_map()[c.y * screen_width + c.x], c.distance) << c.x << "," << c.y;
    }
}

TEST_F(SceneFixture, TheSweptSectorGrowsClockwiseFromStraightUpEachSecond) {
    ASSERT_TRUE(leader_maps_prepare());
    // Disc pixels a little off the cross hairs: above the centre, below it, left of it.
    struct Case {
        uint32_t t;
        int above, below, left;
    };
    // 42 is the swept colour, 86 the unswept one. The pixels lie at angles 9, 118 and 183 of 256;
    // a 70-tick sweep has reached 18 at tick 5, 109 at tick 30, 146 at tick 40 and 252 at tick 69.
    // Tick 70 starts again from nothing, and 419 is 5 * 70 + 69.
    for (const Case c : {Case{0, 86, 86, 86}, Case{5, 42, 86, 86}, Case{30, 42, 86, 86}, Case{40, 42, 42, 86},
                         Case{69, 42, 42, 42}, Case{70, 86, 86, 86}, Case{75, 42, 86, 86}, Case{419, 42, 42, 42}}) {
        draw_leader(c.t);
        EXPECT_EQ(pixel(170, 60), c.above) << c.t;
        EXPECT_EQ(pixel(170, 140), c.below) << c.t;
        EXPECT_EQ(pixel(110, 110), c.left) << c.t;
    }
}

TEST_F(SceneFixture, RingsCrossHairsAndTheDiscEdgeInEveryLeaderFrame) {
    ASSERT_TRUE(leader_maps_prepare());
    // The diagonal below right has angle 96, which the sweep passes just after tick 26, so 0 and
    // 20 test it unswept, 35 and 69 swept.
    for (uint32_t t : {0u, 20u, 35u, 69u}) {
        draw_leader(t);
        // On the diagonal below right: distance 74, 75, 86, 87 are rings whatever the sweep.
        EXPECT_EQ(pixel(213, 153), 120) << t;  // distance 74
        EXPECT_EQ(pixel(221, 161), 120) << t;  // distance 86
        EXPECT_NE(pixel(216, 156), 120) << t;  // distance 79, between the rings
        // Inside the disc the colour depends on the sweep, so the check just rules out the 84
        // found outside.
        EXPECT_NE(pixel(225, 165), 84) << t;   // distance 91, inside the disc
        EXPECT_EQ(pixel(226, 166), 84) << t;   // distance 93, outside
        EXPECT_EQ(pixel(5, 5), 84) << t;
        EXPECT_EQ(pixel(160, 3), 18) << t;
        EXPECT_EQ(pixel(160, 150), 18) << t;
        EXPECT_EQ(pixel(300, 100), 18) << t;
    }
}

TEST_F(SceneFixture, WithoutItsMapsTheLeaderIsPlainAndTheBuildIsTriedAgain) {
    // An earlier test may have left the maps built, and then there would be no allocation to fail.
    leader_maps_release();
    {
        FailingAllocations second_map_fails(1);
        EXPECT_FALSE(leader_maps_prepare());
    }
    // Clears one sampled pixel, so that its 84 must come from this draw.
    back_buffer()[0] = 0;
    draw_leader(30);
    for (int i = 0; i < screen_bytes; i += 997) ASSERT_EQ(back_buffer()[i], 84) << i;
    EXPECT_TRUE(leader_maps_prepare()) << "the next start builds the missing one and fills both";
    draw_leader(0);
    EXPECT_EQ(pixel(213, 153), 120);
}

TEST_F(SoundSceneFixture, KnocksOnEachDigitThenTheBeepOnTheTwo) {
    const SceneRun run = run_sequence(scope.fake, 0, 1);
    const std::vector<CuePlay> knocks = run.plays_of(0, knock);
    std::vector<uint32_t> at;
    for (const CuePlay& p : knocks) {
        at.push_back(p.elapsed);
        EXPECT_EQ(p.rate, semitone_rate(-14));
        EXPECT_EQ(p.volume, 120);
        EXPECT_FALSE(p.loop);
    }
    // Digits start at 84, 154, ..., 434; frames are drawn every third tick.
    EXPECT_EQ(at, (std::vector<uint32_t>{84, 156, 225, 294, 366, 435}));
    const std::vector<CuePlay> beeps = run.plays_of(0, beep);
    ASSERT_EQ(beeps.size(), 1u);
    EXPECT_EQ(beeps[0].elapsed, 504u);
    EXPECT_EQ(beeps[0].rate, 256);
    EXPECT_EQ(beeps[0].volume, 230);
    // Catches a sound that none of the queries above would show. The run stops before scene 1,
    // whose own cues would raise the count.
    EXPECT_EQ(run.plays.size(), 9u) << "two loops, six knocks, one beep";
}

TEST_F(SoundSceneFixture, BreathAndProjectorLoopsStartWithTheScene) {
    const SceneRun run = run_sequence(scope.fake, 0, 1);
    // The second argument is the sound, given here by number and not by name, so renumbering the
    // sounds breaks these lookups.
    const std::vector<CuePlay> breath = run.plays_of(0, 0);
    const std::vector<CuePlay> projector = run.plays_of(0, 1);
    ASSERT_EQ(breath.size(), 1u);
    ASSERT_EQ(projector.size(), 1u);
    EXPECT_EQ(breath[0].elapsed, 0u);
    EXPECT_TRUE(breath[0].loop);
    EXPECT_EQ(breath[0].volume, 120);
    EXPECT_EQ(projector[0].elapsed, 0u);
    EXPECT_TRUE(projector[0].loop);
    EXPECT_EQ(projector[0].volume, 190);
    EXPECT_TRUE(cue_loop_is_on(sound_souffle)) << "scene 0 leaves its loops running";
    EXPECT_TRUE(cue_loop_is_on(sound_projo));
}

TEST_F(SoundSceneFixture, DroppedFramesDelayTheKnocksAndTheBeepButNeverLoseThem) {
    // Stalls of up to 6 ticks at irregular passes, one of them right where the 7 starts.
    const auto stalls = [](size_t pass) -> uint32_t {
        if (pass == 154 || pass == 153) return 4;
        return pass % 7 == 3 ? 6 : pass % 5 == 1 ? 2 : 1;
    };
    const SceneRun run = run_sequence(scope.fake, 0, 1, stalls);
    const std::vector<uint32_t> frames = run.frames_of(0);
    std::vector<uint32_t> expected;
    // Six starts, 84 to 434; 504 is left out because the beep sounds there instead of a knock.
    for (uint32_t start = 84; start < 504; start += 70) expected.push_back(first_frame_from(frames, start));
    std::vector<uint32_t> at;
    for (const CuePlay& p : run.plays_of(0, knock)) at.push_back(p.elapsed);
    EXPECT_EQ(at, expected);
    // A late knock must still fall within its own digit: the first before 154, the second before
    // 224.
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_LT(expected[k], 84 + 70 * (k + 1));
    const std::vector<CuePlay> beeps = run.plays_of(0, beep);
    ASSERT_EQ(beeps.size(), 1u);
    EXPECT_EQ(beeps[0].elapsed, first_frame_from(frames, 504));
    // Frames are due every third tick, so a stall of 6 after two ticks of waiting gives the
    // longest gap, 8.
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_LE(frames[i] - frames[i - 1], 8u);
}

TEST_F(SoundSceneFixture, DrawingTheLeaderAloneSoundsNothing) {
    expect_drawing_alone_is_silent(0, {84, 156, 504, 507});
}

TEST_F(SceneFixture, WithoutSoundTheLeaderRunsItsFullLength) {
    const SceneRun run = run_sequence(scope.fake, 0, 1);
    size_t passes = 0;
    for (const Pass& p : run.passes) passes += p.scene == 0;
    EXPECT_EQ(passes, scene_duration(0) + 1) << "the start, then one pass per tick";
    const std::vector<uint32_t> frames = run.frames_of(0);
    // Frames fall on ticks 3, 6, ..., 732, and 732 / 3 = 244; tick 0 has none.
    ASSERT_EQ(frames.size(), 244u);
    EXPECT_EQ(frames.front(), 3u);
    EXPECT_EQ(frames.back(), 732u);
}

}  // namespace
