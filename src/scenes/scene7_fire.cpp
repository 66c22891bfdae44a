// Scene 7, the photograph burns: the card on the table cracks in from its edges, one knock
// per crack, while its colours drift to old paper; then a flash, and a noisy front of flame
// crosses it from a point on its edge, scorching ahead, charring, glowing and falling to
// ash, with flames and flakes of ash rising. Only the eight faces are spared: when the fire
// has died they leave blank shapes behind and float up one by one, swaying and darkening,
// each with a falling music-box note, and the picture goes dark.
#include "scenes/scene7_fire.hpp"

#include <algorithm>
#include <cstring>

#include "audio/cues.hpp"
#include "gfx/draw.hpp"
#include "gfx/grading.hpp"
#include "imagery/background_cache.hpp"
#include "imagery/photo_filter.hpp"
#include "platform/device.hpp"
#include "platform/display.hpp"
#include "scenes/framework.hpp"
#include "util/easing.hpp"
#include "util/random.hpp"
#include "util/tables.hpp"

namespace {

// Timeline, in ticks since the scene started.
constexpr uint32_t fade_in_ticks = 140;
constexpr uint32_t paper_start = 70;
constexpr uint32_t paper_ticks = 770;
constexpr uint32_t fire_start = 840;
constexpr uint32_t fire_ticks = 1820;
constexpr uint32_t fire_end = fire_start + fire_ticks;
constexpr uint32_t fire_fade_tick = 2590;
constexpr uint32_t rise_start = 2835;
constexpr int rise_step = 52;
constexpr uint32_t glass_tick = 3374;
constexpr uint32_t fade_out_start = 3325;
constexpr uint32_t fade_out_ticks = 161;

// Cracks: first start, spacing and spread of the starts, heading wander, reveal speed.
constexpr uint32_t crack_first_start = 105;
constexpr uint32_t crack_spacing = 98;
constexpr uint32_t crack_start_spread = 56;
constexpr int crack_wander = 70;
constexpr int crack_colour = 118;
constexpr int crack_edge_colour = 30;

// The burn order is 255 where nothing burns; the front runs over 0..252.
constexpr int never_burns = 255;
constexpr int front_end = 252;
constexpr int scorch_reach = 24;           // the front darkens what lies this far ahead
constexpr int char_reach = 10;             // and chars what lies this close
constexpr int scorch_step_darkening = 28;  // thousandths of a level per scorch table
constexpr int charred_colour = 18;
constexpr int fire_top_level = small_ramp_levels - 1;
constexpr int flare_choices = 3;  // the edge and the embers flicker by 0..2 levels
constexpr int emit_front_limit = 250;
constexpr int emit_tries = 110;

// Particles (16.16 pixels per step; damping in 256ths): flames and ash rise and drift.
constexpr int32_t fire_gravity = -409;
constexpr int32_t fire_wind = 109;
constexpr int fire_damping = 246;
constexpr int fire_jitter = 4681;
constexpr int fire_steps_per_frame = 3;
constexpr int flame_colour = fire_ramp_base + 30;
constexpr int flame_span = -24;
constexpr int ash_colour = 34;
constexpr int ash_span = -26;
constexpr int32_t ash_rise = -13107;

// Rising faces: the blank left behind (the bare paper of the print, a light level of the
// picture ramp, so that grain and vignette take it as they take the rest of the card), and
// the note of the k-th face to rise.
constexpr uint8_t identity_figure_bits = 0x0F;
constexpr int blank_colour = image_ramp_base + 108;  // 85 % up the ramp
constexpr int rise_lift_divisor = 600;               // t² / 600: 37 pixels up in 150 ticks
constexpr int rise_notes[face_count] = {12, 10, 8, 7, 5, 3, 2, 0};
constexpr int rise_fade_limit = 900;
// A face darkens down its ramp, whose lowest level is still a mid tone. From this fade on
// (thousandths) its pixels also turn black in a random order of its own, all of them within
// the span, and over the next span they are left out in the same order: the face sinks to
// black and crumbles away instead of vanishing in one frame. The fire ramp's lowest level is
// black under any material.
constexpr int face_black_from = 300;
constexpr int face_black_span = 300;
constexpr int face_dark_colour = fire_ramp_base;

// The sounds this scene plays, with their pitch in semitones, volume and fades.
constexpr SoundId breath_sound = sound_souffle;
constexpr SoundId pad_sound = sound_nappe1;
constexpr SoundId fire_sound = sound_feu;
constexpr SoundId music_box_sound = sound_boite;
constexpr SoundId glass_sound = sound_verre;
constexpr SoundId flash_sound = sound_flash;
constexpr SoundId knock_sound = sound_frappe;
constexpr int breath_volume = 100;
constexpr uint32_t breath_start_ms = 1000;
constexpr int pad_pitch = -7;
constexpr int pad_volume = 80;
constexpr uint32_t pad_start_ms = 5000;
constexpr int knock_pitch = -22;
constexpr int knock_volume = 200;
constexpr int flash_pitch = -12;
constexpr int flash_volume = 220;
constexpr int fire_volume = 230;
constexpr uint32_t fire_start_ms = 4000;
constexpr uint32_t fire_stop_ms = 3000;
constexpr int music_box_volume = 140;
constexpr int glass_pitch = -12;
constexpr int glass_volume = 170;
constexpr uint32_t cleanup_stop_ms = 300;

// Film: the shake, one background cache step a frame, the shake's fill colour; the
// flicker is stronger while the fire burns.
constexpr int shake_jitter = 90;
constexpr int cache_steps = 1;
constexpr int shake_fill = 2;
constexpr int calm_flicker = 40;
constexpr int burning_flicker = 90;

// What one run of the scene decides, reset at its start.
struct Scene {
    Rng rng;
    GradingParams grading;
    CrackSet cracks;
    FaceCutout faces[face_count];
    int rise_order[face_count] = {1, 2, 3, 4, 5, 6, 7, 8};
    int next_rise_note = 0;
    bool fire_lit = false;
    bool fire_faded = false;
    bool glass_played = false;
    // This frame's shake and flare, decided in update.
    int dx = 0;
    int dy = 0;
    int flare = 0;
};

struct SceneFile {
    Scene run;
    // The card on the table, its identity image and the burn order, from the background cache.
    const uint8_t* card = nullptr;
    const uint8_t* identity = nullptr;
    const uint8_t* order = nullptr;
    // Outlives a run: a run cut short (no clean-up) frees it at the next start.
    ParticleSystem fire{};
    bool fire_on = false;
    uint8_t scorch[scorch_steps][256] = {};
};
SceneFile scene7;

// A face pixel's place (0..255) in the order in which its face turns black and crumbles:
// random, from the seed, and in the face's own pixels so that it moves with the face.
int crumble_rank(int col, int row, uint32_t seed) {
    return static_cast<int>(hash3(static_cast<uint32_t>(col), static_cast<uint32_t>(row), seed) >> 24);
}

void draw_face(const FaceCutout& face, int dx, int dy, int fade, uint32_t seed) {
    uint8_t shade[256];
    build_shade_shift_table(shade, -fade);
    // Pixels whose rank is below dark are black, below dark - 256 left out.
    const int dark = (fade - face_black_from) * 256 / face_black_span;
    uint8_t* const screen = back_buffer();
    for (int row = 0; row < face_block_height; ++row) {
        const int y = face.y + row + dy;
        if (y < 0 || y >= screen_height) continue;
        for (int col = 0; col < face_block_width; ++col) {
            const uint8_t entry = face.pixels[row * face_block_width + col];
            const int x = face.x + col + dx;
            if (!entry || x < 0 || x >= screen_width) continue;
            const int position = crumble_rank(col, row, seed);
            if (position < dark - 256) continue;
            screen[y * screen_width + x] = static_cast<uint8_t>(position < dark ? face_dark_colour : shade[entry]);
        }
    }
}

// Ticks face k of the rise order has been rising at tick e, 0 before it starts.
int rise_ticks(int k, uint32_t e) { return std::max(static_cast<int>(e - rise_start) - rise_step * k, 0); }

// Points of a crack shown at tick e (it has started).
int crack_points_shown(const Crack& crack, uint32_t e) {
    return static_cast<int>(std::min<uint32_t>((e - crack.start) * 2 / 3, static_cast<uint32_t>(crack.count)));
}

void play_cues(uint32_t e) {
    Scene& s = scene7.run;
    if (e >= fire_start && !s.fire_lit) {
        s.fire_lit = true;
        cue_play(flash_sound, flash_pitch, flash_volume);
        cue_loop_start(fire_sound, 0, fire_volume, fire_start_ms);
    }
    if (e >= fire_fade_tick && !s.fire_faded) {
        s.fire_faded = true;
        cue_loop_stop(fire_sound, fire_stop_ms);
        cue_loop_stop(pad_sound, fire_stop_ms);
    }
    if (e >= glass_tick && !s.glass_played) {
        s.glass_played = true;
        cue_play(glass_sound, glass_pitch, glass_volume);
    }
}

void grade(uint32_t e) {
    GradingParams& grading = scene7.run.grading;
    grading.brightness =
        (fx_progress(e, 0, fade_in_ticks) * 1000 >> 16) - (fx_progress(e, fade_out_start, fade_out_ticks) * 1000 >> 16);
    // From sepia to old paper, and flatter as it goes.
    const int mix = fx_progress(e, paper_start, paper_ticks) * 1000 >> 16;
    grading.material2 = material_old_paper;
    grading.mix = mix;
    grading.contrast = 1000 - mix / 6;
    grading.warmth = e < fire_end ? 0 : (sin_table[(9 * e) & 1023] * 120 >> 16) + 250;
}

void scene_init(int scene) {
    scene7.run = {};
    Scene& s = scene7.run;
    scene_init_begin(scene, s.rng, nullptr);
    scene7.card = scene_image(scene, image_card);
    scene7.identity = scene_image(scene, image_card_identity);
    scene7.order = scene_image(scene, image_edge_field);
    scratch_buffer(scratch_frame_copy);
    View view;
    view_group(&view);
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    group_view_photo_rect(&left, &top, &right, &bottom);
    build_cracks(s.cracks, s.rng, left, top, right, bottom);
    build_scorch_tables();
    cut_out_faces(s.faces, scene7.card, scene7.identity, view);
    shuffle_rise_order(s.rise_order, s.rng);
    // A run cut short (no clean-up) must not leak the pool of the one before.
    ParticleSystem& fire = scene7.fire;
    if (scene7.fire_on) particles_free(&fire);
    scene7.fire_on = particles_init(&fire, fire_capacity) == 0;
    if (scene7.fire_on) {
        fire.gravity = fire_gravity;
        fire.wind = fire_wind;
        fire.damping = fire_damping;
        fire.jitter = fire_jitter;
    }
    grading_defaults(s.grading);
    s.grading.brightness = 0;
    apply_grading(s.grading);
    cue_loop_start(breath_sound, 0, breath_volume, breath_start_ms);
    cue_loop_start(pad_sound, pad_pitch, pad_volume, pad_start_ms);
    scene_init_end();
}

// The scene's Rng is drawn here in the order the frame always drew it (the shake, the
// flare, the fire's emissions), and by scene_draw only afterwards, in film_finish. The cues
// (knocks, notes, flash and fire, their fade, the glass) draw nothing from it and keep
// their order among themselves.
void scene_update(uint32_t elapsed) {
    Scene& s = scene7.run;
    const uint32_t e = elapsed;
    film_frame_start(s.rng, shake_jitter, s.dx, s.dy, cache_steps);
    knock_cracks(s.cracks, e);
    // The fire and what it throws up begin with the flash, even where the burn order is 0.
    if (e >= fire_start) {
        s.flare = static_cast<int>(rng_below(s.rng, flare_choices));
        const int front = fire_front(e);
        if (scene7.fire_on && front < emit_front_limit) emit_fire(&scene7.fire, s.rng, scene7.order, front);
    }
    play_rise_notes(s.next_rise_note, e);
    if (scene7.fire_on) particles_update(&scene7.fire, fire_steps_per_frame);
    play_cues(e);
}

void scene_draw(uint32_t elapsed) {
    Scene& s = scene7.run;
    const uint32_t e = elapsed;
    if (scene7.card)
        std::memcpy(back_buffer(), scene7.card, screen_bytes);
    else
        clear_back_buffer(0);
    draw_cracks(s.cracks, e);
    if (e >= fire_start) burn_picture(scene7.order, fire_front(e), s.flare);
    draw_rising_faces(s.faces, s.rise_order, scene7.identity, e);
    if (scene7.fire_on) particles_draw(&scene7.fire);
    film_shake(s.dx, s.dy, shake_fill);
    grade(e);
    const int flicker = (e > fire_start && e < fire_end) ? burning_flicker : calm_flicker;
    film_finish(s.rng, s.grading, FilmFinish{.damage = 80, .tone = 2, .vignette = 9, .flicker = flicker});
}

void scene_cleanup() {
    if (scene7.fire_on) particles_free(&scene7.fire);
    scene7.fire_on = false;
    cue_loop_stop(fire_sound, cleanup_stop_ms);
    cue_loop_stop(pad_sound, cleanup_stop_ms);
}

}  // namespace

