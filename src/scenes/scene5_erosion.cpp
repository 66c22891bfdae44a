// Scene 5, the photograph wears away: the erosion starts on the eight faces and spreads
// outward along the noisy distance image, turning the picture into a flat pale dust with a
// darkened rim ahead of the front, while grains lift off the fresh edge and drift away on
// the wind. A heartbeat quickens, a piano wanders, the wind swells with the front and dies;
// then dark rings circle where the heads were, and the picture goes dark.
#include "scenes/scene5_erosion.hpp"

#include <algorithm>

#include "audio/cues.hpp"
#include "gfx/draw.hpp"
#include "gfx/grading.hpp"
#include "imagery/background_cache.hpp"
#include "imagery/renderer.hpp"
#include "platform/display.hpp"
#include "scenes/framework.hpp"
#include "util/easing.hpp"
#include "util/tables.hpp"

uint8_t dust_table[256];
uint8_t rim_table[256];

namespace {

constexpr int scene_number = 5;

// Background images: the picture area and the distance from the faces.
constexpr int photo_image = 0;
constexpr int order_image = 10;

// Timeline, in ticks since the scene started.
constexpr uint32_t front_start = 350;
constexpr uint32_t front_ticks = 2450;
constexpr uint32_t fade_in_ticks = 140;
constexpr uint32_t first_heartbeat = 280;
constexpr uint32_t heartbeat_end = 2779;
constexpr uint32_t first_note = 140;
constexpr uint32_t notes_end = 2660;
constexpr uint32_t wind_end = 2800;
constexpr uint32_t low_glass_tick = 2975;
constexpr uint32_t rings_start = 2870;
constexpr uint32_t rings_end = 3290;
constexpr uint32_t rings_darken_ticks = 140;
constexpr uint32_t rings_fade_ticks = 280;
constexpr int rings_depth = 70;
constexpr int ring_colour = 118;
constexpr uint32_t fade_out_start = 3290;
constexpr uint32_t fade_out_ticks = 196;

// Dust physics (16.16 pixels per step; damping in 256ths): the grains rise and drift right.
constexpr int32_t dust_gravity = -131;
constexpr int32_t dust_wind = 252;
constexpr int dust_damping = 250;
constexpr int dust_jitter = 2184;
constexpr int dust_steps_per_frame = 3;

// Warm ramp of the dust: the grey ramp folds into 150..159, other ramps become 156.
constexpr int dust_base = 150;
constexpr int dust_span = 9;
constexpr int dust_other = 156;
constexpr int rim_shift = -160;

// The sounds this scene plays.
constexpr SoundId breath_sound = sound_souffle;
constexpr SoundId wind_sound = sound_vent;
constexpr SoundId piano_sound = sound_piano;
constexpr SoundId glass_sound = sound_verre;
constexpr SoundId heart_sound = sound_coeur;

Rng rng;
Melody melody;
GradingParams grading;
const uint8_t* photo = nullptr;
const uint8_t* order = nullptr;
ParticleSystem dust;
bool dust_on = false;
uint32_t heartbeat_tick = first_heartbeat;
uint32_t next_note_tick = first_note;
bool wind_stopped = false;
bool low_glass_played = false;

void draw_head_ring(const View& view, int figure, int colour) {
    int cx = 0;
    int cy = 0;
    int hw = 0;
    int hh = 0;
    view_figure_rect(&view, figure, &cx, &cy, &hw, &hh);
    for (int a = 0; a < 1024; a += 4)
        put_pixel(cx + (sin_table[a + 256] * hw >> 16), cy + (sin_table[a] * hh >> 16), colour);
}

void play_heartbeat(uint32_t e, int32_t p) {
    if (e < heartbeat_tick || e >= heartbeat_end) return;
    cue_play(heart_sound, -3, 115 + (p * 70 >> 16));
    // Every 87 ticks at first, every 45 at the end.
    heartbeat_tick = e + 87 - static_cast<uint32_t>(p * 42 >> 16);
}

void play_piano(uint32_t e) {
    if (e < next_note_tick || e >= notes_end) return;
    cue_play_under_7(piano_sound, melody_next(&melody) - 12, 130);
    next_note_tick = e + 168 + rng_below(rng, 126);
}

void play_wind_and_glass(uint32_t e, int32_t p) {
    // Does nothing once the loop is stopped, so the long fade-out below is left alone.
    cue_loop_fade(wind_sound, 70 + (p * 130 >> 16), 300);
    if (e >= wind_end && !wind_stopped) {
        wind_stopped = true;
        cue_loop_stop(wind_sound, 6000);
        cue_play(glass_sound, 0, 200);
    }
    if (e >= low_glass_tick && !low_glass_played) {
        low_glass_played = true;
        cue_play(glass_sound, -5, 150);
    }
}

int warmth_at(uint32_t e, int32_t p) {
    if (e >= wind_end) return 300;
    return ((60 + (p * 180 >> 16)) * sin_table[(e * 7) & 1023] >> 16) + 80;
}

void scene_init() {
    scene_init_begin(scene_number, rng, &melody);
    photo = background_get(photo_image);
    order = background_get(order_image);
    scratch_buffer(4);
    build_erosion_tables();
    // A run cut short (no clean-up) must not leak the pool of the one before.
    if (dust_on) particles_free(&dust);
    dust_on = particles_init(&dust, dust_capacity) == 0;
    if (dust_on) {
        dust.gravity = dust_gravity;
        dust.wind = dust_wind;
        dust.damping = dust_damping;
        dust.jitter = dust_jitter;
    }
    heartbeat_tick = first_heartbeat;
    next_note_tick = first_note;
    wind_stopped = false;
    low_glass_played = false;
    grading_defaults(grading);
    grading.brightness = 0;
    apply_grading(grading);
    cue_loop_start(breath_sound, 0, 100, 1000);
    cue_loop_start(wind_sound, 0, 70, 4000);
    scene_init_end();
}

void scene_draw(uint32_t elapsed) {
    const uint32_t e = elapsed;
    int dx = 0;
    int dy = 0;
    film_frame_start(rng, 110, dx, dy, 1);
    const int32_t p = erosion_progress(e);
    const int front = erosion_front(e);
    erode_picture(photo, order, front);
    if (dust_on) {
        emit_dust(&dust, rng, photo, order, front);
        particles_update(&dust, dust_steps_per_frame);
        particles_draw(&dust);
    }
    draw_head_rings(e);
    film_shake(dx, dy, 2);
    play_heartbeat(e, p);
    play_piano(e);
    play_wind_and_glass(e, p);
    grading.brightness = (fx_progress(e, 0, fade_in_ticks) * 1000 >> 16) -
                         (fx_progress(e, fade_out_start, fade_out_ticks) * 1000 >> 16);
    grading.warmth = warmth_at(e, p);
    film_finish(rng, grading, FilmFinish{90, 3, 10, 60});
}

void scene_cleanup() {
    if (dust_on) {
        particles_free(&dust);
        dust_on = false;
    }
    cue_loop_stop(wind_sound, 300);
}

}  // namespace

