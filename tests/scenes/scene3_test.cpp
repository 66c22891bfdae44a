// Scene 3, the developing tray: the heartbeat, music box, drops, rocking and typed caption
// on the recording clock (also with dropped frames), drops when every slot is busy, the
// development tables and curve, the print's curved corners, the row wave, the ripple and
// the light ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "audio/mixer.hpp"
#include "audio/output.hpp"
#include "gfx/draw.hpp"
#include "gfx/grading.hpp"
#include "imagery/background_cache.hpp"
#include "imagery/renderer.hpp"
#include "platform/device.hpp"
#include "scene_run.hpp"
#include "scenes/framework.hpp"
#include "scenes/scene3_tray.hpp"
#include "scenes/scene_table.hpp"
#include "text/accents.hpp"
#include "text/layout.hpp"
#include "util/fixed.hpp"
#include "util/tables.hpp"

namespace {

constexpr int scene = 3;
constexpr SoundId breath = sound_souffle;
constexpr SoundId pad = sound_nappe1;
constexpr SoundId music_box = sound_boite;
constexpr SoundId drop = sound_goutte;
constexpr SoundId heart = sound_coeur;
constexpr SoundId knock = sound_frappe;

using TraySound = SoundSceneFixture;

// Plays the scene from its start and returns everything recorded. The first pass runs before the
// clock moves, so elapsed 0 gets a frame of its own; each later pass first advances by step(pass)
// ticks. The loop ends when the sequence leaves this scene, and the pass limit ends it even if the
// scene never does.
SceneRun run_tray(FakeDevice& device, const std::function<uint32_t(size_t)>& step) {
    SceneRun run;
    sequence_configure({});
    start_position(scene);
    for (size_t pass = 0; current_scene() == scene && pass < 100000; ++pass) {
        if (pass > 0) SceneFixture::advance(step(pass));
        run_pass(run, device);
    }
    return run;
}

uint32_t one_tick(size_t) { return 1; }
// Four passes cover 10 ticks, as 1 + 1 + 1 + 7. A cue due just after the start of a 7-tick step is
// heard up to 6 ticks late, which the slack in the window checks must cover.
uint32_t stalling(size_t pass) { return pass % 4 == 0 ? 7 : 1; }

// Lays the caption out just to count its glyphs, the upper limit for the typing knocks. The text
// and font have to match the scene's caption, or the limit means nothing. The accents are released
// while the layout still exists, then the layout is freed.
int caption_glyphs() {
    TextLayout tl;
    text_layout_init(tl, 48);
    const int count =
        layout_text_accented(tl, font_medium(), "Les visages ne viennent pas.", 0, 178, screen_width, align_centre);
    release_accents(tl);
    text_layout_free(tl);
    return count;
}

// The drops falling in (volume 170) and the deep knock that opens each rocking (90).
void split_drops(const SceneRun& run, std::vector<CuePlay>& drops, std::vector<CuePlay>& rockings) {
    // Both cues use the same sound, so volume alone tells them apart: whatever is not at 170
    // counts as a rocking. A change to the drop's volume has to be made here too.
    for (const CuePlay& p : run.plays_of(scene, drop)) (p.volume == 170 ? drops : rockings).push_back(p);
}

// What every run must hear, however many frames were dropped.
void expect_cues_in_their_windows(const SceneRun& run) {
    // The ticks at which a frame really ran. Expected times go through this list, because a cue
    // due on a skipped tick can sound no earlier than the next frame.
    const std::vector<uint32_t> frames = run.frames_of(scene);

    // The heartbeat quickens and grows louder until tick 2240.
    const std::vector<CuePlay> beats = run.plays_of(scene, heart);
    ASSERT_GE(beats.size(), 15u);
    EXPECT_EQ(beats[0].elapsed, first_frame_from(frames, 560));
    for (size_t i = 0; i < beats.size(); ++i) {
        const uint32_t e = beats[i].elapsed;
        EXPECT_LT(e, 2240u);
        // Integer division, so the volume rises by one every 40 ticks: 134 at tick 560, 175 at
        // tick 2239.
        EXPECT_EQ(beats[i].volume, static_cast<int>(120 + e / 40)) << e;
        EXPECT_EQ(beats[i].rate, semitone_rate(-4));
        if (i > 0) {
            // Each gap is worked out from the tick at which the previous beat was really heard, so
            // a late beat moves all later ones. A beat at 2100 is followed 108 - 30 = 78 ticks
            // later.
            EXPECT_EQ(e, first_frame_from(frames, beats[i - 1].elapsed + 108 - beats[i - 1].elapsed / 70));
        }
    }
    EXPECT_GT(first_frame_from(frames, beats.back().elapsed + 108 - beats.back().elapsed / 70), 2239u)
        << "no beat left out before the end of its window";

    // The music box until tick 2100.
    const std::vector<CuePlay> notes = run.plays_of(scene, music_box);
    ASSERT_GE(notes.size(), 6u);
    EXPECT_EQ(notes[0].elapsed, first_frame_from(frames, 210));
    for (size_t i = 0; i < notes.size(); ++i) {
        EXPECT_LT(notes[i].elapsed, 2100u);
        EXPECT_EQ(notes[i].volume, 110);
        if (i > 0) {
            EXPECT_GE(notes[i].elapsed - notes[i - 1].elapsed, 126u);
            // The 9 extra ticks allow for a note falling due on a dropped frame. The lower limit
            // needs no slack, as it is the shortest gap allowed even then.
            EXPECT_LE(notes[i].elapsed - notes[i - 1].elapsed, 279u + 9u);
        }
    }

    // Drops until tick 2170, each once.
    std::vector<CuePlay> drops;
    std::vector<CuePlay> rockings;
    split_drops(run, drops, rockings);
    ASSERT_GE(drops.size(), 4u);
    EXPECT_EQ(drops[0].elapsed, first_frame_from(frames, 280));
    for (size_t i = 0; i < drops.size(); ++i) {
        EXPECT_LT(drops[i].elapsed, 2170u);
        EXPECT_GE(drops[i].rate, semitone_rate(-5));
        EXPECT_LE(drops[i].rate, semitone_rate(7));
        if (i > 0) {
            // new_drop counts 175 + 0..244 ticks from the tick at which it runs, so lateness can
            // lengthen a gap but not shorten it. That is why only the upper limit has slack.
            EXPECT_GE(drops[i].elapsed - drops[i - 1].elapsed, 175u);
            EXPECT_LE(drops[i].elapsed - drops[i - 1].elapsed, 419u + 9u);
        }
    }

    // Every rocking opens with its knock: the first at 630, then one per rocking, 175 ticks
    // of rocking and 350..699 of rest apart.
    ASSERT_GE(rockings.size(), 3u);
    EXPECT_EQ(rockings[0].elapsed, first_frame_from(frames, 630));
    for (size_t i = 0; i < rockings.size(); ++i) {
        EXPECT_EQ(rockings[i].rate, semitone_rate(-24));
        if (i > 0) {
            // Here the lower limit has slack too: a knock heard late and followed by one on time
            // lie closer together than their planned times. The upper limit leaves room for two
            // late frames.
            EXPECT_GE(rockings[i].elapsed - rockings[i - 1].elapsed, 175u + 350u - 9u);
            EXPECT_LE(rockings[i].elapsed - rockings[i - 1].elapsed, 175u + 699u + 18u);
        }
    }
    // Even the longest wait after the last knock must lead past tick 3219. A last knock at 2300
    // would fail, since 2300 + 892 = 3192 leaves time for another.
    EXPECT_GT(rockings.back().elapsed + 175 + 699 + 18, 3219u) << "no rocking without its knock";

    // The caption's knocks, never more than its glyphs.
    const std::vector<CuePlay> knocks = run.plays_of(scene, knock);
    for (const CuePlay& p : knocks) {
        EXPECT_GE(p.elapsed, 2310u);
        EXPECT_LT(p.elapsed, 3010u);
    }
    EXPECT_GT(knocks.size(), 0u);
    // Not an equality, because a frame after a long step can reveal several glyphs with a single
    // knock. The run at one tick per pass checks the exact number.
    EXPECT_LE(knocks.size(), static_cast<size_t>(caption_glyphs()));

    const std::vector<LoopFade> pad_fades = run.fades_of(scene, pad);
    ASSERT_EQ(pad_fades.size(), 1u) << "stopped once at 2800; the clean-up finds it off";
    EXPECT_EQ(pad_fades[0].elapsed, first_frame_from(frames, 2800));
    EXPECT_TRUE(pad_fades[0].stopped);
    EXPECT_EQ(pad_fades[0].samples, ms_to_samples(5000));
}

TEST_F(TraySound, TrayCuesLandInTheirWindows) {
    const SceneRun run = run_tray(scope.fake, one_tick);
    expect_cues_in_their_windows(run);

    const std::vector<CuePlay> beats = run.plays_of(scene, heart);
    // 120 + 560 / 40 = 134.
    EXPECT_EQ(beats.front().volume, 134);
    EXPECT_EQ(beats[1].elapsed - beats[0].elapsed, 102u) << "about every 100 ticks at first";
    EXPECT_LE(beats.back().elapsed - beats[beats.size() - 2].elapsed, 81u) << "about every 77 at the end";
    // 120 + 2160 / 40 = 174, so the last beat falls at tick 2160 or later.
    EXPECT_GE(beats.back().volume, 174);

    Melody melody;
    // A second melody with the same seed and settings as the scene's repeats its notes. Each note
    // heard takes one step from it, so a note missing or played twice puts all later comparisons
    // out of step.
    melody_init(&melody, scene_seed() ^ 0x3434, 2, -2, 9);
    for (const CuePlay& note : run.plays_of(scene, music_box))
        EXPECT_EQ(note.rate, semitone_rate(melody_next(&melody) - 12));

    // With a frame on every tick no two glyphs share a knock, so the count is exact.
    EXPECT_EQ(run.plays_of(scene, knock).size(), static_cast<size_t>(caption_glyphs()));

    const std::vector<CuePlay> breaths = run.plays_of(scene, breath);
    const std::vector<CuePlay> pads = run.plays_of(scene, pad);
    ASSERT_EQ(breaths.size(), 1u);
    ASSERT_EQ(pads.size(), 1u);
    EXPECT_EQ(breaths[0].volume, 90);
    EXPECT_EQ(pads[0].elapsed, 0u);
    EXPECT_TRUE(pads[0].loop);
    EXPECT_EQ(pads[0].volume, 95);
    EXPECT_EQ(pads[0].rate, semitone_rate(-5));
    EXPECT_FALSE(cue_loop_is_on(pad));
}

TEST_F(TraySound, DroppedFramesKeepTheTrayCuesInTheirWindows) {
    expect_cues_in_their_windows(run_tray(scope.fake, stalling));
}

TEST_F(TraySound, DrawingTheTrayAloneSoundsNothing) {
    // The music box, a drop, the heart, a rocking, a typed glyph, the pad's stop.
    expect_drawing_alone_is_silent(scene, {210, 280, 560, 630, 2311, 2800});
}

// Equal states mean that both generators give the same numbers from here on. Comparing them after
// a replay therefore also shows that new_drop drew neither more nor fewer numbers than expected.
bool same_state(const Rng& a, const Rng& b) { return a.s0 == b.s0 && a.s1 == b.s1 && a.s2 == b.s2 && a.s3 == b.s3; }

TEST_F(TraySound, ADropTakesTheFirstFreeSlotAndIsSkippedWhenAllAreBusy) {
    struct Case {
        unsigned busy;  // bit k: slot k is in use
        uint32_t e;
        int32_t next;
        int slot;  // the slot the drop takes, -1 none
        bool due;
    };
    // 0x1B is binary 11011, which leaves slot 2 as the only free one; 0x1F fills all five. A drop
    // is due from its next tick on, but only before 2170: 279 is one tick early for 280, and 2170
    // is too late although the drop was planned for 2000.
    for (const Case c : {Case{0x00, 280, 280, 0, true}, Case{0x01, 500, 300, 1, true}, Case{0x1B, 500, 300, 2, true},
                         Case{0x1F, 600, 300, -1, true}, Case{0x1F, 2169, 2000, -1, true},
                         Case{0x00, 279, 280, -1, false}, Case{0x00, 2170, 2000, -1, false}}) {
        Drops drops;
        // A start of -1 marks a free slot; 100 stands for a drop already falling.
        for (int k = 0; k < 5; ++k) drops.slots[k] = DropSlot{k, k, (c.busy >> k) & 1 ? 100 : -1};
        drops.next_drop_tick = c.next;
        const Drops before = drops;
        Rng rng;
        rng_seed(rng, 77 + c.e);
        // The copy replays the draws that new_drop should make. The order is part of the check: x,
        // y, pitch, then the next time, with the first three left out when no slot is free.
        Rng expected = rng;
        // This is the serial the next voice will get. The new sound is therefore the voice
        // carrying exactly this number, and the counter then stands one higher.
        const uint32_t serial = mixer_voice_serial();

        new_drop(drops, rng, c.e);

        if (!c.due) {
            EXPECT_TRUE(same_state(rng, expected)) << c.e << ": nothing drawn";
            EXPECT_EQ(drops.next_drop_tick, c.next);
            EXPECT_EQ(mixer_voice_serial(), serial);
            continue;
        }
        if (c.slot >= 0) {
            const int x = 40 + static_cast<int>(rng_below(expected, 240));
            const int y = 30 + static_cast<int>(rng_below(expected, 140));
            const int pitch = rng_range(expected, -5, 7);
            EXPECT_EQ(drops.slots[c.slot].x, x);
            EXPECT_EQ(drops.slots[c.slot].y, y);
            EXPECT_EQ(drops.slots[c.slot].start, static_cast<int32_t>(c.e));
            ASSERT_EQ(mixer_voice_serial(), serial + 1);
            bool heard = false;
            for (int v = 0; v < voice_count; ++v) {
                const Voice& voice = mixer_voice(v);
                if (!voice.active || voice.serial != serial) continue;
                heard = true;
                EXPECT_EQ(voice.slot, sound_slot(drop));
                // A voice keeps its rate with 8 more fraction bits than semitone_rate gives.
                EXPECT_EQ(voice.rate >> 8, semitone_rate(pitch));
                EXPECT_EQ(voice.volume_target, 170);
            }
            EXPECT_TRUE(heard);
            // Ends the voice so that sounds do not pile up in the mixer from case to case.
            sample_stop(sound_slot(drop));
        } else {
            EXPECT_EQ(mixer_voice_serial(), serial) << "no slot, no sound";
        }
        for (int k = 0; k < 5; ++k) {
            if (k == c.slot) continue;
            EXPECT_EQ(drops.slots[k].start, before.slots[k].start) << k;
        }
        // The next drop time is drawn either way, so the generator goes on in step.
        EXPECT_EQ(drops.next_drop_tick, static_cast<int32_t>(c.e + 175 + rng_below(expected, 245)));
        EXPECT_TRUE(same_state(rng, expected));
    }
}

TEST_F(SceneFixture, DevelopmentBringsDarkTonesUpFirstThenOverDevelops) {
    scenes_first_use_init();
    build_develop_tables();
    for (int r = 0; r < development_levels; ++r)
        for (int i = 160; i < 256; ++i) ASSERT_EQ(develop_table_row(r)[i], i) << "fire, blue and paper stay put";
    // Level 0: blank paper wherever the print has a tone.
    for (int i = 0; i < 128; ++i) EXPECT_EQ(develop_table_row(0)[i], ramp0_index(930)) << i;
    for (int i = 128; i < 160; ++i) EXPECT_EQ(develop_table_row(0)[i], ramp1_index(930)) << i;

    // Share of the way from paper to the finished tone that index i has come at level r.
    const auto come = [](int r, int i) {
        // The finished shade of index i. For i = 0 it is 0, so a table shade of 0.465 means half
        // the way. The divisor nears zero for shades close to 0.93, so this suits only clearly
        // darker indices such as 0 and 90.
        const double x = i / 127.0;
        return (0.93 - shade_of_index(develop_table_row(r)[i])) / (0.93 - x);
    };
    for (int r : {10, 20, 30}) EXPECT_GT(come(r, 0), come(r, 90) + 0.05) << r;
    EXPECT_GT(come(49, 0), 0.98) << "the darks are in by the right point";
    // Over-development may only darken. The 0.01 allows for shades being rounded to the nearest
    // table index.
    for (int i = 0; i < 128; ++i)
        EXPECT_LE(shade_of_index(develop_table_row(63)[i]), shade_of_index(develop_table_row(49)[i]) + 0.01) << i;
    EXPECT_LT(shade_of_index(develop_table_row(63)[64]), 0.5 * shade_of_index(develop_table_row(49)[64]));
    // Faces come up only a third of the way.
    EXPECT_GT(shade_of_index(develop_table_row(63)[128]), 0.7);
}

TEST(TrayDevelopment, CurveReaches50At2100And63At2660) {
    struct Case {
        uint32_t e;
        int level;
    };
    // Two straight pieces in integer arithmetic. From 140 to 2100 the level climbs by 50: at 1120
    // it is 980 * 50 / 1960 = 25. From 2100 to 2660 it climbs by 13: at 2380 it is 50 + 6.5, cut
    // to 56. Before and after, it stays at 0 and 63.
    for (const Case c :
         {Case{0, 0}, Case{140, 0}, Case{1120, 25}, Case{2100, 50}, Case{2380, 56}, Case{2660, 63}, Case{3219, 63}})
        EXPECT_EQ(development_level(c.e), c.level) << c.e;
}

TEST_F(SceneFixture, ThePrintHasCurvedCorners) {
    // 9 is neither of the mask's two values, so a byte that is never written can be found at the
    // end.
    std::vector<uint8_t> mask(screen_bytes, 9);
    ASSERT_TRUE(build_print_mask(mask.data()));
    View v;
    view_close_up(&v);
    int x0, y0, x1, y1;
    view_to_pixel(&v, 0.0f, 0.0f, &x0, &y0);
    view_to_pixel(&v, 2048.0f, 1312.0f, &x1, &y1);
    // The print needs a margin on every side, because the cases below also look at pixels just
    // outside its edges.
    ASSERT_GT(x0, 10);
    ASSERT_LT(x1, 310);
    ASSERT_GT(y0, 5);
    ASSERT_LT(y1, 195);
    struct Case {
        int x, y;
        int on;
    };
    // x1 and y1 are the first column and row outside the print. The corner is cut in steps: the
    // top row is off at x0 but on at x0 + 4, the second row is on from x0 + 2, and the left column
    // is off at y0 + 3 and on at y0 + 4.
    for (const Case c :
         {Case{x0, y0, 0}, Case{x0 + 1, y0 + 1, 0}, Case{x0 + 2, y0 + 1, 1}, Case{x0, y0 + 3, 0}, Case{x0, y0 + 4, 1},
          Case{x0 + 4, y0, 1}, Case{x0 - 1, y0 + 50, 0}, Case{x0, y0 + 50, 1}, Case{x1 - 1, y1 - 1, 0},
          Case{x1 - 3, y1 - 2, 1}, Case{x1 - 1, y0 + 50, 1}, Case{x1, y0 + 50, 0}, Case{x0 + 50, y1, 0},
          Case{x0 + 50, y1 - 1, 1}, Case{x1 - 1, y0, 0}, Case{x0, y1 - 1, 0}})
        EXPECT_EQ(mask[c.y * screen_width + c.x], c.on) << c.x - x0 << "," << c.y - y0;
    EXPECT_EQ(std::count(mask.begin(), mask.end(), 9), 0) << "every pixel is decided";
}

// A picture in which every pixel of a row differs from its neighbours.
void fill_pattern(uint8_t* image) {
    // Steps of 3 modulo 256 repeat only after 256 pixels, so a small shift of a row cannot be
    // mistaken for another one.
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x)
            image[y * screen_width + x] = static_cast<uint8_t>((x * 3 + y * 7) & 255);
}

