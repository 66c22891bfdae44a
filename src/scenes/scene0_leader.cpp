// Scene 0, the film leader: a title card, a countdown from 8 to 3 over a clock hand that
// sweeps once a second, the "2" with a beep and a flash, then black frames with a cue dot
// in the corner. Each start draws a new photograph for the scenes that follow, and the
// breath and projector loops it starts run on into the title.
#include "scenes/scene0_leader.hpp"

#include <algorithm>
#include <new>

#include "audio/cues.hpp"
#include "gfx/draw.hpp"
#include "gfx/grading.hpp"
#include "platform/display.hpp"
#include "scenes/framework.hpp"
#include "text/cp850.hpp"
#include "text/font_context.hpp"
#include "util/fixed.hpp"

uint8_t* leader_angle_map = nullptr;
uint8_t* leader_distance_map = nullptr;

namespace {

constexpr int scene_number = 0;

// Timeline, in ticks since the scene started.
constexpr uint32_t countdown_start = 84;
constexpr uint32_t digit_ticks = 70;
constexpr uint32_t two_start = 504;
constexpr uint32_t black_start = 510;
constexpr uint32_t flash_end = 507;
constexpr uint32_t title_fade_ticks = 28;

// Palette indices (ramp 0, grey).
constexpr int card_colour = 30;
constexpr int card_frame_colour = 46;
constexpr int card_text_colour = 100;
constexpr int swept_colour = 42;
constexpr int disc_colour = 86;
constexpr int outside_colour = 84;
constexpr int ring_colour = 120;
constexpr int cross_colour = 18;
constexpr int digit_colour = 10;
constexpr int black_colour = 2;
constexpr int cue_dot_colour = 122;

constexpr int disc_radius = 92;

// Sound ids and their settings.
constexpr SoundId breath_sound = sound_souffle;
constexpr SoundId projector_sound = sound_projo;
constexpr SoundId beep_sound = sound_bip;
constexpr SoundId knock_sound = sound_frappe;

Rng rng;
GradingParams grading;
FontContext countdown_font;
int last_digit = 0;
bool maps_ready = false;
int failing_allocations = 0;

uint8_t* allocate_map() {
    if (failing_allocations > 0) {
        --failing_allocations;
        return nullptr;
    }
    return new (std::nothrow) uint8_t[64000];
}

void fill_maps() {
    for (int v = 0; v < 200; ++v)
        for (int u = 0; u < 320; ++u) {
            const int32_t x = u - 160;
            const int32_t y = v - 100;
            const int i = v * 320 + u;
            leader_angle_map[i] = static_cast<uint8_t>(((fx_atan2(y, x) + 256) & 1023) >> 2);
            const uint32_t d = isqrt(static_cast<uint32_t>(x * x + y * y));
            leader_distance_map[i] = static_cast<uint8_t>(std::min<uint32_t>(d, 255));
        }
}

bool is_ring(int d) { return d == 74 || d == 75 || d == 86 || d == 87; }

void draw_title_card(uint32_t e, int dy) {
    clear_back_buffer(card_colour);
    // The sides fall just outside the screen: only the top and bottom edges show.
    draw_rect(-1, 8 + dy, 320, 191 + dy, card_frame_colour);
    draw_text_centered(font_small(), 96 + dy, utf8_to_cp850("PALIMOREVANS"), card_text_colour);
    grading.brightness = static_cast<int>(std::min<uint32_t>(1000, e * 1000 / title_fade_ticks));
}

void draw_countdown(uint32_t e, int dy) {
    const int n = 8 - static_cast<int>((e - countdown_start) / digit_ticks);
    draw_leader(e - countdown_start);
    const char text[2] = {static_cast<char>('0' + n), '\0'};
    draw_text_centered(countdown_font, 60 + dy, text, digit_colour);
    // Compared with the digit, not the tick, so that a dropped frame delays the knock
    // instead of losing it.
    if (n != last_digit) {
        last_digit = n;
        cue_play(knock_sound, -14, 120);
    }
    grading.brightness = 1000;
}

void draw_two() {
    draw_leader(0);
    draw_text_centered(countdown_font, 60, "2", digit_colour);
    if (last_digit != 2) {
        last_digit = 2;
        cue_play(beep_sound, 0, 230);
    }
}

void draw_black(uint32_t e) {
    clear_back_buffer(black_colour);
    if (e <= 630 || e >= 642) return;
    // The cue dot that tells the projectionist the reel is about to change.
    for (int i = 0; i < 14; ++i) {
        const int radius = 5 + static_cast<int>(rng_below(rng, 2));
        const int oy = rng_range(rng, -1, 1);
        const int ox = rng_range(rng, -1, 1);
        fill_circle(286 + ox, 26 + oy, radius, cue_dot_colour);
    }
}

void scene_init() {
    scene_init_begin(scene_number, rng, nullptr);
    leader_maps_prepare();
    countdown_font = font_large();
    countdown_font.scale = 1280;  // glyphs 80 pixels high
    countdown_font.spacing = 0;
    last_digit = 0;
    grading_defaults(grading);
    grading.material = material_grey;
    grading.material2 = material_grey;
    grading.brightness = 0;
    apply_grading(grading);
    cue_loop_start(breath_sound, 0, 120, 1500);
    cue_loop_start(projector_sound, 0, 190, 400);
    scene_init_end();
}

void scene_draw(uint32_t elapsed) {
    const uint32_t e = elapsed;
    int dx = 0;
    int dy = 0;
    film_frame_start(rng, 260, dx, dy, 2);  // only dy is used here
    if (e < countdown_start)
        draw_title_card(e, dy);
    else if (e < two_start)
        draw_countdown(e, dy);
    else if (e < black_start)
        draw_two();
    else
        draw_black(e);
    grading.haze = (e >= two_start && e < flash_end) ? 300 : 0;
    film_finish(rng, grading, FilmFinish{e < two_start ? 150 : 90, 3, 9, 90});
}

}  // namespace

bool leader_maps_prepare() {
    if (!leader_angle_map) leader_angle_map = allocate_map();
    if (!leader_distance_map) leader_distance_map = allocate_map();
    if (leader_angle_map && leader_distance_map && !maps_ready) {
        fill_maps();
        maps_ready = true;
    }
    return maps_ready;
}

void draw_leader(uint32_t t) {
    if (!maps_ready) {
        clear_back_buffer(outside_colour);
        return;
    }
    const int sweep = static_cast<int>(((t % 70) * 256) / 70);
    for (int i = 0; i < 64000; ++i) {
        const int d = leader_distance_map[i];
        int colour = outside_colour;
        if (d <= disc_radius) colour = leader_angle_map[i] < sweep ? swept_colour : disc_colour;
        if (is_ring(d)) colour = ring_colour;
        back_buffer()[i] = static_cast<uint8_t>(colour);
    }
    draw_line(160, 0, 160, 199, cross_colour);
    draw_line(0, 100, 319, 100, cross_colour);
}

void leader_fail_allocations(int count) { failing_allocations = count; }

void leader_maps_release() {
    delete[] leader_angle_map;
    delete[] leader_distance_map;
    leader_angle_map = nullptr;
    leader_distance_map = nullptr;
    maps_ready = false;
}

extern const SceneSteps scene0_steps{scene_init, nullptr, scene_draw, nullptr};
