// Scene 1, the title: a soft oval of light breathes on a dark ground, the title is revealed
// letter by letter beneath it to a music box, then a bell rings, the title dims, the oval
// swells, sinks and warms to white, and the picture fades to black.
#include <cstdint>

#include "audio/cues.hpp"
#include "gfx/draw.hpp"
#include "gfx/grading.hpp"
#include "imagery/photo_filter.hpp"
#include "platform/device.hpp"
#include "scenes/framework.hpp"
#include "scenes/scene_texts.hpp"
#include "text/accents.hpp"
#include "text/layout.hpp"
#include "util/easing.hpp"
#include "util/tables.hpp"

namespace {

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

// The oval's centre.
constexpr int halo_x = screen_width / 2;
constexpr int halo_y = 66;

constexpr int ground_colour = 1;
// Darkens the highlight ramp to about 8 % of its brightness, where its lowest level is as
// bright as the ground: the oval fades in from there.
constexpr int32_t halo_dark_warmth = -920;

// One run of the title, reset when it starts.
struct Scene {
    Rng rng;
    Melody melody;
    GradingParams grading;
    FontContext title_font;
    TextLayout title_layout;
    // This frame's shake, drawn by update before the music box draws from the Rng.
    int dx = 0;
    int dy = 0;
    int next_note_tick = first_note_tick;
    bool bell_rung = false;
};
Scene title;

void draw_title_halo(uint32_t e, int dx, int dy, const GradingParams& grading) {
    const int32_t w = sin_table[(e * 6) & 1023];
    const int32_t level = fx_progress(e, halo_fade_start, halo_fade_ticks) * 28 >> 16;
    const int32_t swell = ease(ease_in_cubic, fx_progress(e, swell_start, swell_ticks));
    // A radius of 40 breathing by about 2 pixels, growing by up to 220 as it swells.
    const int32_t radius = 40 + ((2 * w) >> 16) + (swell * 220 >> 16);
    if (level > 0)
        draw_halo(halo_x + dx, halo_y + dy + (swell * 34 >> 16), radius * 7200 / 10000, radius, level, level / 3,
                  ground_colour, grading);
}

void draw_title(uint32_t e) {
    if (e < title_dim_start) {
        draw_layout_fade_accented(title.title_layout, title.title_font, title_colour, title_steps,
                                  static_cast<int>(e) - title_reveal_start, 9, 70);
        return;
    }
    if (e >= title_dim_start + title_dim_ticks) return;
    const int m = title_steps - static_cast<int>((e - title_dim_start) * title_steps / title_dim_ticks);
    if (m > title_colour) draw_layout_accented(title.title_layout, title.title_font, m);
}

// The bell rings on the first frame of the title's dimming.
void ring_bell(uint32_t e) {
    if (e < title_dim_start || e >= title_dim_start + title_dim_ticks || title.bell_rung) return;
    title.bell_rung = true;
    cue_play(bell_sound, 0, 140);
}

void play_music_box(uint32_t e) {
    if (static_cast<int>(e) < title.next_note_tick || e >= notes_end) return;
    // Drawn in this order: volume, the melody's step (its own generator), the interval.
    const int volume = 120 + static_cast<int>(rng_below(title.rng, 60));
    const int semitones = melody_next(&title.melody);
    cue_play_under_7(music_box_sound, semitones, volume);
    title.next_note_tick = static_cast<int>(e) + 63 + static_cast<int>(rng_below(title.rng, 63));
}

void free_title_layout() {
    release_accents(title.title_layout);
    text_layout_free(title.title_layout);
}

void scene_init(int scene) {
    // A run cut short leaves its layout behind; it is not needed any more.
    free_title_layout();
    title = {};
    scene_init_begin(scene, title.rng, &title.melody);
    title.title_font = font_medium();
    title.title_font.scale = 512;  // double size
    title.title_font.spacing = 4;
    const ScenePlace& place = title_text.place;
    text_layout_init(title.title_layout, place.capacity);
    layout_text_accented(title.title_layout, title.title_font, title_text.utf8, place.x, place.y, place.width,
                         align_centre);
    grading_defaults(title.grading);
    apply_grading(title.grading);
    cue_loop_stop(projector_sound, 4000);
    cue_loop_start(breath_sound, 0, 120, 1000);
    cue_loop_start(pad_sound, 0, 150, 6000);
    scene_init_end();
}

// The Rng is drawn in the order shake, note, finish: the shake is drawn here, ahead of the
// music box, and the finish in draw.
void scene_update(uint32_t e) {
    film_frame_start(title.rng, 120, title.dx, title.dy, 2);
    ring_bell(e);
    play_music_box(e);
    if (e >= notes_end && cue_loop_is_on(pad_sound)) cue_loop_stop(pad_sound, 3500);
}

void scene_draw(uint32_t e) {
    // The oval is drawn in the highlight ramp, which the warmth brightens toward white as it
    // swells. That ramp's lowest level is already a mid tone, so while the oval fades in a
    // negative warmth (toward black, on that ramp alone) lifts it from the dark ground with
    // its level; the oval is drawn to look as that grading shows it.
    GradingParams& grading = title.grading;
    grading.warmth = halo_dark_warmth - (fx_progress(e, halo_fade_start, halo_fade_ticks) * halo_dark_warmth >> 16) +
                     (fx_progress(e, swell_start, warmth_ticks) * 900 >> 16);
    grading.brightness = 1000 - (fx_progress(e, fade_out_start, fade_out_ticks) * 1000 >> 16);
    clear_back_buffer(ground_colour);
    draw_title_halo(e, title.dx, title.dy, grading);
    draw_title(e);
    film_finish(title.rng, grading, FilmFinish{.damage = 70, .tone = 2, .vignette = 12, .flicker = 50});
}

// The breath loop runs on: the next scene's start of the same sound takes it over.
void scene_cleanup() { free_title_layout(); }

}  // namespace

extern const SceneSteps scene1_steps{scene_init, scene_update, scene_draw, scene_cleanup};
