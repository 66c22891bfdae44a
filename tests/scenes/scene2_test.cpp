// Scene 2, the posing, on the recording clock: one piano note per figure, the glass notes,
// one knock per typed glyph, shutter and flash with the pad's glide and fade, the falling
// phrase and the bell, also with dropped frames; the flash's white palette and its haze;
// the figures growing in through the grain texture; the picture turned upside down.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "audio/mixer.hpp"
#include "audio/output.hpp"
#include "gfx/draw.hpp"
#include "gfx/palette.hpp"
#include "imagery/background_cache.hpp"
#include "platform/device.hpp"
#include "scene_run.hpp"
#include "scenes/framework.hpp"
#include "scenes/scene2_posing.hpp"
#include "scenes/scene_table.hpp"
#include "text/accents.hpp"
#include "text/layout.hpp"

namespace {

constexpr int scene = 2;
constexpr SoundId breath = sound_souffle;
constexpr SoundId pad = sound_nappe2;
constexpr SoundId music_box = sound_boite;
constexpr SoundId piano = sound_piano;
constexpr SoundId glass = sound_verre;
constexpr SoundId bell = sound_cloche;
constexpr SoundId shutter = sound_declic;
constexpr SoundId flash = sound_flash;
constexpr SoundId knock = sound_frappe;

using PosingSound = SoundSceneFixture;

int glyph_count(const char* text) {
    TextLayout tl;
    text_layout_init(tl, 40);
    const int count = layout_text_accented(tl, font_medium(), text, 0, 170, screen_width, align_centre);
    release_accents(tl);
    text_layout_free(tl);
    return count;
}

std::vector<uint32_t> ticks_of(const std::vector<CuePlay>& plays) {
    std::vector<uint32_t> out;
    for (const CuePlay& p : plays) out.push_back(p.elapsed);
    return out;
}

// The scene from its start to its end through the sequencer; after_pass sees every pass.
SceneRun run_posing(FakeDevice& device, const std::function<uint32_t(size_t)>& step,
                    const std::function<void(const Pass&)>& after_pass = nullptr) {
    SceneRun run;
    sequence_configure({});
    start_position(scene);
    for (size_t pass = 0; current_scene() == scene && pass < 100000; ++pass) {
        if (pass > 0) SceneFixture::advance(step(pass));
        run_pass(run, device);
        if (after_pass) after_pass(run.passes.back());
    }
    return run;
}

uint32_t one_tick(size_t) { return 1; }
// Stalls of 7 ticks every fourth pass: frames are dropped all through the scene.
uint32_t stalling(size_t pass) { return pass % 4 == 0 ? 7 : 1; }

// What every run must hear, however many frames were dropped.
void expect_cues_on_their_frames(const SceneRun& run, uint32_t seed) {
    const std::vector<uint32_t> frames = run.frames_of(scene);

    // One piano note per figure, on the first frame of its arrival, from the scene's melody;
    // the music box joins on the third and sixth.
    Melody melody;
    melody_init(&melody, seed ^ 0x3E3E, 0, -3, 7);
    const std::vector<CuePlay> notes = run.plays_of(scene, piano);
    ASSERT_EQ(notes.size(), 8u);
    for (size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(notes[k].elapsed, first_frame_from(frames, 210 + 196 * static_cast<uint32_t>(k))) << k;
        EXPECT_EQ(notes[k].rate, semitone_rate(melody_next(&melody) - 12)) << k;
        EXPECT_EQ(notes[k].volume, 170);
    }
    std::vector<CuePlay> box_with_figures;
    std::vector<CuePlay> phrase;
    for (const CuePlay& p : run.plays_of(scene, music_box)) (p.volume == 70 ? box_with_figures : phrase).push_back(p);
    ASSERT_EQ(box_with_figures.size(), 2u);
    EXPECT_EQ(box_with_figures[0].elapsed, notes[2].elapsed);
    EXPECT_EQ(box_with_figures[0].rate, semitone_rate(3));
    EXPECT_EQ(box_with_figures[1].elapsed, notes[5].elapsed);
    EXPECT_EQ(box_with_figures[1].rate, semitone_rate(8));

    // The two glass notes once, on the first frame of the turn.
    const std::vector<CuePlay> glass_notes = run.plays_of(scene, glass);
    ASSERT_EQ(glass_notes.size(), 2u);
    uint32_t turn = 0;
    for (uint32_t e : frames)
        if (e > 1855) {
            turn = e;
            break;
        }
    EXPECT_EQ(glass_notes[0].elapsed, turn);
    EXPECT_EQ(glass_notes[0].rate, semitone_rate(7));
    EXPECT_EQ(glass_notes[0].volume, 110);
    EXPECT_EQ(glass_notes[1].elapsed, turn);
    EXPECT_EQ(glass_notes[1].rate, 256);
    EXPECT_EQ(glass_notes[1].volume, 80);

    // One knock per new glyph, never more than the glyphs, and none once the shutter is due.
    size_t first_line = 0;
    size_t second_line = 0;
    for (const CuePlay& p : run.plays_of(scene, knock)) {
        ASSERT_GE(p.elapsed, 2100u);
        ASSERT_LT(p.elapsed, 2485u);
        ++(p.elapsed < 2282 ? first_line : second_line);
    }
    EXPECT_LE(first_line, static_cast<size_t>(glyph_count("Ne bougez plus.")));
    EXPECT_LE(second_line, static_cast<size_t>(glyph_count("Regardez l'objectif.")));
    EXPECT_GT(first_line, 0u);
    EXPECT_GT(second_line, 0u);

    const std::vector<CuePlay> clicks = run.plays_of(scene, shutter);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].elapsed, first_frame_from(frames, 2485));
    EXPECT_EQ(clicks[0].volume, 256);
    const std::vector<CuePlay> flashes = run.plays_of(scene, flash);
    ASSERT_EQ(flashes.size(), 1u);
    EXPECT_EQ(flashes[0].elapsed, first_frame_from(frames, 2499));
    EXPECT_EQ(flashes[0].volume, 215);
    const std::vector<LoopFade> pad_fades = run.fades_of(scene, pad);
    ASSERT_EQ(pad_fades.size(), 1u) << "stopped by the flash; the clean-up finds it off";
    EXPECT_EQ(pad_fades[0].elapsed, flashes[0].elapsed);
    EXPECT_TRUE(pad_fades[0].stopped);
    EXPECT_EQ(pad_fades[0].target, 0);
    EXPECT_EQ(pad_fades[0].samples, ms_to_samples(7000));

    // The falling phrase: five notes 91 ticks apart.
    const int phrase_notes[5] = {7, 3, 0, -5, -9};
    ASSERT_EQ(phrase.size(), 5u);
    for (size_t n = 0; n < 5; ++n) {
        EXPECT_EQ(phrase[n].elapsed, first_frame_from(frames, 2730 + 91 * static_cast<uint32_t>(n))) << n;
        EXPECT_EQ(phrase[n].rate, semitone_rate(phrase_notes[n])) << n;
        EXPECT_EQ(phrase[n].volume, 150);
    }
    const std::vector<CuePlay> bells = run.plays_of(scene, bell);
    ASSERT_EQ(bells.size(), 1u);
    EXPECT_EQ(bells[0].elapsed, first_frame_from(frames, 3080));
    EXPECT_EQ(bells[0].rate, semitone_rate(-12));
    EXPECT_EQ(bells[0].volume, 130);
}

