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
#include "platform/display.hpp"
#include "scenes/framework.hpp"
#include "util/easing.hpp"
#include "util/tables.hpp"

uint8_t scorch_tables[scorch_steps][256];

namespace {

constexpr int scene_number = 7;

// Background images: the card on the table, its identity image and the burn order.
constexpr int card_image = 3;
constexpr int identity_image = 4;
constexpr int order_image = 11;
constexpr int copy_scratch = 4;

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
constexpr int scorch_reach = 24;  // the front darkens what lies this far ahead
constexpr int char_reach = 10;    // and chars what lies this close
constexpr int charred_colour = 18;
constexpr int fire_ramp = 160;
constexpr int emit_front_limit = 250;
constexpr int emit_tries = 110;

// Particles (16.16 pixels per step; damping in 256ths): flames and ash rise and drift.
constexpr int fire_capacity = 1600;
constexpr int32_t fire_gravity = -409;
constexpr int32_t fire_wind = 109;
constexpr int fire_damping = 246;
constexpr int fire_jitter = 4681;
constexpr int fire_steps_per_frame = 3;
constexpr int flame_colour = 190;
constexpr int flame_span = -24;
constexpr int ash_colour = 34;
constexpr int ash_span = -26;
constexpr int32_t ash_rise = -13107;

// Rising faces: the blank left behind, and the note of the k-th face to rise.
constexpr int blank_colour = 160;
constexpr int rise_notes[8] = {12, 10, 8, 7, 5, 3, 2, 0};
constexpr int rise_fade_limit = 900;

// The sounds this scene plays.
constexpr SoundId breath_sound = sound_souffle;
constexpr SoundId pad_sound = sound_nappe1;
constexpr SoundId fire_sound = sound_feu;
constexpr SoundId music_box_sound = sound_boite;
constexpr SoundId glass_sound = sound_verre;
constexpr SoundId flash_sound = sound_flash;
constexpr SoundId knock_sound = sound_frappe;

Rng rng;
GradingParams grading;
const uint8_t* card = nullptr;
const uint8_t* identity = nullptr;
const uint8_t* order = nullptr;
CrackSet cracks;
FaceCutout faces[8];
int rise_order[8] = {1, 2, 3, 4, 5, 6, 7, 8};
int next_rise_note = 0;
ParticleSystem fire;
bool fire_on = false;
bool fire_lit = false;
bool fire_faded = false;
bool glass_played = false;

void draw_face(const FaceCutout& face, int dx, int dy, int fade) {
    uint8_t shade[256];
    build_shade_shift_table(shade, -fade);
    for (int row = 0; row < face_block_height; ++row) {
        const int y = face.y + row + dy;
        if (y < 0 || y >= 200) continue;
        for (int col = 0; col < face_block_width; ++col) {
            const uint8_t entry = face.pixels[row * face_block_width + col];
            const int x = face.x + col + dx;
            if (entry && x >= 0 && x < 320) back_buffer()[y * 320 + x] = shade[entry];
        }
    }
}

void play_cues(uint32_t e) {
    if (e >= fire_start && !fire_lit) {
        fire_lit = true;
        cue_play(flash_sound, -12, 220);
        cue_loop_start(fire_sound, 0, 230, 4000);
    }
    if (e >= fire_fade_tick && !fire_faded) {
        fire_faded = true;
        cue_loop_stop(fire_sound, 3000);
        cue_loop_stop(pad_sound, 3000);
    }
    if (e >= glass_tick && !glass_played) {
        glass_played = true;
        cue_play(glass_sound, -12, 170);
    }
}

void grade(uint32_t e) {
    grading.brightness = (fx_progress(e, 0, fade_in_ticks) * 1000 >> 16) -
                         (fx_progress(e, fade_out_start, fade_out_ticks) * 1000 >> 16);
    // From sepia to old paper, and flatter as it goes.
    const int mix = fx_progress(e, paper_start, paper_ticks) * 1000 >> 16;
    grading.material2 = material_old_paper;
    grading.mix = mix;
    grading.contrast = 1000 - mix / 6;
    grading.warmth = e < fire_end ? 0 : (sin_table[(9 * e) & 1023] * 120 >> 16) + 250;
}

void scene_init() {
    scene_init_begin(scene_number, rng, nullptr);
    card = background_get(card_image);
    identity = background_get(identity_image);
    order = background_get(order_image);
    scratch_buffer(copy_scratch);
    View view;
    view_group(&view);
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    group_view_photo_rect(&left, &top, &right, &bottom);
    build_cracks(cracks, rng, left, top, right, bottom);
    build_scorch_tables();
    cut_out_faces(faces, card, identity, view);
    shuffle_rise_order(rise_order, rng);
    next_rise_note = 0;
    // A run cut short (no clean-up) must not leak the pool of the one before.
    if (fire_on) particles_free(&fire);
    fire_on = particles_init(&fire, fire_capacity) == 0;
    if (fire_on) {
        fire.gravity = fire_gravity;
        fire.wind = fire_wind;
        fire.damping = fire_damping;
        fire.jitter = fire_jitter;
    }
    fire_lit = false;
    fire_faded = false;
    glass_played = false;
    grading_defaults(grading);
    grading.brightness = 0;
    apply_grading(grading);
    cue_loop_start(breath_sound, 0, 100, 1000);
    cue_loop_start(pad_sound, -7, 80, 5000);
    scene_init_end();
}

void scene_draw(uint32_t elapsed) {
    const uint32_t e = elapsed;
    int dx = 0;
    int dy = 0;
    film_frame_start(rng, 90, dx, dy, 1);
    if (card)
        std::memcpy(back_buffer(), card, 64000);
    else
        clear_back_buffer(0);
    draw_cracks(cracks, e);
    const int front = fire_front(e);
    // The fire and what it throws up begin with the flash, even where the burn order is 0.
    if (e >= fire_start) {
        const int j = static_cast<int>(rng_below(rng, 3));
        burn_picture(order, front, j);
        if (fire_on && front < emit_front_limit) emit_fire(&fire, rng, order, front);
    }
    draw_rising_faces(faces, rise_order, next_rise_note, identity, e);
    if (fire_on) {
        particles_update(&fire, fire_steps_per_frame);
        particles_draw(&fire);
    }
    film_shake(dx, dy, 2);
    play_cues(e);
    grade(e);
    film_finish(rng, grading, FilmFinish{80, 2, 9, (e > fire_start && e < fire_end) ? 90 : 40});
}

void scene_cleanup() {
    if (fire_on) particles_free(&fire);
    fire_on = false;
    cue_loop_stop(fire_sound, 300);
    cue_loop_stop(pad_sound, 300);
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
        crack.start = crack_first_start + crack_spacing * static_cast<uint32_t>(m) +
                      rng_below(random, crack_start_spread);
    }
    set.sounded = 0;
}

