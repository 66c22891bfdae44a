// Scene 4, the portraits and the names: "Qui étaient-ils ?" is typed on a dark screen, then
// the eight people of the photograph are shown one after another in slowly zooming close
// portraits. Under each, who the person was is typed, then three guessed first names of
// which the first two are crossed out, then a line of what is remembered. Meanwhile the
// face's features flicker into view now and then with a glass note, rise fully while a
// murmur of voices swells, and are wiped away in three sweeps with sparks and a whoosh.
//
// The portrait images after the first two are rendered during the portrait before, two
// rows a frame, alternately into the even and odd portrait scratch buffers.
//
// The update decides each frame: it draws the frame's shake, steps the background work
// (the cache and the next portrait's render job), starts each portrait, plays the cues
// and sheds and moves the wipe's sparks. The draw only draws. The scene's one Rng serves
// both, and the update takes its numbers in the order the frame always took them: the
// shake, a new portrait's choices, the glimpses' notes, the sparks; the film finish
// comes after, in the draw.
#include "scenes/scene4_portraits.hpp"

#include <algorithm>
#include <cstring>

#include "audio/cues.hpp"
#include "audio/output.hpp"
#include "gfx/draw.hpp"
#include "gfx/grading.hpp"
#include "imagery/background_cache.hpp"
#include "imagery/face_stamps.hpp"
#include "imagery/photo_filter.hpp"
#include "platform/display.hpp"
#include "platform/frame_clock.hpp"
#include "scenes/framework.hpp"
#include "scenes/scene4_wipe.hpp"
#include "scenes/scene_texts.hpp"
#include "text/accents.hpp"
#include "util/easing.hpp"
#include "util/tables.hpp"

