// Scene 5, the photograph wears away: the erosion starts on the eight faces and spreads
// outward along the noisy distance image, turning the picture into a flat pale dust with a
// darkened rim ahead of the front, while grains lift off the fresh edge and drift away on
// the wind. A heartbeat quickens, a piano wanders, the wind swells with the front and dies;
// then dark rings circle where the heads were, and the picture goes dark.
//
// The update decides each frame: the shake, the dust that lifts and drifts, and the cues;
// the draw only draws. The scene's one Rng serves both, and the update takes its numbers in
// the order the frame always took them: the shake, the dust, the piano's next note; the
// film finish comes after, in the draw.
#include "scenes/scene5_erosion.hpp"

#include <algorithm>

#include "audio/cues.hpp"
#include "gfx/draw.hpp"
#include "gfx/grading.hpp"
#include "imagery/background_cache.hpp"
#include "imagery/photo_model.hpp"
#include "imagery/renderer.hpp"
#include "platform/display.hpp"
#include "scenes/framework.hpp"
#include "util/easing.hpp"
#include "util/tables.hpp"

namespace {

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
constexpr int figure_count = photo_figure_count;
constexpr uint32_t fade_out_start = 3290;
constexpr uint32_t fade_out_ticks = 196;

// Dust physics (16.16 pixels per step; damping in 256ths): the grains rise and drift right.
constexpr int32_t dust_gravity = -131;
constexpr int32_t dust_wind = 252;
constexpr int dust_damping = 250;
constexpr int dust_jitter = 2184;
constexpr int dust_steps_per_frame = 3;

// Warm ramp of the dust: the grey ramp (the image ramp) folds into 150..159 of the highlight
// ramp, which is kept; the other ramps become 156.
constexpr int dust_base = 150;
constexpr int dust_span = 9;
constexpr int dust_other = 156;
constexpr int rim_shift = -160;
// A grain lightens over its life by at most this many levels, and never past the top of the
// image ramp.
constexpr int dust_lightening = 26;

// Every frame shakes a little, takes one step of the background cache, and fills what the
// shake uncovers with a near-black of the image ramp.
constexpr int frame_jitter = 110;
constexpr int cache_steps_per_frame = 1;
constexpr int uncovered_colour = 2;
constexpr FilmFinish erosion_finish{.damage = 90, .tone = 3, .vignette = 10, .flicker = 60};

// The sounds this scene plays.
constexpr SoundId breath_sound = sound_souffle;
constexpr SoundId wind_sound = sound_vent;
constexpr SoundId piano_sound = sound_piano;
constexpr SoundId glass_sound = sound_verre;
constexpr SoundId heart_sound = sound_coeur;

// What one run decides and keeps, reset from {} at each start.
struct ErosionRun {
    Rng rng;
    Melody melody;
    GradingParams grading;
    const uint8_t* photo = nullptr;  // the picture area
    const uint8_t* order = nullptr;  // the distance from the faces
    int shake_dx = 0;                // this frame's shake, drawn when the frame starts
    int shake_dy = 0;
    uint32_t heartbeat_tick = first_heartbeat;
    uint32_t next_note_tick = first_note;
    bool wind_stopped = false;
    bool low_glass_played = false;
};

// The dust pool is kept outside the run: a run cut short (no clean-up) leaves its pool for
// the next start to free.
struct ErosionScene {
    ErosionRun run;
    ErosionTables tables;
    ParticleSystem dust{};
    bool dust_on = false;
};
ErosionScene scene5;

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
    ErosionRun& run = scene5.run;
    if (e < run.heartbeat_tick || e >= heartbeat_end) return;
    cue_play(heart_sound, -3, 115 + (p * 70 >> 16));
    // Every 87 ticks at first, every 45 at the end.
    run.heartbeat_tick = e + 87 - static_cast<uint32_t>(p * 42 >> 16);
}

void play_piano(uint32_t e) {
    ErosionRun& run = scene5.run;
    if (e < run.next_note_tick || e >= notes_end) return;
    cue_play_under_7(piano_sound, melody_next(&run.melody) - 12, 130);
    run.next_note_tick = e + 168 + rng_below(run.rng, 126);
}

void play_wind_and_glass(uint32_t e, int32_t p) {
    ErosionRun& run = scene5.run;
    // Does nothing once the loop is stopped, so the long fade-out below is left alone.
    cue_loop_fade(wind_sound, 70 + (p * 130 >> 16), 300);
    if (e >= wind_end && !run.wind_stopped) {
        run.wind_stopped = true;
        cue_loop_stop(wind_sound, 6000);
        cue_play(glass_sound, 0, 200);
    }
    if (e >= low_glass_tick && !run.low_glass_played) {
        run.low_glass_played = true;
        cue_play(glass_sound, -5, 150);
    }
}

int warmth_at(uint32_t e, int32_t p) {
    if (e >= wind_end) return 300;
    return ((60 + (p * 180 >> 16)) * sin_table[(e * 7) & 1023] >> 16) + 80;
}