void build_cracks(CrackSet& set, Rng& random, int left, int top, int right, int bottom) {
    const uint32_t width = static_cast<uint32_t>(std::max(right - left, 0));
    const uint32_t height = static_cast<uint32_t>(std::max(bottom - top, 0));
    for (int m = 0; m < crack_count; ++m) {
        Crack& crack = set.cracks[m];
        int x = 0;
        int y = 0;
        int heading = 0;  // 1024ths of a turn
        switch (rng_below(random, 4)) {
        case 0:  // left edge, heading right
            x = left + 2;
            y = top + static_cast<int>(rng_below(random, height));
            heading = 0;
            break;
        case 1:  // right edge, heading left
            x = right - 3;
            y = top + static_cast<int>(rng_below(random, height));
            heading = 512;
            break;
        case 2:  // top edge, heading down
            x = left + static_cast<int>(rng_below(random, width));
            y = top + 2;
            heading = 256;
            break;
        default:  // bottom edge, heading up
            x = left + static_cast<int>(rng_below(random, width));
            y = bottom - 3;
            heading = 768;
            break;
        }
        int32_t px = x * 65536;
        int32_t py = y * 65536;
        crack.count = 0;
        while (crack.count < crack_max_points) {
            const int cx = px >> 16;
            const int cy = py >> 16;
            if (cx < left + 2 || cx > right - 3 || cy < top + 2 || cy > bottom - 3) break;
            crack.x[crack.count] = static_cast<int16_t>(cx);
            crack.y[crack.count] = static_cast<int16_t>(cy);
            ++crack.count;
            heading += rng_range(random, -crack_wander, crack_wander);
            // About two pixels a step.
            px += 2 * sin_table[(heading & 1023) + 256];
            py += sin_table[heading & 1023] * 200 / 100;
        }
        crack.start =
            crack_first_start + crack_spacing * static_cast<uint32_t>(m) + rng_below(random, crack_start_spread);
    }
    set.sounded = 0;
}

