// Scene 5, the photograph wears away: the erosion along the order image, the dust that lifts
// from the fresh edge, the rings around the heads, and the sounds on the recording clock,
// with and without a dust pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "audio/mixer.hpp"
#include "gfx/draw.hpp"
#include "gfx/grading.hpp"
#include "gfx/particles.hpp"
#include "imagery/background_cache.hpp"
#include "imagery/renderer.hpp"
#include "scene_run.hpp"
#include "scenes/scene5_erosion.hpp"
#include "scenes/scene_table.hpp"
#include "support/allocation_failures.hpp"

namespace {

constexpr SoundId wind = sound_vent;
constexpr SoundId piano = sound_piano;
constexpr SoundId glass = sound_verre;
constexpr SoundId heart = sound_coeur;

// Two generators seeded alike are in the same state only while they have taken equally many steps,
// so comparing states is how these tests count the draws made by the code under test.
bool same_state(const Rng& a, const Rng& b) { return a.s0 == b.s0 && a.s1 == b.s1 && a.s2 == b.s2 && a.s3 == b.s3; }

// The listed greys agree with 150 + i * 9 / 127 rounded down: 64 gives 150 + 4, 126 gives 150 + 8
// and 127 gives 150 + 9. The cases from 128 to 159 map to themselves, and those from 160 up become
// 156.
TEST(ErosionTables, DustFoldsTheGreyRampIntoTheHighlightsAndTheRimDarkensWithinItsRamp) {
    build_erosion_tables();
    const uint8_t* dust_table = erosion_tables().dust;
    const uint8_t* rim_table = erosion_tables().rim;
    struct Case {
        int index, dust;
    };
    // The indices sit on both sides of the borders at 128 and 160, where an off-by-one in building
    // the table would show.
    for (const Case c : {Case{0, 150}, Case{63, 154}, Case{64, 154}, Case{126, 158}, Case{127, 159}, Case{128, 128},
                         Case{145, 145}, Case{159, 159}, Case{160, 156}, Case{200, 156}, Case{255, 156}})
        EXPECT_EQ(dust_table[c.index], c.dust) << c.index;
    for (int i = 0; i < 256; ++i) {
        // A rim pixel may get darker but must not change hue, so its ramp is compared apart from
        // its shade. Equality is allowed because the darkest shade of a ramp has nowhere lower to
        // go.
        EXPECT_EQ(ramp_of_index(rim_table[i]), ramp_of_index(i)) << i;
        EXPECT_LE(shade_of_index(rim_table[i]), shade_of_index(i)) << i;
    }
    // A table that changed nothing would pass the loop above; these two entries rule it out.
    EXPECT_LT(rim_table[64], 64) << "a mid grey is visibly darker";
    EXPECT_LT(rim_table[145], 145);
}

// Uniform images: every pixel has order value k and picture colour c.
struct Images {
    // One byte per pixel of a 320 by 200 screen, in row order.
    std::vector<uint8_t> photo = std::vector<uint8_t>(64000);
    std::vector<uint8_t> order = std::vector<uint8_t>(64000);
    // Both values must lie in 0..255, since the cast drops higher bits. With uniform images a
    // result does not depend on which pixel is looked at or drawn at random.
    void fill(int k, int c) {
        std::fill(order.begin(), order.end(), static_cast<uint8_t>(k));
        std::fill(photo.begin(), photo.end(), static_cast<uint8_t>(c));
    }
};

// A pixel of order k keeps the picture while front <= k, shows the rim for the three fronts k + 1
// to k + 3, and is dust from k + 4 on. For k = 100 that means picture at 100, rim at 101 to 103,
// dust at 104.
TEST_F(SceneFixture, EachPixelTurnsToTheRimThenToDustAsTheFrontPassesItsOrderValue) {
    build_erosion_tables();
    enum Shows { picture, rim, dust };
    struct Case {
        int k, c, front;
        Shows shows;
    };
    // The last order value, 255, turns to dust only at front 259, so the front has to run past 255
    // for the whole picture to go.
    const Case cases[] = {
        {0, 40, 0, picture},     {0, 40, 1, rim},      {0, 40, 3, rim},       {0, 40, 4, dust},  // the faces go first
        {0, 140, 1, rim},        {0, 140, 4, dust},  // a face pixel keeps its tone
        {100, 40, 100, picture}, {100, 40, 101, rim},  {100, 40, 103, rim},   {100, 40, 104, dust},
        {255, 90, 258, rim},     {255, 90, 259, dust}, {200, 200, 204, dust},
    };
    Images im;
    for (const Case& c : cases) {
        im.fill(c.k, c.c);
        erode_picture(im.photo.data(), im.order.data(), c.front);
        const ErosionTables& tables = erosion_tables();
        // The expected colour is read from the tables, whose contents have their own test above;
        // here only the choice between picture, rim and dust is checked.
        const int expected = c.shows == picture ? c.c : c.shows == rim ? tables.rim[c.c] : tables.dust[c.c];
        EXPECT_EQ(back_buffer()[31337], expected) << "k " << c.k << " colour " << c.c << " front " << c.front;
        EXPECT_EQ(back_buffer()[0], back_buffer()[63999]);
    }
}

TEST_F(SceneFixture, BeforeTick350NothingIsWornAndFromTick2800EverythingIs) {
    build_erosion_tables();
    Images im;
    for (int i = 0; i < 64000; ++i) {
        // 37 and 251 share no factor, so any 251 pixels in a row hold each colour from 0 to 250
        // once, and a picture copied with an offset would not match.
        im.photo[i] = static_cast<uint8_t>(i * 37 % 251);
        im.order[i] = static_cast<uint8_t>(hash32(static_cast<uint32_t>(i)));  // 0..255, all below 269
    }
    EXPECT_EQ(erosion_front(0), 0);
    EXPECT_EQ(erosion_front(350), 0);
    EXPECT_EQ(erosion_front(2800), erosion_front_end);
    EXPECT_EQ(erosion_front(3499), erosion_front_end);
    int previous = 0;
    // The front must not step back, or worn pixels would return to the picture. Together with the
    // zeros at 0 and 350 this also pins every tick between them to 0.
    for (uint32_t e = 0; e < 3500; ++e) {
        ASSERT_GE(erosion_front(e), previous) << e;
        previous = erosion_front(e);
    }
    // At front 0 not even order value 0 has been passed, so the copy must be exact, faces
    // included.
    for (uint32_t e : {0u, 200u, 349u, 350u}) {
        erode_picture(im.photo.data(), im.order.data(), erosion_front(e));
        EXPECT_TRUE(std::equal(im.photo.begin(), im.photo.end(), back_buffer())) << e;
    }
    for (uint32_t e : {2800u, 3100u, 3499u}) {
        erode_picture(im.photo.data(), im.order.data(), erosion_front(e));
        // Order values reach 255 and dust starts four later, so at the end front no pixel may
        // still show the rim. The assertion stops at the first wrong pixel instead of reporting
        // thousands.
        for (int i = 0; i < 64000; ++i)
            ASSERT_EQ(back_buffer()[i], erosion_tables().dust[im.photo[i]]) << e << " " << i;
    }
}

TEST_F(SceneFixture, WithoutItsImagesTheErosionShowsBlack) {
    Images im;
    im.fill(0, 40);
    // A value other than black is planted first, so that a call which simply returned without
    // drawing would fail.
    back_buffer()[100] = 77;
    erode_picture(nullptr, im.order.data(), 100);
    EXPECT_EQ(back_buffer()[100], 0);
    ParticleSystem ps;
    ASSERT_EQ(particles_init(&ps, 10), 0);
    Rng rng;
    rng_seed(rng, 3);
    EXPECT_EQ(emit_dust(&ps, rng, im.photo.data(), nullptr, 100), 0);
    particles_free(&ps);
}

// Each try draws a position; only a pixel that passes both the age and the colour test costs three
// more draws. Hence 90 * 4 = 360 steps when all tries lift a grain and 90 when none does.
TEST(ErosionDust, GrainsLiftOnlyFromFreshDarkEnoughPixelsWhileTheFrontIsBelow262) {
    struct Case {
        int k, c, front, grains;
        int draws;  // rng steps taken by the 90 tries
    };
    // Order 255 is fresh up to front 255 + 6 = 261. From 262 on no pixel can be fresh, so the
    // tries are skipped altogether and the generator stays where it was.
    const Case cases[] = {
        {0, 50, 1, 90, 360},     {4, 50, 10, 90, 360},  // freshly passed: k < front <= k + 6
        {9, 50, 10, 90, 360},    {3, 50, 10, 0, 90},    // passed too long ago
        {10, 50, 10, 0, 90},     {0, 119, 1, 90, 360},  // not yet passed; the lightest grey that lifts
        {0, 120, 1, 0, 90},      {0, 140, 1, 0, 90},    // too light: no grain, only the positions
        {255, 50, 261, 90, 360}, {255, 50, 262, 0, 0},  // from front 262 nothing, not even a draw
        {0, 50, 0, 0, 0},                               // before the front moves
    };
    Images im;
    for (const Case& c : cases) {
        im.fill(c.k, c.c);
        ParticleSystem ps;
        ASSERT_EQ(particles_init(&ps, dust_capacity), 0);
        Rng rng, reference;
        rng_seed(rng, 11);
        rng_seed(reference, 11);
        EXPECT_EQ(emit_dust(&ps, rng, im.photo.data(), im.order.data(), c.front), c.grains)
            << "k " << c.k << " colour " << c.c << " front " << c.front;
        EXPECT_EQ(ps.count, c.grains);
        // The reference takes exactly the expected number of steps, so one draw too many or too
        // few leaves the two states apart.
        for (int i = 0; i < c.draws; ++i) rng_next(reference);
        EXPECT_TRUE(same_state(rng, reference)) << "k " << c.k << " colour " << c.c << " front " << c.front;
        particles_free(&ps);
    }
}

// The reference generator repeats the draws in the order the emission must make them. Swapping two
// of them would change the dust for a given seed even if all ranges stayed right.
TEST(ErosionDust, AGrainStartsOnItsPixelWithLifeRiseAndDriftDrawnInThatOrder) {
    Images im;
    for (const int colour : {100, 110}) {
        im.fill(0, colour);
        ParticleSystem ps;
        ASSERT_EQ(particles_init(&ps, dust_capacity), 0);
        Rng rng, reference;
        rng_seed(rng, 5);
        rng_seed(reference, 5);
        // Every try must succeed here: a rejected one would use a single draw, and the replay
        // below, which takes four per grain, would fall out of step.
        ASSERT_EQ(emit_dust(&ps, rng, im.photo.data(), im.order.data(), 2), 90);
        for (int i = 0; i < 3; ++i) {
            // Positions count along the rows, and coordinates are 16.16 fixed point. Position 1000
            // is column 40 of row 3, stored as 40 << 16 and 3 << 16.
            const uint32_t pos = rng_below(reference, 64000);
            const int life = 40 + static_cast<int>(rng_below(reference, 80));
            // Negative is upwards, as y grows down the screen; -16384 is a quarter of a pixel in
            // 16.16.
            const int32_t vy = rng_range(reference, -16384, 0);
            // The range reaches further to the right than to the left, so the dust drifts
            // rightwards on the whole.
            const int32_t vx = rng_range(reference, -10922, 16384);
            const Particle& p = ps.particles[i];
            EXPECT_EQ(p.x, static_cast<int32_t>(pos % 320) << 16);
            EXPECT_EQ(p.y, static_cast<int32_t>(pos / 320) << 16);
            EXPECT_EQ(p.life, life);
            EXPECT_EQ(p.vy, vy);
            EXPECT_EQ(p.vx, vx);
            EXPECT_EQ(p.colour, colour);
            // From 110 only 17 steps remain up to 127, the last grey; the span of 26 given to
            // colour 100 would run into the next ramp.
            EXPECT_EQ(p.colour_span, colour == 100 ? 26 : 17) << "never past the top of the grey ramp";
        }
        // The replay covers three grains exactly; the other grains are held to the ranges only.
        for (int i = 0; i < ps.count; ++i) {
            const Particle& p = ps.particles[i];
            EXPECT_TRUE(p.life >= 40 && p.life < 120 && p.vy <= 0 && p.vy >= -16384 && p.vx >= -10922 && p.vx <= 16384);
        }
        particles_free(&ps);
    }
}

TEST(ErosionDust, AFullPoolStopsTheEmission) {
    Images im;
    im.fill(0, 60);
    ParticleSystem ps;
    ASSERT_EQ(particles_init(&ps, 5), 0);
    Rng rng, reference;
    rng_seed(rng, 9);
    rng_seed(reference, 9);
    // The emission learns that the pool is full only after drawing a whole grain, then gives up at
    // once instead of using its remaining tries.
    EXPECT_EQ(emit_dust(&ps, rng, im.photo.data(), im.order.data(), 3), 5);
    EXPECT_EQ(ps.count, 5);
    // Five grains and the sixth that found no room, four draws each.
    for (int i = 0; i < 24; ++i) rng_next(reference);
    EXPECT_TRUE(same_state(rng, reference));
    particles_free(&ps);
}

// The colours fit 118 less a depth that grows to 70 over the 140 ticks from 2870, then shrinks
// over the 280 ticks from 3010. Ticks 2940 and 3150 are each half way, so both give 118 - 35 = 83.
TEST_F(SceneFixture, RingsDarkenAroundTheHeadsUntil3010ThenFadeBy3290) {
    View view;
    view_whole_photo(&view);
    struct Case {
        uint32_t e;
        int colour;  // 0: no ring
    };
    for (const Case c : {Case{2000, 0}, Case{2870, 0}, Case{2871, 0}, Case{2872, 117}, Case{2940, 83}, Case{3010, 48},
                         Case{3150, 83}, Case{3289, 117}, Case{3290, 0}}) {
        // Starting from 0 makes an untouched pixel read as "no ring" in the checks below.
        clear_back_buffer(0);
        draw_head_rings(c.e);
        for (int figure = 1; figure <= 8; ++figure) {
            int cx, cy, hw, hh;
            view_figure_rect(&view, figure, &cx, &cy, &hw, &hh);
            // The tops and bottoms of the ovals, where they are on the screen.
            for (const int y : {cy - hh, cy + hh}) {
                // An oval may reach beyond the screen; without this test the index would fall
                // outside the buffer or its rows.
                if (y >= 0 && y < 200) {
                    EXPECT_EQ(back_buffer()[y * 320 + cx], c.colour) << c.e << " figure " << figure;
                }
            }
            EXPECT_EQ(back_buffer()[cy * 320 + cx], 0) << "only the outline";
            // With a negative column the index would land at the right end of the row above, not
            // on the ring.
            if (cx - hw >= 0) {
                EXPECT_EQ(back_buffer()[cy * 320 + cx - hw], c.colour) << c.e << " figure " << figure;
            }
        }
    }
}

// Dust seen through the frames presented: whether a pool was there, and its largest count.
bool dust_seen_on = false;
int most_dust = 0;
void note_dust() {
    // Once seen, the pool stays noted, because the scene frees it before the run is over and a
    // look afterwards would find nothing.
    dust_seen_on = dust_seen_on || erosion_dust_on();
    most_dust = std::max(most_dust, erosion_dust().count);
}

SceneRun run_scene5(FakeDevice& device) {
    // The scene forces its two images at its start, pumping the audio as it goes; the
    // fixture's mixer has no output behind it, so they are made beforehand, silently.
    const int audio = audio_on();
    set_audio_on(0);
    background_get(0);
    background_get(10);
    // The earlier setting has to be back before the sequence runs, since the cues recorded in that
    // run are what the tests examine.
    set_audio_on(audio);
    dust_seen_on = false;
    most_dust = 0;
    set_post_present_hook(note_dust);
    const SceneRun run = run_sequence(device, 5, 6);
    // Left in place, the hook would go on being called for frames presented by later tests.
    set_post_present_hook(nullptr);
    return run;
}

// The cues that follow the front alone, whatever became of the dust.
void expect_heartbeat(const SceneRun& run) {
    const std::vector<CuePlay> beats = run.plays_of(5, heart);
    // This also guards the accesses to the second and the last two beats below. A failed assertion
    // leaves only this helper, not the test that called it.
    ASSERT_GE(beats.size(), 35u);
    EXPECT_EQ(beats.front().elapsed, 282u) << "the first frame from tick 280";
    for (size_t i = 0; i < beats.size(); ++i) {
        const uint32_t e = beats[i].elapsed;
        // Progress is 16.16, with 65536 for a finished erosion. Half way, at 32768, the volume is
        // 115 + 35 = 150 and the wait is 87 - 21 = 66 ticks.
        const int32_t p = erosion_progress(e);
        EXPECT_LT(e, 2779u);
        EXPECT_EQ(beats[i].rate, semitone_rate(-3));
        EXPECT_EQ(beats[i].volume, 115 + (p * 70 >> 16)) << e;
        // The next beat on the first frame (every third tick) at or after its tick.
        const uint32_t due = e + 87 - static_cast<uint32_t>(p * 42 >> 16);
        // Rounds up to a multiple of 3: a beat due at 369 falls on frame 369, one due at 370 on
        // frame 372. Each beat is timed from the frame that played the last one, so the rounding
        // adds up.
        const uint32_t frame = (due + 2) / 3 * 3;
        if (i + 1 < beats.size())
            EXPECT_EQ(beats[i + 1].elapsed, frame) << e;
        else
            EXPECT_GE(frame, 2779u) << "no beat left out at the end";
    }
    EXPECT_EQ(beats[1].elapsed - beats[0].elapsed, 87u);
    EXPECT_LE(beats.back().elapsed - beats[beats.size() - 2].elapsed, 48u) << "quickened to about 45";
}

void expect_wind_and_glass(const SceneRun& run) {
    const std::vector<LoopFade> fades = run.fades_of(5, wind);
    // The wind loop starts at volume 70, so the first retuning may not fall below that.
    int last_target = 70;
    size_t stops = 0;
    for (const LoopFade& f : fades) {
        if (f.stopped) {
            ++stops;
            // Frames come every third tick, and 2802 is the first of them at or after 2800.
            EXPECT_EQ(f.elapsed, 2802u);
            EXPECT_EQ(f.target, 0);
            EXPECT_EQ(f.samples, ms_to_samples(6000));
            continue;
        }
        EXPECT_LT(f.elapsed, 2802u) << "nothing touches the wind once it is fading out";
        EXPECT_EQ(f.target, 70 + (erosion_progress(f.elapsed) * 130 >> 16));
        EXPECT_GE(f.target, last_target) << "the wind swells with the front";
        last_target = f.target;
    }
    EXPECT_EQ(stops, 1u);
    // The target rounds down, and progress falls just short of full at frame 2799, so 200 is not
    // reached.
    EXPECT_EQ(last_target, 199) << "nearly full at the last frame before 2800";
    // Frames 3 to 2799 make 933, which leaves a little room below the exact number.
    EXPECT_GT(fades.size(), 900u) << "retuned every frame until then";

    const std::vector<CuePlay> notes = run.plays_of(5, glass);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].elapsed, 2802u);
    EXPECT_EQ(notes[0].rate, 256);
    EXPECT_EQ(notes[0].volume, 200);
    EXPECT_EQ(notes[1].elapsed, 2976u);
    EXPECT_EQ(notes[1].rate, semitone_rate(-5));
    EXPECT_EQ(notes[1].volume, 150);
}