void draw_cracks(CrackSet& set, uint32_t e) {
    for (int m = 0; m < crack_count; ++m) {
        const Crack& crack = set.cracks[m];
        if (e < crack.start) continue;
        const int n = static_cast<int>(std::min<uint32_t>((e - crack.start) * 2 / 3, static_cast<uint32_t>(crack.count)));
        // Compared with the cracks already heard, not the tick, so that a dropped frame
        // delays a knock instead of losing it, and two cracks in one frame knock twice.
        if (n > 0 && set.sounded <= m) {
            set.sounded = m + 1;
            cue_play(knock_sound, -22, 200);
        }
        for (int i = 1; i < n; ++i) {
            draw_line(crack.x[i - 1], crack.y[i - 1], crack.x[i], crack.y[i], crack_colour);
            put_pixel(crack.x[i], crack.y[i] + 1, crack_edge_colour);  // its shadow edge
        }
    }
}

void build_scorch_tables() {
    for (int k = 0; k < scorch_steps; ++k) build_shade_shift_table(scorch_tables[k], -28 * k);
}

int fire_front(uint32_t e) { return ease(ease_in_out_cubic, fx_progress(e, fire_start, fire_ticks)) * front_end >> 16; }

void burn_picture(const uint8_t* burn_order, int front, int j) {
    if (!burn_order || !back_buffer()) return;
    // Its parity dithers the ash; it counts every pixel, burning or not.
    uint8_t counter = 0;
    for (int i = 0; i < 64000; ++i, counter = static_cast<uint8_t>(counter + 7)) {
        const int v = burn_order[i];
        if (v == never_burns) continue;
        const int d = front - v;
        if (d < -scorch_reach) continue;
        uint8_t& pixel = back_buffer()[i];
        int colour;
        if (d < -char_reach)
            colour = scorch_tables[d + scorch_reach][pixel];
        else if (d < 0)
            colour = d + charred_colour;
        else if (d < 6)
            colour = fire_ramp + std::clamp(31 - 2 * d - j, 0, 31);
        else if (d < 20)
            colour = fire_ramp + std::clamp(20 - d + j, 0, 31);
        else
            colour = fire_ramp + ((d + counter) & 1);
        pixel = static_cast<uint8_t>(colour);
    }
}