void build_erosion_tables() {
    for (int i = 0; i < 256; ++i) {
        if (i < 128)
            dust_table[i] = static_cast<uint8_t>(dust_base + dust_span * i / 127);
        else if (i < 160)
            dust_table[i] = static_cast<uint8_t>(i);
        else
            dust_table[i] = dust_other;
    }
    build_shade_shift_table(rim_table, rim_shift);
}

int32_t erosion_progress(uint32_t e) { return fx_progress(e, front_start, front_ticks); }

int erosion_front(uint32_t e) { return ease(ease_in_cubic, erosion_progress(e)) * erosion_front_end >> 16; }

void erode_picture(const uint8_t* picture, const uint8_t* order_values, int front) {
    if (!back_buffer()) return;
    if (!picture || !order_values) {
        clear_back_buffer(0);
        return;
    }
    for (int i = 0; i < 64000; ++i) {
        const int k = order_values[i];
        const uint8_t c = picture[i];
        if (k + rim_width < front)
            back_buffer()[i] = dust_table[c];
        else if (k < front)
            back_buffer()[i] = rim_table[c];
        else
            back_buffer()[i] = c;
    }
}

int emit_dust(ParticleSystem* system, Rng& random, const uint8_t* picture, const uint8_t* order_values, int front) {
    // Nothing lifts before the front moves, nor once it has nearly passed everything.
    if (front <= 0 || front >= dust_front_limit || !picture || !order_values) return 0;
    int added = 0;
    for (int t = 0; t < dust_tries; ++t) {
        const uint32_t pos = rng_below(random, 64000);
        const int k = order_values[pos];
        const int c = picture[pos];
        if (!(k < front && front <= k + fresh_width) || c >= dust_colour_limit) continue;
        // Drawn in this order: life, then the rise, then the drift.
        const int life = 40 + static_cast<int>(rng_below(random, 80));
        const int32_t vy = rng_range(random, -16384, 0);
        const int32_t vx = rng_range(random, -10922, 16384);
        const int32_t x = static_cast<int32_t>(pos % 320) * 65536;
        const int32_t y = static_cast<int32_t>(pos / 320) * 65536;
        // The grain lightens over its life, never past the top of the grey ramp.
        if (!particle_add(system, x, y, vx, vy, life, c, std::min(127 - c, 26))) break;
        ++added;
    }
    return added;
}

void draw_head_rings(uint32_t e) {
    if (e <= rings_start || e >= rings_end) return;
    const int u = static_cast<int>(e - rings_start);
    const int depth = u < static_cast<int>(rings_darken_ticks)
                          ? u * rings_depth / static_cast<int>(rings_darken_ticks)
                          : rings_depth - (u - static_cast<int>(rings_darken_ticks)) * rings_depth /
                                              static_cast<int>(rings_fade_ticks);
    if (depth <= 0) return;
    View view;
    view_whole_photo(&view);
    for (int figure = 1; figure <= 8; ++figure) draw_head_ring(view, figure, std::max(ring_colour - depth, 0));
}

bool erosion_dust_on() { return dust_on; }

const ParticleSystem& erosion_dust() { return dust; }

extern const SceneSteps scene5_steps{scene_init, nullptr, scene_draw, scene_cleanup};