TEST_F(SceneFixture, TheRockingWaveMovesOnlyTheMiddleRowsAndAtMostTwoPixels) {
    std::vector<uint8_t> original(screen_bytes);
    fill_pattern(original.data());
    // The amplitude 2 - 2 * d / 175 is cut to whole pixels. At 87 it is still 2 - 174 / 175 = 2,
    // at 88 it is 2 - 176 / 175 = 1, so these two values sit on either side of the change.
    for (int d : {0, 40, 87, 88, 120, 174}) {
        std::memcpy(back_buffer(), original.data(), screen_bytes);
        row_wave(10, 190, 2 - 2 * d / 175, 120, 14 * d, false);
        int moved = 0;
        for (int y = 0; y < screen_height; ++y) {
            const uint8_t* row = back_buffer() + y * screen_width;
            const uint8_t* was = original.data() + y * screen_width;
            if (y < 10 || y > 190) {
                EXPECT_EQ(std::memcmp(row, was, screen_width), 0) << "row " << y << " at d " << d;
                continue;
            }
            bool explained = false;
            // Looks for one shift of at most two pixels that accounts for the whole row, with the
            // edge pixel repeated where the row has moved away. A row bent unevenly matches none.
            for (int s = -2; s <= 2 && !explained; ++s) {
                bool same = true;
                for (int x = 0; x < screen_width && same; ++x)
                    same = row[x] == was[std::clamp(x - s, 0, screen_width - 1)];
                explained = same;
                moved += same && s != 0;
            }
            EXPECT_TRUE(explained) << "row " << y << " at d " << d;
        }
        // Without this, a wave that left every row in place would pass.
        EXPECT_GT(moved, 50) << d;
    }
}