void expect_piano(const SceneRun& run) {
    std::set<int> rates;
    // Which notes are played is left open; each must only be one of the fifteen scale degrees from
    // -7 to 7, taken an octave down.
    for (int d = -7; d <= 7; ++d) rates.insert(semitone_rate(scale_degree_semitones(d) - 12));
    const std::vector<CuePlay> notes = run.plays_of(5, piano);
    // Even with the longest gap of 295 ticks, the ninth note would come at 141 + 8 * 295 = 2501,
    // still before the limit of 2660.
    ASSERT_GE(notes.size(), 9u);
    EXPECT_EQ(notes.front().elapsed, 141u);
    for (size_t i = 0; i < notes.size(); ++i) {
        EXPECT_LT(notes[i].elapsed, 2660u);
        EXPECT_EQ(notes[i].volume, 130);
        EXPECT_TRUE(rates.count(notes[i].rate)) << notes[i].rate;
        if (i > 0) {
            // The subtraction is unsigned, so notes out of order would give a huge gap and fail
            // the upper bound.
            const uint32_t gap = notes[i].elapsed - notes[i - 1].elapsed;
            EXPECT_GE(gap, 168u);
            EXPECT_LE(gap, 295u) << "at most 293 ticks, then the next frame";
        }
    }
}

TEST_F(SoundSceneFixture, HeartbeatPianoWindAndGlassFollowTheFront) {
    const SceneRun run = run_scene5(scope.fake);
    const std::vector<CuePlay> breath = run.plays_of(5, 0);
    const std::vector<CuePlay> wind_start = run.plays_of(5, wind);
    ASSERT_EQ(breath.size(), 1u);
    ASSERT_EQ(wind_start.size(), 1u);
    EXPECT_TRUE(breath[0].loop && wind_start[0].loop);
    EXPECT_EQ(breath[0].elapsed, 0u);
    EXPECT_EQ(breath[0].volume, 100);
    EXPECT_EQ(wind_start[0].volume, 70);
    expect_heartbeat(run);
    expect_piano(run);
    expect_wind_and_glass(run);
    EXPECT_FALSE(cue_loop_is_on(wind));
    EXPECT_TRUE(cue_loop_is_on(sound_souffle)) << "the breath runs on into the next scene";

    EXPECT_TRUE(dust_seen_on);
    // One emission makes 90 tries at most, so a count above 100 shows that grains from several
    // emissions are alive together.
    EXPECT_GT(most_dust, 100);
    EXPECT_LE(most_dust, dust_capacity);
    EXPECT_FALSE(erosion_dust_on()) << "the pool is freed at the end";
    EXPECT_EQ(erosion_dust().capacity, 0);
}