namespace {

// The scratch buffers of this scene beside the frame copy and scratch_wipe_after: the
// portraits rendered ahead, by parity, and the frame before a cross-fade.
constexpr int scratch_portrait_even = 0;
constexpr int scratch_portrait_odd = 1;
constexpr int scratch_previous_frame = 2;
static_assert(scratch_previous_frame < scratch_wipe_after && scratch_wipe_after < scratch_frame_copy &&
              scratch_frame_copy < scratch_buffer_count);

// Timeline, in ticks since the scene started (e) or into the portrait (t).
constexpr int question_start = 35;
constexpr int question_ticks_per_glyph = 4;
constexpr int description_start = 42;
constexpr int description_ticks_per_glyph = 2;
constexpr int names_start = 126;
constexpr int names_ticks_per_glyph = 3;
constexpr int first_strike_start = 280;
constexpr int second_strike_start = 336;
constexpr int caption_start = 378;
constexpr int caption_ticks_per_glyph = 2;
constexpr int crossfade_ticks = 15;
constexpr int glimpse_note_ticks = 3;
constexpr int rise_ticks = 91;
constexpr int wipe_end = rise_ticks + wipe_count * wipe_ticks;  // 217
constexpr int murmur_fade_ticks = 3;
constexpr uint32_t murmur_stop_tick = 6300;
constexpr uint32_t fade_out_start = 6335;
constexpr uint32_t fade_out_ticks = 196;

// The features at full strength, as they stand before the first sweep.
constexpr int features_strength = wipe_before_strength[0];

// Palette indices (ramp 0).
constexpr int dark_ground = 1;
constexpr int question_colour = 112;
constexpr int cursor_colour = 80;
constexpr int description_colour = 84;
constexpr int names_colour = 116;
constexpr int caption_colour = 92;

// The text band: rows 144..149 darken step by step (by 70 thousandths a row), the rows
// below by the last step.
constexpr int band_top = 144;
constexpr int band_full = 150;
constexpr int band_shade_step = 70;
constexpr int band_shade_most = 420;
// No text is drawn in paper white, so it marks the band's empty pixels while the letters
// are found; their edge is the dark ground.
constexpr uint8_t no_ink = paper_ramp_base;
constexpr int letter_edge_colour = dark_ground;
static_assert(band_full - band_top == band_shade_levels - 1, "one table per row until the last");

constexpr int render_rows_per_frame = 2;
constexpr int render_rows_per_catch_up = 8;

// Every frame shakes a little and takes one step of the background cache.
constexpr int frame_jitter = 110;
constexpr int cache_steps_per_frame = 1;
constexpr FilmFinish portrait_finish{.damage = 80, .tone = 3, .vignette = 13, .flicker = 60};

// The sounds this scene plays, and how.
constexpr SoundId breath_sound = sound_souffle;
constexpr SoundId murmur_sound = sound_murmure;
constexpr SoundId piano_sound = sound_piano;
constexpr SoundId glass_sound = sound_verre;
constexpr int murmur_low_volume = 45;
constexpr int murmur_risen_volume = 150;
constexpr uint32_t murmur_start_ms = 6000;
constexpr uint32_t murmur_rise_ms = 1200;
constexpr uint32_t murmur_recede_ms = 2500;
constexpr uint32_t murmur_stop_ms = 3500;
constexpr uint32_t murmur_cut_ms = 300;

PortraitScene scene;

int figure_of(int p) { return scene.portrait_order[p]; }
bool female_of(int p) { return portrait_person(figure_of(p)).female; }

int portrait_at(uint32_t e) {
    return static_cast<int>(std::min<uint32_t>((e - opening_ticks) / portrait_ticks, portrait_count - 1));
}
int ticks_into_portrait(uint32_t e, int p) {
    return static_cast<int>(e - opening_ticks - portrait_ticks * static_cast<uint32_t>(p));
}

bool glimpse_shown(const Glimpse& g, int t) { return t >= g.start && t < g.start + g.length; }

// Portrait p's head on screen at t ticks into it, as the slow zoom (256ths) brings it
// closer: its centre, the zoom, and its half-sizes at that zoom.
struct FaceBox {
    int cx, cy;
    int zoom;
    int hw, hh;
};
FaceBox face_box(int p, int t) {
    FaceBox box;
    int hw, hh;
    view_figure_rect(&scene.portrait_view[p], figure_of(p), &box.cx, &box.cy, &hw, &hh);
    box.zoom = 256 + t * 30 / static_cast<int>(portrait_ticks);
    box.hw = hw * box.zoom / 256;
    box.hh = hh * box.zoom / 256;
    return box;
}

void build_band_shade_tables() {
    for (int k = 0; k < band_shade_levels; ++k)
        build_shade_shift_table(scene.band_shade_tables[k], -std::min(band_shade_step * (k + 1), band_shade_most));
}

void choose_texts() {
    choose_captions(scene.rng, scene.portrait_order, scene.caption_choice);
    for (int p = 0; p < portrait_count; ++p) compose_name_question(scene.rng, female_of(p), scene.name_question[p]);
}

// ---- The background work: the next portrait's image.

void step_render_job() {
    if (scene.pending_portrait >= 0 && render_job_step(&scene.job, render_rows_per_frame)) {
        scene.prepared_portrait = scene.pending_portrait;
        scene.pending_portrait = -1;
    }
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

// ---- The cues.

// A knock for every frame in which glyphs of a text typed from `start` appear.
void knock_typing(const TextLayout& tl, int t, int start, int ticks_per_glyph, int& typed) {
    if (t <= start) return;
    cue_tick_on_increase(&typed, std::min((t - start) / ticks_per_glyph, tl.count));
}

// In the order the frame has always played them: the glimpses' glass notes, the wipe's
// whoosh, the murmur, the typing.
void play_portrait_cues(int t) {
    for (const Glimpse& g : scene.glimpses)
        if (glimpse_shown(g, t) && t < g.start + glimpse_note_ticks)
            cue_play_under_8(glass_sound, scale_degree_semitones(rng_range(scene.rng, 0, 9)), 100);
    const int s = t - scene.name_tick;
    if (s >= rise_ticks && s < wipe_end) play_wipe_whoosh(s - rise_ticks);
    if (s >= 0 && s < murmur_fade_ticks) cue_loop_fade(murmur_sound, murmur_risen_volume, murmur_rise_ms);
    if (s >= rise_ticks && s < rise_ticks + murmur_fade_ticks)
        cue_loop_fade(murmur_sound, murmur_low_volume, murmur_recede_ms);
    knock_typing(scene.description, t, description_start, description_ticks_per_glyph, scene.description_typed);
    knock_typing(scene.names, t, names_start, names_ticks_per_glyph, scene.names_typed);
    knock_typing(scene.caption, t, caption_start, caption_ticks_per_glyph, scene.caption_typed);
}

// The wipe's sparks, shed along its line and moved on.
void move_wipe_sparks(int p, int t) {
    const int s = t - scene.name_tick;
    if (s >= rise_ticks && s < wipe_end) {
        const FaceBox box = face_box(p, t);
        shed_sparks(scene.rng, s - rise_ticks, box.cx, box.cy, box.hw, box.hh);
    }
    move_sparks();
}

// ---- The drawing.

void draw_glimpses(int p, int t) {
    for (const Glimpse& g : scene.glimpses)
        if (glimpse_shown(g, t))
            draw_face_stamp(&scene.portrait_view[p], figure_of(p), g.strength, 0, g.gaze, g.bend, g.dx, g.dy,
                            g.variation);
}

void draw_features(int p, int t, const FaceBox& box) {
    const int s = t - scene.name_tick;
    const int figure = figure_of(p);
    if (s >= 0 && s < rise_ticks)
        stamp_features(scene.portrait_view[p], figure, s * features_strength / rise_ticks);
    else if (s >= rise_ticks && s < wipe_end)
        face_wipe(scene.portrait_view[p], figure, s - rise_ticks, box.cx, box.cy, box.hw, box.hh);
}

void darken_text_band() {
    for (int y = band_top; y < screen_height; ++y) {
        const uint8_t* table = scene.band_shade_tables[std::min(y - band_top, band_shade_levels - 1)];
        uint8_t* row = back_buffer() + y * screen_width;
        for (int x = 0; x < screen_width; ++x) row[x] = table[row[x]];
    }
}

void draw_typed(const TextLayout& tl, const FontContext& fc, int colour, int t, int start, int ticks_per_glyph) {
    if (t > start) draw_layout_typed_accented(tl, fc, colour, t - start, ticks_per_glyph, -1);
}

// The band is dark, but a light face behind it can stay as light as the letters: each
// letter is drawn into an empty band first, to find its pixels, and every pixel next to one
// that is not itself a letter is made dark, so that every letter stands out from what lies
// behind it.
void draw_edged_texts(int t) {
    uint8_t* behind = scratch_buffer(scratch_frame_copy);
    if (!behind) {
        draw_portrait_texts(t);
        return;
    }
    uint8_t* band = back_buffer() + band_top * screen_width;
    constexpr int rows = screen_height - band_top;
    std::memcpy(behind, band, rows * screen_width);
    std::memset(band, no_ink, rows * screen_width);
    draw_portrait_texts(t);
    // Ink next to each pixel is looked for a row at a time: which columns have ink in
    // themselves or beside them, for the rows above, at and below the pixel's, kept in turn.
    // Written without branches on the pixels, so that the compiler takes many at a time.
    const auto ink_beside = [](const uint8_t* row, uint8_t* out) {
        out[0] = (row[0] != no_ink) | (row[1] != no_ink);
        for (int x = 1; x + 1 < screen_width; ++x)
            out[x] = (row[x - 1] != no_ink) | (row[x] != no_ink) | (row[x + 1] != no_ink);
        out[screen_width - 1] = (row[screen_width - 2] != no_ink) | (row[screen_width - 1] != no_ink);
    };
    const uint8_t none[screen_width] = {};
    uint8_t beside[3][screen_width];
    ink_beside(band, beside[0]);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* here = beside[y % 3];
        const uint8_t* above = y > 0 ? beside[(y + 2) % 3] : none;
        const uint8_t* below = none;
        if (y + 1 < rows) {
            ink_beside(band + (y + 1) * screen_width, beside[(y + 1) % 3]);
            below = beside[(y + 1) % 3];
        }
        const uint8_t* ink = band + y * screen_width;
        uint8_t* out = behind + y * screen_width;
        for (int x = 0; x < screen_width; ++x) {
            const uint8_t edge = (here[x] | above[x] | below[x]) ? letter_edge_colour : out[x];
            out[x] = ink[x] != no_ink ? ink[x] : edge;
        }
    }
    std::memcpy(band, behind, rows * screen_width);
}

void remember_frame() {
    uint8_t* previous = scratch_buffer(scratch_previous_frame);
    if (previous) std::memcpy(previous, back_buffer(), screen_bytes);
}

void draw_opening(uint32_t e) {
    const int t = static_cast<int>(e);
    clear_back_buffer(dark_ground);
    if (t > question_start)
        draw_layout_typed_accented(scene.question, font_medium(), question_colour, t - question_start,
                                   question_ticks_per_glyph, cursor_colour);
    remember_frame();
}

void draw_portrait(uint32_t e) {
    const int p = scene.current_portrait;
    const int t = ticks_into_portrait(e, p);
    draw_portrait_picture(p, t);
    draw_sparks();
    darken_text_band();
    draw_edged_texts(t);
    uint8_t* now = scratch_buffer(scratch_frame_copy);
    if (t < crossfade_ticks && p > 0 && now) {
        std::memcpy(now, back_buffer(), screen_bytes);
        dither_blend(scratch_buffer(scratch_previous_frame), now, t * 256 / crossfade_ticks);
    } else {
        remember_frame();
    }
}

// ---- The steps.

void scene_init(int scene_number) {
    scene = {};
    scene_init_begin(scene_number, scene.rng, &scene.melody);
    scratch_buffer(scratch_previous_frame);
    scratch_buffer(scratch_frame_copy);
    portrait_views(scene.portrait_order, scene.portrait_view);
    build_band_shade_tables();
    choose_texts();
    const ScenePlace& question = portrait_question.place;
    text_layout_init(scene.question, question.capacity);
    text_layout_init(scene.description, portrait_description_place.capacity);
    text_layout_init(scene.names, name_question_place.capacity);
    text_layout_init(scene.caption, portrait_caption_place.capacity);
    layout_text_accented(scene.question, font_medium(), portrait_question.utf8, question.x, question.y, question.width,
                         align_centre);
    free_sparks();
    grading_defaults(scene.grading);
    scene.grading.brightness = 1000;
    apply_grading(scene.grading);
    cue_loop_start(breath_sound, 0, 110, 1000);
    cue_loop_start(murmur_sound, 0, murmur_low_volume, murmur_start_ms);
    // The scene opens on its own dark ground rather than on black.
    clear_back_buffer(dark_ground);
    present_frame();
    scene_clock_restart();
}

void scene_update(uint32_t elapsed) {
    const uint32_t e = elapsed;
    film_frame_start(scene.rng, frame_jitter, scene.shake_dx, scene.shake_dy, cache_steps_per_frame);
    step_render_job();
    if (e < opening_ticks) {
        knock_typing(scene.question, static_cast<int>(e), question_start, question_ticks_per_glyph,
                     scene.question_typed);
    } else {
        const int p = portrait_at(e);
        if (p != scene.current_portrait) {
            setup_portrait(p);
            prepare_images(p);
        }
        const int t = ticks_into_portrait(e, p);
        play_portrait_cues(t);
        move_wipe_sparks(p, t);
    }
    if (e > murmur_stop_tick && cue_loop_is_on(murmur_sound)) cue_loop_stop(murmur_sound, murmur_stop_ms);
    // The faces' warmth swings by up to 90 thousandths either way, once every 256 ticks.
    scene.grading.warmth = sin_table[(e * 4) & 1023] * 90 >> 16;
    scene.grading.brightness = 1000 - (fx_progress(e, fade_out_start, fade_out_ticks) * 1000 >> 16);
}

void scene_draw(uint32_t elapsed) {
    if (elapsed < opening_ticks)
        draw_opening(elapsed);
    else
        draw_portrait(elapsed);
    film_shake(scene.shake_dx, scene.shake_dy, dark_ground);
    film_finish(scene.rng, scene.grading, portrait_finish);
}

// The breath loop runs on into the next scene, which takes it over.
void scene_cleanup() {
    for (TextLayout* tl : {&scene.question, &scene.description, &scene.names, &scene.caption}) {
        release_accents(*tl);
        text_layout_free(*tl);
    }
    cue_loop_stop(murmur_sound, murmur_cut_ms);
}

}  // namespace