TEST_F(PosingSound, PosingCuesLandOnTheirTicks) {
    bool flash_seen = false;
    bool after_flash_seen = false;
    const auto at_flash = [&](const Pass& p) {
        if (p.scene != scene || !p.drew) return;
        const Palette& palette = current_palette();
        bool all_same = true;
        for (int i = 1; i < 256; ++i) all_same = all_same && std::memcmp(&palette[i * 3], &palette[0], 3) == 0;
        if (p.elapsed == 2499) {
            flash_seen = true;
            EXPECT_TRUE(all_same) << "the flash whitens every colour";
            EXPECT_GE(palette[0], 62);
            // The pad sinks an octave over four seconds as it fades.
            bool gliding = false;
            for (int v = 0; v < voice_count; ++v) {
                const Voice& voice = mixer_voice(v);
                if (!voice.active || voice.slot != sound_slot(pad)) continue;
                gliding = true;
                EXPECT_EQ(voice.rate_target, semitone_rate(-12));
                EXPECT_EQ(voice.glide_left, static_cast<int32_t>(ms_to_samples(4000) - 315));
            }
            EXPECT_TRUE(gliding);
        } else if (p.elapsed == 2502) {
            after_flash_seen = true;
            EXPECT_FALSE(all_same) << "the haze has begun to lift";
        }
    };
    const SceneRun run = run_posing(scope.fake, one_tick, at_flash);
    EXPECT_TRUE(flash_seen);
    EXPECT_TRUE(after_flash_seen);
    expect_cues_on_their_frames(run, scene_seed());

    // Without dropped frames every glyph knocks once.
    size_t knocks[2] = {0, 0};
    for (const CuePlay& p : run.plays_of(scene, knock)) ++knocks[p.elapsed < 2282 ? 0 : 1];
    EXPECT_EQ(knocks[0], static_cast<size_t>(glyph_count("Ne bougez plus.")));
    EXPECT_EQ(knocks[1], static_cast<size_t>(glyph_count("Regardez l'objectif.")));
    EXPECT_EQ(ticks_of(run.plays_of(scene, shutter)), std::vector<uint32_t>{2487});

    // The breath and the pad start with the scene.
    const std::vector<CuePlay> breaths = run.plays_of(scene, breath);
    const std::vector<CuePlay> pads = run.plays_of(scene, pad);
    ASSERT_EQ(breaths.size(), 1u);
    ASSERT_EQ(pads.size(), 1u);
    EXPECT_EQ(breaths[0].elapsed, 0u);
    EXPECT_TRUE(breaths[0].loop);
    EXPECT_EQ(breaths[0].volume, 110);
    EXPECT_TRUE(pads[0].loop);
    EXPECT_EQ(pads[0].volume, 120);
    EXPECT_TRUE(cue_loop_is_on(breath)) << "the breath runs on into the next scene";
    EXPECT_FALSE(cue_loop_is_on(pad));
}