TEST_F(SceneFixture, RowWaveShiftsOrRotatesAndFillsWithTheEdgePixel) {
    std::vector<uint8_t> original(screen_bytes);
    fill_pattern(original.data());
    // Period 1024: row 50 reads the sine at 50 + phase, here +1 (phase 206) or -1 (718).
    struct Case {
        int amplitude;
        int phase;
        bool wrap;
        int shift;  // pixels to the right
    };
    // Shifts wider than the screen are included. When rotating, 400 acts as 80 and 100000 as 160,
    // the remainders by 320. When filling, a shift of 320 or more to the right leaves only the
    // row's first pixel, and -400 only its last.
    for (const Case c :
         {Case{5, 206, false, 5}, Case{5, 718, false, -5}, Case{-5, 206, false, -5}, Case{5, 206, true, 5},
          Case{5, 718, true, -5}, Case{400, 206, true, 400}, Case{400, 718, true, -400}, Case{400, 206, false, 400},
          Case{400, 718, false, -400}, Case{320, 206, false, 320}, Case{100000, 206, true, 100000}}) {
        std::memcpy(back_buffer(), original.data(), screen_bytes);
        row_wave(50, 50, c.amplitude, 1024, c.phase, c.wrap);
        const uint8_t* was = original.data() + 50 * screen_width;
        for (int x = 0; x < screen_width; ++x) {
            // In C++ the remainder of a negative number is negative or zero, so the width is added
            // and the remainder taken again to get a column from 0 to 319.
            const int from = c.wrap ? ((x - c.shift) % screen_width + screen_width) % screen_width
                                    : std::clamp(x - c.shift, 0, screen_width - 1);
            ASSERT_EQ(back_buffer()[50 * screen_width + x], was[from]) << c.amplitude << " " << c.phase << " x " << x;
        }
        EXPECT_EQ(std::memcmp(back_buffer(), original.data(), 50 * screen_width), 0);
        EXPECT_EQ(
            std::memcmp(back_buffer() + 51 * screen_width, original.data() + 51 * screen_width, 149 * screen_width), 0);
    }

    // Rows given upside down, off the screen, or a period of 0.
    std::memcpy(back_buffer(), original.data(), screen_bytes);
    row_wave(60, 40, 3, 30, 0, false);
    std::vector<uint8_t> forward(back_buffer(), back_buffer() + screen_bytes);
    std::memcpy(back_buffer(), original.data(), screen_bytes);
    row_wave(40, 60, 3, 30, 0, false);
    EXPECT_EQ(std::memcmp(back_buffer(), forward.data(), screen_bytes), 0);
    // Nothing is compared here; the calls only have to return. They cover a range reaching past
    // both screen edges with a period of 0, and rows wholly below the screen with a negative
    // period.
    row_wave(-500, 900, 3, 0, 0, true);
    row_wave(300, 250, 3, -7, 0, false);
}