// The cues are the update's: frames drawn on their own, at ticks where a note, a beat, the
// glass or the wind's retuning is due, start and fade nothing.
TEST_F(SoundSceneFixture, DrawingAFrameStartsNoSound) {
    const int audio = audio_on();
    set_audio_on(0);
    background_get(image_picture);
    background_get(image_face_distance);
    set_audio_on(audio);
    ASSERT_EQ(run_scene(5), SceneProgress::running);  // the start: loops on, one black frame
    ASSERT_TRUE(cue_loop_is_on(wind));
    const uint32_t serial = mixer_voice_serial();
    Voice before[voice_count];
    // The voices are copied because a fade on a running loop starts no new voice and so would not
    // show in the serial.
    for (int i = 0; i < voice_count; ++i) before[i] = mixer_voice(i);
    // In order: the first piano note, the first heartbeat, a retuning of the wind, the first glass
    // with the wind's fade-out, and the second glass.
    for (uint32_t e : {141u, 282u, 1000u, 2802u, 2976u}) scene5_steps.draw(e);
    EXPECT_EQ(mixer_voice_serial(), serial) << "no sound started";
    for (int i = 0; i < voice_count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mixer_voice(i).volume_target, before[i].volume_target);
        EXPECT_EQ(mixer_voice(i).volume_left, before[i].volume_left) << "no fade begun";
    }
    EXPECT_TRUE(cue_loop_is_on(wind));
    // The scene is then taken to its end, so that it can release what its start set up.
    advance(scene_duration(5));
    EXPECT_EQ(run_scene(5), SceneProgress::finished);
}

TEST_F(SoundSceneFixture, WithoutADustPoolOnlyTheDustIsMissing) {
    // Requests of exactly this size fail, which is the pool's size in bytes. The object must
    // outlive the run, as the scene asks for its pool only when it starts.
    const FailingAllocationsOfSize no_pool(sizeof(Particle) * dust_capacity);
    const SceneRun run = run_scene5(scope.fake);
    EXPECT_FALSE(dust_seen_on);
    EXPECT_EQ(most_dust, 0);
    // The same three checks as in the run with dust: the cues may depend on the front but not on
    // the pool.
    expect_heartbeat(run);
    expect_piano(run);
    expect_wind_and_glass(run);
    // 3498 / 3 = 1166, one frame for every third tick.
    EXPECT_EQ(run.frames_of(5).size(), 1166u) << "every frame drawn, from tick 3 to 3498";
}

}  // namespace