void scene_init(int scene) {
    ErosionRun& run = scene5.run;
    run = {};
    scene_init_begin(scene, run.rng, &run.melody);
    run.photo = scene_image(scene, image_picture);
    run.order = scene_image(scene, image_face_distance);
    scratch_buffer(scratch_frame_copy);
    build_erosion_tables();
    ParticleSystem& dust = scene5.dust;
    if (scene5.dust_on) particles_free(&dust);
    scene5.dust_on = particles_init(&dust, dust_capacity) == 0;
    if (scene5.dust_on) {
        dust.gravity = dust_gravity;
        dust.wind = dust_wind;
        dust.damping = dust_damping;
        dust.jitter = dust_jitter;
    }
    grading_defaults(run.grading);
    run.grading.brightness = 0;
    apply_grading(run.grading);
    cue_loop_start(breath_sound, 0, 100, 1000);
    cue_loop_start(wind_sound, 0, 70, 4000);
    scene_init_end();
}

void scene_update(uint32_t elapsed) {
    const uint32_t e = elapsed;
    ErosionRun& run = scene5.run;
    film_frame_start(run.rng, frame_jitter, run.shake_dx, run.shake_dy, cache_steps_per_frame);
    const int32_t p = erosion_progress(e);
    if (scene5.dust_on) {
        emit_dust(&scene5.dust, run.rng, run.photo, run.order, erosion_front(e));
        particles_update(&scene5.dust, dust_steps_per_frame);
    }
    play_heartbeat(e, p);
    play_piano(e);
    play_wind_and_glass(e, p);
    run.grading.brightness =
        (fx_progress(e, 0, fade_in_ticks) * 1000 >> 16) - (fx_progress(e, fade_out_start, fade_out_ticks) * 1000 >> 16);
    run.grading.warmth = warmth_at(e, p);
}

void scene_draw(uint32_t elapsed) {
    const uint32_t e = elapsed;
    ErosionRun& run = scene5.run;
    erode_picture(run.photo, run.order, erosion_front(e));
    if (scene5.dust_on) particles_draw(&scene5.dust);
    draw_head_rings(e);
    film_shake(run.shake_dx, run.shake_dy, uncovered_colour);
    film_finish(run.rng, run.grading, erosion_finish);
}

void scene_cleanup() {
    if (scene5.dust_on) {
        particles_free(&scene5.dust);
        scene5.dust_on = false;
    }
    cue_loop_stop(wind_sound, 300);
}

}  // namespace

void build_erosion_tables() {
    ErosionTables& tables = scene5.tables;
    for (int i = 0; i < 256; ++i) {
        if (i < highlight_ramp_base)
            tables.dust[i] = static_cast<uint8_t>(dust_base + dust_span * i / (image_ramp_levels - 1));
        else if (i < fire_ramp_base)
            tables.dust[i] = static_cast<uint8_t>(i);
        else
            tables.dust[i] = dust_other;
    }
    build_shade_shift_table(tables.rim, rim_shift);
}

const ErosionTables& erosion_tables() { return scene5.tables; }

int32_t erosion_progress(uint32_t e) { return fx_progress(e, front_start, front_ticks); }

int erosion_front(uint32_t e) { return ease(ease_in_cubic, erosion_progress(e)) * erosion_front_end >> 16; }

void erode_picture(const uint8_t* picture, const uint8_t* order_values, int front) {
    if (!back_buffer()) return;
    if (!picture || !order_values) {
        clear_back_buffer(0);
        return;
    }
    const ErosionTables& tables = scene5.tables;
    uint8_t* const screen = back_buffer();
    for (int i = 0; i < screen_bytes; ++i) {
        const int k = order_values[i];
        const uint8_t c = picture[i];
        if (k + rim_width < front)
            screen[i] = tables.dust[c];
        else if (k < front)
            screen[i] = tables.rim[c];
        else
            screen[i] = c;
    }
}

int emit_dust(ParticleSystem* system, Rng& random, const uint8_t* picture, const uint8_t* order_values, int front) {
    // Nothing lifts before the front moves, nor once it has nearly passed everything.
    if (front <= 0 || front >= dust_front_limit || !picture || !order_values) return 0;
    int added = 0;
    for (int t = 0; t < dust_tries; ++t) {
        const uint32_t pos = rng_below(random, screen_bytes);
        const int k = order_values[pos];
        const int c = picture[pos];
        if (!(k < front && front <= k + fresh_width) || c >= dust_colour_limit) continue;
        // Drawn in this order: life, then the rise, then the drift.
        const int life = 40 + static_cast<int>(rng_below(random, 80));
        const int32_t vy = rng_range(random, -16384, 0);
        const int32_t vx = rng_range(random, -10922, 16384);
        const int32_t x = static_cast<int32_t>(pos % screen_width) * 65536;
        const int32_t y = static_cast<int32_t>(pos / screen_width) * 65536;
        const int lightening = std::min(image_ramp_base + image_ramp_levels - 1 - c, dust_lightening);
        if (!particle_add(system, x, y, vx, vy, life, c, lightening)) break;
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
    for (int figure = 1; figure <= figure_count; ++figure)
        draw_head_ring(view, figure, std::max(ring_colour - depth, 0));
}

bool erosion_dust_on() { return scene5.dust_on; }

const ParticleSystem& erosion_dust() { return scene5.dust; }

extern const SceneSteps scene5_steps{scene_init, scene_update, scene_draw, scene_cleanup};