void knock_cracks(CrackSet& set, uint32_t e) {
    for (int m = 0; m < crack_count; ++m) {
        const Crack& crack = set.cracks[m];
        if (e < crack.start) continue;
        // Compared with the cracks already heard, not the tick, so that a dropped frame
        // delays a knock instead of losing it, and two cracks in one frame knock twice.
        if (crack_points_shown(crack, e) > 0 && set.sounded <= m) {
            set.sounded = m + 1;
            cue_play(knock_sound, knock_pitch, knock_volume);
        }
    }
}

void draw_cracks(const CrackSet& set, uint32_t e) {
    for (const Crack& crack : set.cracks) {
        if (e < crack.start) continue;
        const int n = crack_points_shown(crack, e);
        for (int i = 1; i < n; ++i) {
            draw_line(crack.x[i - 1], crack.y[i - 1], crack.x[i], crack.y[i], crack_colour);
            put_pixel(crack.x[i], crack.y[i] + 1, crack_edge_colour);  // its shadow edge
        }
    }
}

void build_scorch_tables() {
    for (int k = 0; k < scorch_steps; ++k) build_shade_shift_table(scene7.scorch[k], -scorch_step_darkening * k);
}

int fire_front(uint32_t e) { return ease(ease_in_out_cubic, fx_progress(e, fire_start, fire_ticks)) * front_end >> 16; }

