// Scene 4, the portraits and the names: "Qui étaient-ils ?" is typed on a dark screen, then
// the eight people of the photograph are shown one after another in slowly zooming close
// portraits. Under each, who the person was is typed, then three guessed first names of
// which the first two are crossed out, then a line of what is remembered. Meanwhile the
// face's features flicker into view now and then with a glass note, rise fully while a
// murmur of voices swells, and are wiped away in three sweeps with sparks and a whoosh.
//
// The portrait images after the first two are rendered during the portrait before, two
// rows a frame, alternately into scratch buffers 0 and 1.
#include "scenes/scene4_portraits.hpp"

#include <algorithm>
#include <cstring>

#include "audio/cues.hpp"
#include "audio/output.hpp"
#include "driver/sequencer.hpp"
#include "gfx/draw.hpp"
#include "gfx/grading.hpp"
#include "imagery/background_cache.hpp"
#include "imagery/face_stamps.hpp"
#include "imagery/photo_filter.hpp"
#include "platform/display.hpp"
#include "platform/frame_clock.hpp"
#include "scenes/framework.hpp"
#include "scenes/scene4_wipe.hpp"
#include "text/accents.hpp"
#include "util/easing.hpp"
#include "util/tables.hpp"

namespace {

constexpr int scene_number = 4;
constexpr const char* question_text = "Qui étaient-ils ?";

// Timeline, in ticks since the scene started (e) or into the portrait (t).
constexpr uint32_t question_start = 35;
constexpr int question_ticks_per_glyph = 4;
constexpr int description_start = 42;
constexpr int names_start = 126;
constexpr int first_strike_start = 280;
constexpr int second_strike_start = 336;
constexpr int caption_start = 378;
constexpr int crossfade_ticks = 15;
constexpr int rise_ticks = 91;
constexpr int wipe_end = rise_ticks + wipe_count * wipe_ticks;  // 217
constexpr uint32_t murmur_stop_tick = 6300;
constexpr uint32_t fade_out_start = 6335;
constexpr uint32_t fade_out_ticks = 196;

// The features' own face: the same stamp for every frame of the rise and of the wipes.
constexpr int features_strength = 150;
constexpr int features_bend = 40;
constexpr int figure_variation = 977;

// Palette indices (ramp 0).
constexpr int dark_ground = 1;
constexpr int question_colour = 112;
constexpr int cursor_colour = 80;
constexpr int description_colour = 84;
constexpr int names_colour = 116;
constexpr int caption_colour = 92;

// The text band: rows 144..149 darken step by step, the rows below by the last step.
constexpr int band_top = 144;
constexpr int band_full = 150;
static_assert(band_full - band_top == band_shade_levels - 1, "one table per row until the last");

constexpr int render_rows_per_frame = 2;
constexpr int render_rows_per_catch_up = 8;

// Scratch buffers.
constexpr int previous_frame_scratch = 2;
constexpr int copy_scratch = 4;

// The sounds this scene plays.
constexpr SoundId breath_sound = sound_souffle;
constexpr SoundId murmur_sound = sound_murmure;
constexpr SoundId piano_sound = sound_piano;
constexpr SoundId glass_sound = sound_verre;

Rng rng;
Melody melody;
GradingParams grading;
PortraitScene scene;

int figure_of(int p) { return scene.portrait_order[p]; }
bool female_of(int p) { return portrait_person(figure_of(p)).female; }

void build_band_shade_tables() {
    for (int k = 0; k < band_shade_levels; ++k)
        build_shade_shift_table(scene.band_shade_tables[k], -std::min(70 * (k + 1), 420));
}

void choose_texts() {
    choose_captions(rng, scene.portrait_order, scene.caption_choice);
    for (int p = 0; p < portrait_count; ++p) compose_name_question(rng, female_of(p), scene.name_question[p]);
}

// Renders the rest of the pending job at once, keeping the sound fed between slices.
void finish_pending_job() {
    if (scene.pending_portrait < 0) return;
    while (!render_job_step(&scene.job, render_rows_per_catch_up)) service_audio();
    scene.prepared_portrait = scene.pending_portrait;
    scene.pending_portrait = -1;
}

void start_job(int p) {
    render_job_init(&scene.job, &scene.portrait_view[p], 0, render_all_figures, portrait_image(p), nullptr,
                    screen_width, screen_height);
    scene.pending_portrait = p;
}

// The image of portrait p must be whole when it is first shown: a job that fell behind is
// completed now, and one that never ran (frames lost over a whole portrait) is run now.
void prepare_images(int p) {
    if (p >= 2 && scene.prepared_portrait != p) {
        if (scene.pending_portrait != p) start_job(p);
        finish_pending_job();
    }
    if (p >= 1 && p + 1 < portrait_count) start_job(p + 1);
}

void draw_glimpses(int p, int t) {
    for (const Glimpse& g : scene.glimpses) {
        if (t < g.start || t >= g.start + g.length) continue;
        draw_face_stamp(&scene.portrait_view[p], figure_of(p), g.strength, 0, g.gaze, g.bend, g.dx, g.dy,
                        g.variation);
        if (t < g.start + 3) cue_play_under_8(glass_sound, scale_degree_semitones(rng_range(rng, 0, 9)), 100);
    }
}

void draw_features(int p, int t, int cx, int cy, int hw, int hh, int zoom) {
    const int s = t - scene.name_tick;
    const int figure = figure_of(p);
    if (s >= 0 && s < rise_ticks)
        draw_face_stamp(&scene.portrait_view[p], figure, s * features_strength / rise_ticks, 0, 0, features_bend, 0,
                        0, figure * figure_variation);
    else if (s >= rise_ticks && s < wipe_end)
        face_wipe(rng, scene.portrait_view[p], figure, s - rise_ticks, cx, cy, hw * zoom / 256, hh * zoom / 256);
    if (s >= 0 && s <= 2) cue_loop_fade(murmur_sound, 150, 1200);
    if (s >= rise_ticks && s <= rise_ticks + 2) cue_loop_fade(murmur_sound, 45, 2500);
}

void darken_text_band() {
    for (int y = band_top; y < screen_height; ++y) {
        const uint8_t* table = scene.band_shade_tables[std::min(y - band_top, band_shade_levels - 1)];
        uint8_t* row = back_buffer() + y * screen_width;
        for (int x = 0; x < screen_width; ++x) row[x] = table[row[x]];
    }
}

// A text typed from `start`, with a knock for every frame in which glyphs appear.
void type_text(const TextLayout& tl, const FontContext& fc, int colour, int t, int start, int ticks_per_glyph,
               int& typed) {
    if (t <= start) return;
    draw_layout_typed_accented(tl, fc, colour, t - start, ticks_per_glyph, -1);
    cue_tick_on_increase(&typed, std::min((t - start) / ticks_per_glyph, tl.count));
}

void draw_texts(int t) {
    type_text(scene.description, font_small(), description_colour, t, description_start, 2, scene.description_typed);
    type_text(scene.names, font_medium(), names_colour, t, names_start, 3, scene.names_typed);
    if (t > first_strike_start) strike_word(scene.names, font_medium(), 0, t - first_strike_start, names_colour);
    if (t > second_strike_start) strike_word(scene.names, font_medium(), 2, t - second_strike_start, names_colour);
    type_text(scene.caption, font_small(), caption_colour, t, caption_start, 2, scene.caption_typed);
}

void remember_frame() {
    uint8_t* previous = scratch_buffer(previous_frame_scratch);
    if (previous) std::memcpy(previous, back_buffer(), screen_bytes);
}

void draw_opening(uint32_t e) {
    clear_back_buffer(dark_ground);
    if (e > question_start) {
        const int typed = static_cast<int>(e - question_start);
        draw_layout_typed_accented(scene.question, font_medium(), question_colour, typed, question_ticks_per_glyph,
                                   cursor_colour);
        cue_tick_on_increase(&scene.question_typed, std::min(typed / question_ticks_per_glyph, scene.question.count));
    }
    remember_frame();
}

void draw_portrait(uint32_t e) {
    const int p = static_cast<int>(std::min<uint32_t>((e - opening_ticks) / portrait_ticks, portrait_count - 1));
    const int t = static_cast<int>(e - opening_ticks - portrait_ticks * static_cast<uint32_t>(p));
    if (p != scene.current_portrait) {
        setup_portrait(p);
        prepare_images(p);
    }
    draw_portrait_picture(p, t);
    update_sparks();
    darken_text_band();
    draw_texts(t);
    uint8_t* now = scratch_buffer(copy_scratch);
    if (t < crossfade_ticks && p > 0 && now) {
        std::memcpy(now, back_buffer(), screen_bytes);
        dither_blend(scratch_buffer(previous_frame_scratch), now, t * 256 / crossfade_ticks);
    } else {
        remember_frame();
    }
}

void scene_init() {
    scene_init_begin(scene_number, rng, &melody);
    scratch_buffer(previous_frame_scratch);
    scratch_buffer(copy_scratch);
    portrait_views(scene.portrait_order, scene.portrait_view);
    build_band_shade_tables();
    choose_texts();
    text_layout_init(scene.question, 32);
    text_layout_init(scene.description, 64);
    text_layout_init(scene.names, 80);
    text_layout_init(scene.caption, 80);
    layout_text_accented(scene.question, font_medium(), question_text, 0, 92, 320, align_centre);
    scene.question_typed = 0;
    background_get(8);
    background_get(9);
    scene.pending_portrait = -1;
    scene.prepared_portrait = -1;
    scene.current_portrait = -1;
    free_sparks();
    grading_defaults(grading);
    grading.brightness = 1000;
    apply_grading(grading);
    cue_loop_start(breath_sound, 0, 110, 1000);
    cue_loop_start(murmur_sound, 0, 45, 6000);
    // The scene opens on its own dark ground rather than on black.
    clear_back_buffer(dark_ground);
    present_frame();
    scene_clock_restart();
}

void scene_draw(uint32_t elapsed) {
    const uint32_t e = elapsed;
    int dx = 0;
    int dy = 0;
    film_frame_start(rng, 110, dx, dy, 1);
    if (scene.pending_portrait >= 0 && render_job_step(&scene.job, render_rows_per_frame)) {
        scene.prepared_portrait = scene.pending_portrait;
        scene.pending_portrait = -1;
    }
    if (e < opening_ticks)
        draw_opening(e);
    else
        draw_portrait(e);
    film_shake(dx, dy, dark_ground);
    // The faces' warmth swings by up to 90 thousandths either way, once every 256 ticks.
    grading.warmth = sin_table[(e * 4) & 1023] * 90 >> 16;
    grading.brightness = 1000 - (fx_progress(e, fade_out_start, fade_out_ticks) * 1000 >> 16);
    if (e > murmur_stop_tick && cue_loop_is_on(murmur_sound)) cue_loop_stop(murmur_sound, 3500);
    film_finish(rng, grading, FilmFinish{80, 3, 13, 60});
}

// The breath loop runs on into the next scene, which takes it over.
void scene_cleanup() {
    for (TextLayout* tl : {&scene.question, &scene.description, &scene.names, &scene.caption}) {
        release_accents(*tl);
        text_layout_free(*tl);
    }
    cue_loop_stop(murmur_sound, 300);
}

}  // namespace