TEST_F(SceneFixture, RippleBendsTheInsideOfItsCircleOnly) {
    scenes_first_use_init();
    uint8_t* copy = scratch_buffer(scratch_frame_copy);
    ASSERT_NE(copy, nullptr);
    fill_pattern(copy);
    const auto distance = [](int x, int y, int cx, int cy) {
        return isqrt(static_cast<uint32_t>((x - cx) * (x - cx) + (y - cy) * (y - cy)));
    };
    // ripple takes its pixels from the pattern in the frame copy and writes to the back buffer. On
    // a plain 200 background, whatever it writes stands out, except pattern pixels that happen to
    // be 200 themselves.
    std::vector<uint8_t> blank(screen_bytes, 200);

    struct Case {
        int cx, cy, amplitude, phase, radius;
        bool changes;
    };
    // The circles at (0, 0) and (319, 199) lie partly off the screen. An amplitude of zero or
    // less, or a radius of 0, must leave the frame as it is.
    for (const Case c : {Case{160, 100, 3, 0, 30, true}, Case{160, 100, 1, 900, 60, true}, Case{0, 0, 3, 300, 60, true},
                         Case{319, 199, 2, 30, 40, true}, Case{160, 100, 0, 0, 30, false},
                         Case{160, 100, 3, 0, 0, false}, Case{160, 100, -2, 0, 30, false}}) {
        std::memcpy(back_buffer(), blank.data(), screen_bytes);
        ripple(c.cx, c.cy, c.amplitude, c.phase, c.radius);
        int changed = 0;
        for (int y = 0; y < screen_height; ++y)
            for (int x = 0; x < screen_width; ++x) {
                const int p = y * screen_width + x;
                if (back_buffer()[p] == 200) continue;
                ++changed;
                const uint32_t d = distance(x, y, c.cx, c.cy);
                ASSERT_GT(d, 0u) << "the centre stays";
                ASSERT_LT(d, static_cast<uint32_t>(c.radius)) << x << "," << y;
            }
        EXPECT_EQ(changed > 0, c.changes) << c.cx << "," << c.cy << " amplitude " << c.amplitude;
    }
}