void burn_picture(const uint8_t* burn_order, int front, int j) {
    if (!burn_order || !back_buffer()) return;
    // Its parity dithers the ash; it counts every pixel, burning or not.
    uint8_t counter = 0;
    uint8_t* const screen = back_buffer();
    for (int i = 0; i < screen_bytes; ++i, counter = static_cast<uint8_t>(counter + 7)) {
        const int v = burn_order[i];
        if (v == never_burns) continue;
        const int d = front - v;
        if (d < -scorch_reach) continue;
        uint8_t& pixel = screen[i];
        int colour;
        if (d < -char_reach)
            colour = scene7.scorch[d + scorch_reach][pixel];
        else if (d < 0)
            colour = d + charred_colour;
        else if (d < 6)
            colour = fire_ramp_base + std::clamp(fire_top_level - 2 * d - j, 0, fire_top_level);
        else if (d < 20)
            colour = fire_ramp_base + std::clamp(20 - d + j, 0, fire_top_level);
        else
            colour = fire_ramp_base + ((d + counter) & 1);
        pixel = static_cast<uint8_t>(colour);
    }
}

int emit_fire(ParticleSystem* system, Rng& random, const uint8_t* burn_order, int front) {
    if (!system || !burn_order) return 0;
    int added = 0;
    for (int t = 0; t < emit_tries; ++t) {
        const uint32_t pos = rng_below(random, screen_bytes);
        const int v = burn_order[pos];
        if (v == never_burns) continue;
        const int d = front - v;
        const int32_t x = static_cast<int32_t>(pos % screen_width) * 65536;
        const int32_t y = static_cast<int32_t>(pos / screen_width) * 65536;
        if (d >= 0 && d < 5) {
            // Drawn in this order: life, the rise, the drift.
            const int life = 20 + static_cast<int>(rng_below(random, 40));
            const int32_t vy = -rng_range(random, 16384, 65536);
            const int32_t vx = rng_range(random, -21845, 21845);
            if (!particle_add(system, x, y, vx, vy, life, flame_colour, flame_span)) break;
            ++added;
        } else if (d >= 8 && d < 14 && rng_below(random, 3) == 0) {
            const int life = 60 + static_cast<int>(rng_below(random, 70));
            const int32_t vx = rng_range(random, -8192, 8192);
            Particle* flake = particle_add(system, x, y, vx, ash_rise, life, ash_colour, ash_span);
            if (!flake) break;
            flake->size = 2;
            ++added;
        }
    }
    return added;
}

