// Scene 1, the title: a soft oval of light breathes on a dark ground, the title is revealed
// letter by letter beneath it to a music box, then a bell rings, the title dims, the oval
// swells, sinks and warms to white, and the picture fades to black.
#include <cstdint>

#include "audio/cues.hpp"
#include "gfx/draw.hpp"
#include "gfx/grading.hpp"
#include "imagery/photo_filter.hpp"
#include "scenes/framework.hpp"
#include "text/accents.hpp"
#include "text/layout.hpp"
#include "util/easing.hpp"
#include "util/tables.hpp"

namespace {

constexpr int scene_number = 1;

// Timeline, in ticks since the scene started.
constexpr uint32_t halo_fade_start = 70;
constexpr uint32_t halo_fade_ticks = 350;
constexpr int title_reveal_start = 280;
constexpr uint32_t title_dim_start = 840;
constexpr uint32_t title_dim_ticks = 140;
constexpr uint32_t notes_end = 910;
constexpr uint32_t swell_start = 875;
constexpr uint32_t swell_ticks = 245;
constexpr uint32_t warmth_ticks = 175;
constexpr uint32_t fade_out_start = 1064;
constexpr uint32_t fade_out_ticks = 112;
constexpr int first_note_tick = 175;

// The title climbs from index 6 through 116 steps of the picture ramp.
constexpr int title_colour = 6;
constexpr int title_steps = 116;

// The sounds this scene plays.
constexpr SoundId breath_sound = sound_souffle;
constexpr SoundId projector_sound = sound_projo;
constexpr SoundId pad_sound = sound_nappe1;
constexpr SoundId music_box_sound = sound_boite;
constexpr SoundId bell_sound = sound_cloche;

Rng rng;
Melody melody;
GradingParams grading;
FontContext title_font;
TextLayout title_layout;
int next_note_tick = first_note_tick;
bool bell_rung = false;

void draw_halo(uint32_t e, int dx, int dy) {
    const int32_t w = sin_table[(e * 6) & 1023];
    const int32_t level = fx_progress(e, halo_fade_start, halo_fade_ticks) * 28 >> 16;
    const int32_t swell = ease(ease_in_cubic, fx_progress(e, swell_start, swell_ticks));
    // A radius of 40 breathing by about 2 pixels, growing by up to 220 as it swells.
    const int32_t radius = 40 + ((2 * w) >> 16) + (swell * 220 >> 16);
    if (level > 0)
        draw_soft_ellipse(160 + dx, 66 + dy + (swell * 34 >> 16), radius * 7200 / 10000, radius, level, level / 3);
}

void draw_title(uint32_t e) {
    if (e < title_dim_start) {
        draw_layout_fade_accented(title_layout, title_font, title_colour, title_steps,
                                  static_cast<int>(e) - title_reveal_start, 9, 70);
        return;
    }
    if (e >= title_dim_start + title_dim_ticks) return;
    const int m = title_steps - static_cast<int>((e - title_dim_start) * title_steps / title_dim_ticks);
    if (m > title_colour) draw_layout_accented(title_layout, title_font, m);
    if (!bell_rung) {
        bell_rung = true;
        cue_play(bell_sound, 0, 140);
    }
}

void play_music_box(uint32_t e) {
    if (static_cast<int>(e) < next_note_tick || e >= notes_end) return;
    // Drawn in this order: volume, the melody's step (its own generator), the interval.
    const int volume = 120 + static_cast<int>(rng_below(rng, 60));
    const int semitones = melody_next(&melody);
    cue_play_under_7(music_box_sound, semitones, volume);
    next_note_tick = static_cast<int>(e) + 63 + static_cast<int>(rng_below(rng, 63));
}

void scene_init() {
    scene_init_begin(scene_number, rng, &melody);
    title_font = font_medium();
    title_font.scale = 512;  // double size
    title_font.spacing = 4;
    text_layout_init(title_layout, 32);
    layout_text_accented(title_layout, title_font, "PALIMOREVANS", 0, 138, 320, align_centre);
    grading_defaults(grading);
    apply_grading(grading);
    cue_loop_stop(projector_sound, 4000);
    cue_loop_start(breath_sound, 0, 120, 1000);
    cue_loop_start(pad_sound, 0, 150, 6000);
    next_note_tick = first_note_tick;
    bell_rung = false;
    scene_init_end();
}

void scene_draw(uint32_t elapsed) {
    const uint32_t e = elapsed;
    int dx = 0;
    int dy = 0;
    film_frame_start(rng, 120, dx, dy, 2);
    clear_back_buffer(1);
    draw_halo(e, dx, dy);
    draw_title(e);
    play_music_box(e);
    if (e >= notes_end && cue_loop_is_on(pad_sound)) cue_loop_stop(pad_sound, 3500);
    // The oval is drawn in the highlight ramp, which the warmth brightens toward white.
    grading.warmth = fx_progress(e, swell_start, warmth_ticks) * 900 >> 16;
    grading.brightness = 1000 - (fx_progress(e, fade_out_start, fade_out_ticks) * 1000 >> 16);
    film_finish(rng, grading, FilmFinish{70, 2, 12, 50});
}

// The breath loop runs on: the next scene's start of the same sound takes it over.
void scene_cleanup() {
    release_accents(title_layout);
    text_layout_free(title_layout);
}

}  // namespace

extern const SceneSteps scene1_steps{scene_init, nullptr, scene_draw, scene_cleanup};