const PortraitScene& portrait_scene() { return scene; }

uint8_t* portrait_image(int p) {
    if (p <= 0) return background_image(8);
    if (p == 1) return background_image(9);
    return scratch_buffer(p & 1);
}

void setup_portrait(int p) {
    scene.current_portrait = p;
    const int figure = figure_of(p);
    const bool female = portrait_person(figure).female;
    layout_text_accented(scene.description, font_small(), portrait_person(figure).description, 60, 147, 200,
                         align_centre);
    layout_text_accented(scene.names, font_medium(), scene.name_question[p], 60, 157, 200, align_centre);
    layout_text_accented(scene.caption, font_small(), caption_text(scene.caption_choice[p], female), 48, 180, 224,
                         align_centre);
    scene.description_typed = 0;
    scene.names_typed = 0;
    scene.caption_typed = 0;
    for (Glimpse& g : scene.glimpses) {
        g.start = 105 + static_cast<int>(rng_below(rng, 525));
        g.length = 5 + static_cast<int>(rng_below(rng, 10));
        g.strength = 150 + static_cast<int>(rng_below(rng, 106));
        g.dx = rng_range(rng, -3, 3);
        g.dy = rng_range(rng, -3, 3);
        g.variation = static_cast<int>(rng_next(rng) | 1);
        g.gaze = rng_range(rng, -200, 200);
        g.bend = rng_range(rng, -150, 150);
    }
    if (rng_below(rng, 3) == 0) scene.glimpses[glimpse_count - 1].start = -1000;
    scene.name_tick = 210 + static_cast<int>(rng_below(rng, 280));
    cue_play(piano_sound, melody_next(&melody) - 12, 150);
    free_sparks();
}

void draw_portrait_picture(int p, int t) {
    const int zoom = 256 + t * 30 / static_cast<int>(portrait_ticks);
    int cx, cy, hw, hh;
    view_figure_rect(&scene.portrait_view[p], figure_of(p), &cx, &cy, &hw, &hh);
    zoom_image(portrait_image(p), cx, cy, zoom);
    draw_glimpses(p, t);
    draw_features(p, t, cx, cy, hw, hh, zoom);
}

extern const SceneSteps scene4_steps{scene_init, nullptr, scene_draw, scene_cleanup};
