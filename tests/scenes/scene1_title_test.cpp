// Scene 1, the title, on the recording clock after the leader: the loops it takes over from
// scene 0, the music box, the bell, the pad's fade, a second run that repeats the first, and
// its length without sound.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "audio/mixer.hpp"
#include "imagery/background_cache.hpp"
#include "platform/device.hpp"
#include "scene_run.hpp"
#include "scenes/framework.hpp"
#include "scenes/scene_table.hpp"
#include "support/fnv1a.hpp"

namespace {

constexpr SoundId breath = sound_souffle;
constexpr SoundId projector = sound_projo;
constexpr SoundId pad = sound_nappe1;
constexpr SoundId music_box = sound_boite;
constexpr SoundId bell = sound_cloche;

// The rates of the music box's notes: scale degrees 0..11 of the minor scale.
std::set<int> music_box_rates() {
    // Membership in this set shows that a note belongs to the scale, not that the melody runs in
    // the right order; the test of two equal runs compares the order.
    std::set<int> rates;
    for (int d = 0; d <= 11; ++d) rates.insert(semitone_rate(scale_degree_semitones(d)));
    return rates;
}

TEST_F(SoundSceneFixture, TitleTakesOverTheLoopsOfTheLeader) {
    // The run begins at scene 0 because the title can take over a loop only if the leader has
    // started it.
    const SceneRun run = run_sequence(scope.fake, 0, 2);
    const std::vector<LoopFade> projector_fades = run.fades_of(1, projector);
    ASSERT_EQ(projector_fades.size(), 1u);
    EXPECT_EQ(projector_fades[0].elapsed, 0u);
    // A fade marked stopped ends its loop at the target volume; the breath's fade below is not
    // marked, so that loop plays on.
    EXPECT_TRUE(projector_fades[0].stopped);
    EXPECT_EQ(projector_fades[0].target, 0);
    EXPECT_EQ(projector_fades[0].samples, ms_to_samples(4000));

    const std::vector<LoopFade> breath_fades = run.fades_of(1, breath);
    ASSERT_EQ(breath_fades.size(), 1u) << "the breath is not started again, only faded to its new volume";
    EXPECT_EQ(breath_fades[0].elapsed, 0u);
    EXPECT_EQ(breath_fades[0].target, 120);
    EXPECT_EQ(breath_fades[0].samples, ms_to_samples(1000));
    EXPECT_FALSE(breath_fades[0].stopped);
    EXPECT_TRUE(run.plays_of(1, breath).empty());

    const std::vector<CuePlay> pads = run.plays_of(1, pad);
    ASSERT_EQ(pads.size(), 1u);
    EXPECT_EQ(pads[0].elapsed, 0u);
    EXPECT_TRUE(pads[0].loop);
    EXPECT_EQ(pads[0].volume, 150);
    EXPECT_TRUE(cue_loop_is_on(breath)) << "the breath runs on into the next scene";
}

TEST_F(SoundSceneFixture, MusicBoxFromTick175ThenTheBellAndThePadFadesFrom910) {
    const SceneRun run = run_sequence(scope.fake, 0, 2);
    const std::vector<CuePlay> notes = run.plays_of(1, music_box);
    // A first note at 177 and gaps of at most 127 put the sixth note at 177 + 5 * 127 = 812 or
    // earlier, still before 910. The assertion also guards the front() call below.
    ASSERT_GE(notes.size(), 6u);
    EXPECT_EQ(notes.front().elapsed, 177u) << "the first frame at or after 175";
    const std::set<int> rates = music_box_rates();
    for (size_t i = 0; i < notes.size(); ++i) {
        EXPECT_LT(notes[i].elapsed, 910u);
        EXPECT_GE(notes[i].volume, 120);
        EXPECT_LT(notes[i].volume, 180);
        EXPECT_TRUE(rates.count(notes[i].rate)) << notes[i].rate;
        if (i > 0) {
            // The subtraction is unsigned: notes out of order would wrap to a huge gap and fail
            // the upper limit.
            const uint32_t gap = notes[i].elapsed - notes[i - 1].elapsed;
            EXPECT_GE(gap, 63u);
            EXPECT_LE(gap, 127u) << "at most 125 ticks, then the next frame";
        }
    }
    const std::vector<CuePlay> bells = run.plays_of(1, bell);
    ASSERT_EQ(bells.size(), 1u);
    EXPECT_EQ(bells[0].elapsed, 840u);
    EXPECT_EQ(bells[0].rate, 256);
    EXPECT_EQ(bells[0].volume, 140);

    const std::vector<LoopFade> pad_fades = run.fades_of(1, pad);
    ASSERT_EQ(pad_fades.size(), 1u);
    // 910 is not a multiple of 3, so the fade waits for the frame at 912. The bell's 840 is one,
    // so it sounds without delay.
    EXPECT_EQ(pad_fades[0].elapsed, 912u);
    EXPECT_TRUE(pad_fades[0].stopped);
    EXPECT_EQ(pad_fades[0].target, 0);
    EXPECT_EQ(pad_fades[0].samples, ms_to_samples(3500));
}

TEST_F(SoundSceneFixture, StallsNeverRingTheBellTwiceNorStartANoteAfter910) {
    // Long stalls around the bell and the last notes.
    const auto stalls = [](size_t pass) -> uint32_t { return pass % 4 == 0 ? 7 : 1; };
    const SceneRun run = run_sequence(scope.fake, 1, 2, stalls);
    const std::vector<uint32_t> frames = run.frames_of(1);
    // Stays 0 if no frame reaches 840, and then the comparison with the bell's tick fails.
    uint32_t first_from_840 = 0;
    for (uint32_t e : frames)
        if (e >= 840) {
            first_from_840 = e;
            break;
        }
    const std::vector<CuePlay> bells = run.plays_of(1, bell);
    ASSERT_EQ(bells.size(), 1u);
    EXPECT_EQ(bells[0].elapsed, first_from_840);
    for (const CuePlay& note : run.plays_of(1, music_box)) EXPECT_LT(note.elapsed, 910u);
    EXPECT_EQ(run.fades_of(1, pad).size(), 1u);
    EXPECT_FALSE(cue_loop_is_on(pad));
}

TEST_F(SoundSceneFixture, DrawingTheTitleAloneSoundsNothing) { expect_drawing_alone_is_silent(1, {177, 840, 912}); }

// Frames summed up, so that two runs can be compared without keeping the pictures.
std::vector<uint64_t>* frame_sums = nullptr;
void note_frame() { frame_sums->push_back(fnv1a(back_buffer(), screen_bytes)); }

TEST_F(SoundSceneFixture, ASecondRunWithTheSameSeedRepeatsTheFirst) {
    const std::string dir = testing::TempDir();
    const std::string path = dir + "/title_twice.txt";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("1\n1\n", f);
    std::fclose(f);
    // Two lines give two playlist positions, both scene 1. The file can be removed once it is
    // loaded.
    ASSERT_EQ(playlist_load(path.c_str(), 9), 2);
    std::remove(path.c_str());

    std::vector<uint64_t> sums;
    frame_sums = &sums;
    set_post_present_hook(note_frame);
    sequence_configure({.playlist_loaded = true});
    start_position(0);
    const uint32_t seed = scene_seed();
    SceneRun run;
    std::vector<size_t> frames_at_start;
    int position = -1;
    // Each run takes 1191 passes, the start and then one per tick. Pass 0 does not advance the
    // clock, so the first run begins at its tick 0.
    for (int pass = 0; pass < 2 * 1191; ++pass) {
        if (pass > 0) advance(1);
        // Read before the pass runs, so the number of sums so far is the index of the new run's
        // first frame: 0, then 397. The initial -1 makes the first position count as a change.
        if (current_position() != position) {
            position = current_position();
            frames_at_start.push_back(sums.size());
        }
        run_pass(run, scope.fake);
    }
    // The hook writes to the local vector, so it must be gone before this test returns. The
    // default configuration then keeps the playlist out of later tests.
    set_post_present_hook(nullptr);
    sequence_configure({});
    EXPECT_EQ(scene_seed(), seed);
    ASSERT_EQ(frames_at_start.size(), 2u);
    const std::vector<uint64_t> first(sums.begin(), sums.begin() + frames_at_start[1]);
    const std::vector<uint64_t> second(sums.begin() + frames_at_start[1], sums.end());
    EXPECT_EQ(first.size(), 397u);
    // Compared as a plain truth value, so a failure does not print hundreds of sums.
    EXPECT_TRUE(first == second) << "the same pictures, frame for frame";

    std::vector<std::pair<uint32_t, int>> notes[2];
    int run_index = 0;
    for (const CuePlay& p : run.plays) {
        // Both runs are scene 1, so the pad's start separates them: at the first start no note has
        // been heard and the index stays 0, at the second it becomes 1.
        if (p.sound == pad && p.elapsed == 0 && !notes[0].empty()) run_index = 1;
        // Packs rate and volume into one number. Volumes stay below 1000, so the two cannot mix:
        // rate 256 at volume 150 gives 256150.
        if (p.sound == music_box) notes[run_index].push_back({p.elapsed, p.rate * 1000 + p.volume});
    }
    EXPECT_FALSE(notes[0].empty());
    EXPECT_EQ(notes[0], notes[1]) << "the same melody at the same ticks";
}

// The oval's centre and a patch of the dark ground beside it, as shown, frame by frame.
struct HaloFrame {
    uint32_t elapsed;
    ShownSpread oval, ground;  // luminance 0..255
};
std::vector<HaloFrame>* halo_frames = nullptr;
void note_halo() {
    const uint32_t e = SceneFixture::scene_elapsed();
    if (current_scene() != 1 || e == 0 || e > 420) return;
    halo_frames->push_back({e, shown_spread(150, 56, 169, 75), shown_spread(40, 56, 79, 75)});
}

// Its first level is drawn at tick 84; it was drawn in the highlight ramp, whose lowest level
// is a mid tone, and dimmed by the warmth so far that the grain no longer showed on it.
TEST_F(SceneFixture, TheHaloRisesFromTheDarkGroundWithTheGroundsGrain) {
    std::vector<HaloFrame> frames;
    halo_frames = &frames;
    set_post_present_hook(note_halo);
    run_sequence(scope.fake, 1, 2);
    set_post_present_hook(nullptr);
    ASSERT_FALSE(frames.empty());

    size_t first = 0;
    while (first < frames.size() && frames[first].elapsed < 84) {
        EXPECT_NEAR(frames[first].oval.mean, frames[first].ground.mean, 4) << "nothing of the oval before its fade-in";
        ++first;
    }
    ASSERT_LT(first, frames.size());
    const HaloFrame& dawn = frames[first];
    EXPECT_LT(dawn.oval.mean, dawn.ground.mean + 8) << "at tick " << dawn.elapsed << " about as dark as the ground";
    // From there it brightens steadily, whatever the flicker, up to the full oval at 420.
    std::vector<double> grain;
    for (size_t i = first; i < frames.size(); ++i) {
        if (i + 10 < frames.size()) {
            EXPECT_GT(frames[i + 10].oval.mean, frames[i].oval.mean)
                << frames[i].elapsed << " to " << frames[i + 10].elapsed;
        }
        grain.push_back(frames[i].oval.spread / frames[i].ground.spread);
    }
    // A scratch or a speck of dust crossing the ground's patch raises its spread in a frame
    // or two, so the typical frame is judged, and no frame may lose the grain altogether
    // (the flat oval had none at all).
    std::sort(grain.begin(), grain.end());
    const double median = grain[grain.size() / 2];
    std::printf("rising halo: grain on the oval %.2f of the ground's (median), %.2f at least\n", median, grain.front());
    EXPECT_GT(median, 0.4) << "the grain shows on the oval as on the ground";
    EXPECT_GT(grain.front(), 0.15) << "a frame where the oval has no grain";
    EXPECT_EQ(frames.back().elapsed, 420u);
    EXPECT_GT(frames.back().oval.mean, 180);
    EXPECT_LT(frames.back().ground.mean, 20);
}

TEST_F(SceneFixture, WithoutSoundTheTitleRunsItsFullLength) {
    const SceneRun run = run_sequence(scope.fake, 1, 2);
    size_t passes = 0;
    for (const Pass& p : run.passes) passes += p.scene == 1;
    EXPECT_EQ(passes, scene_duration(1) + 1);
    const std::vector<uint32_t> frames = run.frames_of(1);
    // One frame every third tick from 3 to 1188 makes 1188 / 3 = 396.
    ASSERT_EQ(frames.size(), 396u);
    EXPECT_EQ(frames.back(), 1188u);
}

}  // namespace