TEST_F(PosingSound, DroppedFramesDelayThePosingCuesButNeverRepeatOrLoseThem) {
    const SceneRun run = run_posing(scope.fake, stalling);
    expect_cues_on_their_frames(run, scene_seed());
}

TEST_F(PosingSound, DrawingThePosingAloneSoundsNothing) {
    // A figure's note, the glass, a typed glyph, the shutter, the flash, the phrase, the bell.
    expect_drawing_alone_is_silent(scene, {210, 1858, 2101, 2487, 2499, 2730, 3080});
}

TEST(PosingGrading, FadeInFlashHazeAndFadeOut) {
    struct Case {
        uint32_t e;
        int brightness, haze, mix;
    };
    // The haze stays wholly white for the flash's first three ticks, then lifts along a
    // cubic curve over 224 ticks.
    for (const Case c : {Case{0, 0, 0, 0}, Case{105, 400, 0, 0}, Case{210, 800, 0, 0}, Case{2498, 800, 0, 0},
                         Case{2499, 1000, 1000, 1000}, Case{2500, 1000, 1000, 1000}, Case{2501, 1000, 1000, 1000},
                         Case{2502, 1000, 961, 1000}, Case{2723, 1000, 0, 1000}, Case{3499, 1000, 0, 1000},
                         Case{3563, 500, 0, 1000}, Case{3626, 0, 0, 1000}, Case{3639, 0, 0, 1000}}) {
        GradingParams g;
        grading_defaults(g);
        posing_grading(c.e, g);
        EXPECT_EQ(g.brightness, c.brightness) << c.e;
        EXPECT_EQ(g.haze, c.haze) << c.e;
        EXPECT_EQ(g.mix, c.mix) << c.e;
        if (c.e < 2499) {
            EXPECT_EQ(g.warmth, 0) << c.e;
        } else {
            EXPECT_GE(g.warmth, 0) << c.e;
            EXPECT_LE(g.warmth, 240) << c.e;
        }
    }
}

TEST_F(SceneFixture, FiguresGrowInThroughTheGrainInTheirOrder) {
    run_scene(2);  // the start fetches the images
    const uint8_t* with = background_image(image_picture);
    const uint8_t* identity = background_image(image_picture_identity);
    const uint8_t* without = background_image(image_empty_picture);
    const uint8_t* grain = background_image(image_grain);
    ASSERT_TRUE(with && identity && without && grain);

    // The figures shown whole at e (by their place in the order) and the one growing in.
    struct Case {
        uint32_t e;
        int whole;    // figures appearance_table[0 .. whole - 1]
        int growing;  // the figure growing in, or 0
        int threshold;
    };
    for (const Case c : {Case{0, 0, 0, 0}, Case{210, 0, 7, 0}, Case{307, 0, 7, 148}, Case{405, 0, 7, 298},
                         Case{406, 1, 3, 0}, Case{1680, 7, 2, 150}, Case{1778, 8, 0, 0}, Case{3000, 8, 0, 0}}) {
        bool shown[9] = {};
        for (int r = 0; r < c.whole; ++r) shown[appearance_table[r]] = true;
        compose_photo(c.e);
        int differences = 0;
        for (int p = 0; p < screen_bytes; ++p) {
            const int id = identity[p] & 15;
            const bool in_view = shown[id] || (id == c.growing && grain[p] < c.threshold);
            // Once all are in view the whole picture is the one with the figures.
            const bool whole_picture = c.whole == 8 || (id != 0 && in_view);
            differences += back_buffer()[p] != (whole_picture ? with[p] : without[p]);
        }
        EXPECT_EQ(differences, 0) << c.e;
    }
    advance(scene_duration(scene));
    run_scene(2);  // ends the scene without drawing
}

TEST_F(SceneFixture, FlipTurnsThePictureAboutTheMiddleRow) {
    scenes_first_use_init();
    // Every row its own colour: row y holds 10 + y.
    const auto fill = [] {
        for (int y = 0; y < screen_height; ++y) std::memset(back_buffer() + y * screen_width, 10 + y, screen_width);
    };
    struct Case {
        int32_t scale;
        int row;
        int colour;  // what the row shows afterwards
    };
    for (const Case c :
         {Case{-65536, 0, 2}, Case{-65536, 1, 10 + 199}, Case{-65536, 100, 110}, Case{-65536, 199, 11},
          Case{65536, 0, 10}, Case{65536, 199, 209}, Case{-32768, 0, 2}, Case{-32768, 150, 10}, Case{-32768, 100, 110},
          Case{32768, 60, 30}, Case{599, 100, 2}, Case{-599, 37, 2}, Case{600, 100, 110}, Case{600, 101, 2}}) {
        fill();
        flip_rows(c.scale);
        EXPECT_EQ(back_buffer()[c.row * screen_width], c.colour) << c.scale << " row " << c.row;
        EXPECT_EQ(back_buffer()[c.row * screen_width + screen_width - 1], c.colour) << c.scale << " row " << c.row;
    }
}

}  // namespace