const PortraitScene& portrait_scene() { return scene; }

uint8_t* portrait_image(int p) {
    if (p <= 0) return background_image(image_portrait_first);
    if (p == 1) return background_image(image_portrait_second);
    return scratch_buffer((p & 1) ? scratch_portrait_odd : scratch_portrait_even);
}

void setup_portrait(int p) {
    scene.current_portrait = p;
    const int figure = figure_of(p);
    const bool female = portrait_person(figure).female;
    const ScenePlace& description = portrait_description_place;
    const ScenePlace& names = name_question_place;
    const ScenePlace& caption = portrait_caption_place;
    layout_text_accented(scene.description, font_small(), portrait_person(figure).description, description.x,
                         description.y, description.width, align_centre);
    layout_text_accented(scene.names, font_medium(), scene.name_question[p], names.x, names.y, names.width,
                         align_centre);
    layout_text_accented(scene.caption, font_small(), caption_text(scene.caption_choice[p], female), caption.x,
                         caption.y, caption.width, align_centre);
    scene.description_typed = 0;
    scene.names_typed = 0;
    scene.caption_typed = 0;
    for (Glimpse& g : scene.glimpses) {
        g.start = 105 + static_cast<int>(rng_below(scene.rng, 525));
        g.length = 5 + static_cast<int>(rng_below(scene.rng, 10));
        g.strength = 150 + static_cast<int>(rng_below(scene.rng, 106));
        g.dx = rng_range(scene.rng, -3, 3);
        g.dy = rng_range(scene.rng, -3, 3);
        g.variation = static_cast<int>(rng_next(scene.rng) | 1);
        g.gaze = rng_range(scene.rng, -200, 200);
        g.bend = rng_range(scene.rng, -150, 150);
    }
    if (rng_below(scene.rng, 3) == 0) scene.glimpses[glimpse_count - 1].start = -1000;
    scene.name_tick = 210 + static_cast<int>(rng_below(scene.rng, 280));
    cue_play(piano_sound, melody_next(&scene.melody) - 12, 150);
    free_sparks();
}

void draw_portrait_picture(int p, int t) {
    const FaceBox box = face_box(p, t);
    zoom_image(portrait_image(p), box.cx, box.cy, box.zoom);
    draw_glimpses(p, t);
    draw_features(p, t, box);
}

void draw_portrait_texts(int t) {
    draw_typed(scene.description, font_small(), description_colour, t, description_start, description_ticks_per_glyph);
    draw_typed(scene.names, font_medium(), names_colour, t, names_start, names_ticks_per_glyph);
    if (t > first_strike_start) strike_word(scene.names, font_medium(), 0, t - first_strike_start, names_colour);
    if (t > second_strike_start) strike_word(scene.names, font_medium(), 2, t - second_strike_start, names_colour);
    draw_typed(scene.caption, font_small(), caption_colour, t, caption_start, caption_ticks_per_glyph);
}

extern const SceneSteps scene4_steps{scene_init, scene_update, scene_draw, scene_cleanup};