void cut_out_faces(FaceCutout out[face_count], const uint8_t* picture, const uint8_t* ids, const View& view) {
    for (int f = 1; f <= face_count; ++f) {
        FaceCutout& face = out[f - 1];
        int cx = 0;
        int cy = 0;
        int hw = 0;
        int hh = 0;
        view_figure_rect(&view, f, &cx, &cy, &hw, &hh);
        face.x = cx - face_block_width / 2;
        face.y = cy - face_block_height / 2;
        for (int row = 0; row < face_block_height; ++row)
            for (int col = 0; col < face_block_width; ++col) {
                const int x = face.x + col;
                const int y = face.y + row;
                uint8_t entry = 0;
                if (picture && ids && x >= 0 && x < screen_width && y >= 0 && y < screen_height) {
                    const uint8_t id = ids[y * screen_width + x];
                    if ((id & identity_face_bit) && (id & identity_figure_bits) == f)
                        entry = picture[y * screen_width + x];
                }
                face.pixels[row * face_block_width + col] = entry;
            }
    }
}

void shuffle_rise_order(int out[face_count], Rng& random) {
    for (int i = 0; i < face_count; ++i) out[i] = i + 1;
    for (int i = face_count - 1; i >= 1; --i) std::swap(out[i], out[rng_below(random, static_cast<uint32_t>(i + 1))]);
}

void play_rise_notes(int& next_note, uint32_t e) {
    if (e < rise_start) return;
    for (int k = 0; k < face_count; ++k)
        if (rise_ticks(k, e) > 0 && k >= next_note) {
            next_note = k + 1;
            cue_play_always(music_box_sound, rise_notes[k], music_box_volume);
        }
}

void draw_rising_faces(const FaceCutout in[face_count], const int figures[face_count], const uint8_t* ids, uint32_t e) {
    if (e < rise_start || !back_buffer()) return;
    if (ids) {
        uint8_t* const screen = back_buffer();
        for (int i = 0; i < screen_bytes; ++i)
            if (ids[i] & identity_face_bit) screen[i] = blank_colour;
    }
    for (int k = 0; k < face_count; ++k) {
        const int f = figures[k];
        if (f < 1 || f > face_count) continue;
        const int t = rise_ticks(k, e);
        // Rises ever faster, sways, darkens to black and crumbles away within 150 ticks.
        const int lift = t * t / rise_lift_divisor;
        const int sway = sin_table[(5 * t + 128 * f) & 1023] * 3 >> 16;
        const int fade = 6 * t;
        if (fade <= rise_fade_limit) draw_face(in[f - 1], sway, -lift, fade, hash32(scene_seed() ^ f));
    }
}

const CrackSet& fire_cracks() { return scene7.run.cracks; }

const int* fire_rise_order() { return scene7.run.rise_order; }

bool fire_particles_on() { return scene7.fire_on; }

const ParticleSystem& fire_particles() { return scene7.fire; }

extern const SceneSteps scene7_steps{scene_init, scene_update, scene_draw, scene_cleanup};