TEST_F(SceneFixture, TheLightRingLightensPointsOnItsCircle) {
    scenes_first_use_init();
    build_develop_tables();
    // The ring is found by pixels that differ from 40, so the table must really change that index.
    ASSERT_GT(shade_of_index(lighten_table()[40]), shade_of_index(40));
    struct Case {
        int cx, cy, r;
    };
    for (const Case c : {Case{160, 100, 20}, Case{160, 100, 56}, Case{0, 0, 30}, Case{318, 198, 12}}) {
        clear_back_buffer(40);
        draw_ring(c.cx, c.cy, c.r);
        int lit = 0;
        for (int y = 0; y < screen_height; ++y)
            for (int x = 0; x < screen_width; ++x) {
                if (back_buffer()[y * screen_width + x] == 40) continue;
                ++lit;
                const int dx = x - c.cx;
                const int dy = y - c.cy;
                const int d2 = dx * dx + dy * dy;
                // Squares are compared to avoid a root. For radius 20 a lit pixel may have a
                // squared distance from 324 to 484, which is two pixels either way.
                EXPECT_GE(d2, (c.r - 2) * (c.r - 2)) << x << "," << y;
                EXPECT_LE(d2, (c.r + 2) * (c.r + 2)) << x << "," << y;
            }
        EXPECT_GT(lit, 8) << c.r;
    }
    clear_back_buffer(40);
    draw_ring(160, 100, 20);
    // 160 + 20 = 180 on the centre's row. The value must be exactly one pass through the table, so
    // this pixel may not be lightened twice.
    EXPECT_EQ(back_buffer()[100 * screen_width + 180], lighten_table()[40]) << "angle 0 points right";
    EXPECT_EQ(back_buffer()[100 * screen_width + 160], 40);
}

}  // namespace