int emit_fire(ParticleSystem* system, Rng& random, const uint8_t* burn_order, int front) {
    if (!system || !burn_order) return 0;
    int added = 0;
    for (int t = 0; t < emit_tries; ++t) {
        const uint32_t pos = rng_below(random, 64000);
        const int v = burn_order[pos];
        if (v == never_burns) continue;
        const int d = front - v;
        const int32_t x = static_cast<int32_t>(pos % 320) * 65536;
        const int32_t y = static_cast<int32_t>(pos / 320) * 65536;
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

void cut_out_faces(FaceCutout out[8], const uint8_t* picture, const uint8_t* ids, const View& view) {
    for (int f = 1; f <= 8; ++f) {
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
                if (picture && ids && x >= 0 && x < 320 && y >= 0 && y < 200) {
                    const uint8_t id = ids[y * 320 + x];
                    if ((id & identity_face_bit) && (id & 0x0F) == f) entry = picture[y * 320 + x];
                }
                face.pixels[row * face_block_width + col] = entry;
            }
    }
}

void shuffle_rise_order(int out[8], Rng& random) {
    for (int i = 0; i < 8; ++i) out[i] = i + 1;
    for (int i = 7; i >= 1; --i) std::swap(out[i], out[rng_below(random, static_cast<uint32_t>(i + 1))]);
}

void draw_rising_faces(const FaceCutout in[8], const int figures[8], int& next_note, const uint8_t* ids, uint32_t e) {
    if (e < rise_start || !back_buffer()) return;
    if (ids)
        for (int i = 0; i < 64000; ++i)
            if (ids[i] & identity_face_bit) back_buffer()[i] = blank_colour;
    for (int k = 0; k < 8; ++k) {
        const int f = figures[k];
        if (f < 1 || f > 8) continue;
        const int t = std::max(static_cast<int>(e - rise_start) - rise_step * k, 0);
        // Rises ever faster, sways, and darkens away within 150 ticks.
        const int lift = t * t / 2200;
        const int sway = sin_table[(5 * t + 128 * f) & 1023] * 3 >> 16;
        const int fade = 6 * t;
        if (t > 0 && k >= next_note) {
            next_note = k + 1;
            cue_play_always(music_box_sound, rise_notes[k], 140);
        }
        if (fade <= rise_fade_limit) draw_face(in[f - 1], sway, -lift, fade);
    }
}

const CrackSet& fire_cracks() { return cracks; }

const int* fire_rise_order() { return rise_order; }

bool fire_particles_on() { return fire_on; }

const ParticleSystem& fire_particles() { return fire; }

extern const SceneSteps scene7_steps{scene_init, nullptr, scene_draw, scene_cleanup};
