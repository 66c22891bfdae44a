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
#include "platform/device.hpp"
#include "platform/display.hpp"
#include "platform/frame_clock.hpp"
#include "scenes/framework.hpp"
#include "scenes/scene_texts.hpp"
#include "text/cp850.hpp"
#include "text/font_context.hpp"
#include "util/fixed.hpp"

namespace {

// Timeline, in ticks since the scene started.
constexpr uint32_t countdown_start = 84;
constexpr uint32_t digit_ticks = ticks_per_second;  // one digit a second, one sweep of the hand
constexpr uint32_t two_start = 504;
constexpr uint32_t black_start = 510;
constexpr uint32_t flash_end = 507;
constexpr uint32_t title_fade_ticks = 28;
// The cue dot shows on the frames strictly between these ticks.
constexpr uint32_t cue_dot_after = 630;
constexpr uint32_t cue_dot_before = 642;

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

// The leader's geometry: the disc and its two rings (each two pixels wide) around the
// screen centre, the digit above the centre, the cue dot in the top right corner.
constexpr int centre_x = screen_width / 2;
constexpr int centre_y = screen_height / 2;
constexpr int disc_radius = 92;
constexpr int inner_ring_radius = 74;
constexpr int outer_ring_radius = 86;
constexpr int digit_top = leader_digit_place.y;
constexpr int cue_dot_x = 286;
constexpr int cue_dot_y = 26;

// The sounds this scene plays.
constexpr SoundId breath_sound = sound_souffle;
constexpr SoundId projector_sound = sound_projo;
constexpr SoundId beep_sound = sound_bip;
constexpr SoundId knock_sound = sound_frappe;

// One run of the leader, reset when it starts.
struct Scene {
    Rng rng;
    GradingParams grading;
    FontContext countdown_font;
    int last_digit = 0;  // the digit last announced by its knock (2: by the beep)
    // This frame's shake, drawn by update; only dy is used.
    int dx = 0;
    int dy = 0;
};

// The two maps outlive the runs: built by the first start that can allocate them.
struct LeaderMaps {
    uint8_t* angle = nullptr;
    uint8_t* distance = nullptr;
    bool ready = false;
};

struct SceneFile {
    Scene run;
    LeaderMaps maps;
};
SceneFile leader;

uint8_t* allocate_map() { return new (std::nothrow) uint8_t[screen_bytes]; }

void fill_maps() {
    LeaderMaps& maps = leader.maps;
    for (int v = 0; v < screen_height; ++v)
        for (int u = 0; u < screen_width; ++u) {
            const int32_t x = u - centre_x;
            const int32_t y = v - centre_y;
            const int i = v * screen_width + u;
            maps.angle[i] = static_cast<uint8_t>(((fx_atan2(y, x) + 256) & 1023) >> 2);
            const uint32_t d = isqrt(static_cast<uint32_t>(x * x + y * y));
            maps.distance[i] = static_cast<uint8_t>(std::min<uint32_t>(d, 255));
        }
}

bool is_ring(int d) {
    return d == inner_ring_radius || d == inner_ring_radius + 1 || d == outer_ring_radius || d == outer_ring_radius + 1;
}

// The digit shown at tick e of the countdown: 8 down to 3, one a second.
int countdown_digit(uint32_t e) { return 8 - static_cast<int>((e - countdown_start) / digit_ticks); }

void draw_title_card(uint32_t e, int dy) {
    clear_back_buffer(card_colour);
    // The sides fall just outside the screen: only the top and bottom edges show.
    draw_rect(-1, 8 + dy, screen_width, 191 + dy, card_frame_colour);
    const SceneText& title = leader_title_text;
    draw_text_centered(font_small(), title.place.y + dy, utf8_to_cp850(title.utf8), card_text_colour);
    leader.run.grading.brightness = static_cast<int>(std::min<uint32_t>(1000, e * 1000 / title_fade_ticks));
}

void draw_countdown(uint32_t e, int dy) {
    draw_leader(e - countdown_start);
    draw_text_centered(leader.run.countdown_font, digit_top + dy, leader_digits[8 - countdown_digit(e)], digit_colour);
    leader.run.grading.brightness = 1000;
}

void draw_two() {
    draw_leader(0);
    draw_text_centered(leader.run.countdown_font, digit_top, leader_digits[6], digit_colour);
}

void draw_black(uint32_t e) {
    clear_back_buffer(black_colour);
    if (e <= cue_dot_after || e >= cue_dot_before) return;
    // The cue dot that tells the projectionist the reel is about to change.
    Rng& rng = leader.run.rng;
    for (int i = 0; i < 14; ++i) {
        const int radius = 5 + static_cast<int>(rng_below(rng, 2));
        const int oy = rng_range(rng, -1, 1);
        const int ox = rng_range(rng, -1, 1);
        fill_circle(cue_dot_x + ox, cue_dot_y + oy, radius, cue_dot_colour);
    }
}

void scene_init(int scene) {
    Scene& run = leader.run;
    run = {};
    scene_init_begin(scene, run.rng, nullptr);
    leader_maps_prepare();
    run.countdown_font = font_large();
    run.countdown_font.scale = 1280;  // glyphs 80 pixels high
    run.countdown_font.spacing = 0;
    grading_defaults(run.grading);
    run.grading.material = material_grey;
    run.grading.material2 = material_grey;
    run.grading.brightness = 0;
    apply_grading(run.grading);
    cue_loop_start(breath_sound, 0, 120, 1500);
    cue_loop_start(projector_sound, 0, 190, 400);
    scene_init_end();
}

// The frame's shake, then a knock for each digit and the beep for the 2. Compared with the
// digit, not the tick, so that a dropped frame delays the knock instead of losing it. The
// knocks and the beep draw nothing from the Rng: the shake, the cue dot and the finish
// draw in the order they always did.
void scene_update(uint32_t e) {
    Scene& run = leader.run;
    film_frame_start(run.rng, 260, run.dx, run.dy, 2);
    if (e >= countdown_start && e < two_start) {
        const int n = countdown_digit(e);
        if (n != run.last_digit) {
            run.last_digit = n;
            cue_play(knock_sound, -14, 120);
        }
    } else if (e >= two_start && e < black_start && run.last_digit != 2) {
        run.last_digit = 2;
        cue_play(beep_sound, 0, 230);
    }
}

void scene_draw(uint32_t e) {
    Scene& run = leader.run;
    if (e < countdown_start)
        draw_title_card(e, run.dy);
    else if (e < two_start)
        draw_countdown(e, run.dy);
    else if (e < black_start)
        draw_two();
    else
        draw_black(e);
    run.grading.haze = (e >= two_start && e < flash_end) ? 300 : 0;
    const bool counting = e < two_start;
    film_finish(run.rng, run.grading,
                FilmFinish{.damage = counting ? 150 : 90, .tone = 3, .vignette = 9, .flicker = 90});
}

}  // namespace

const uint8_t* leader_angle_map() { return leader.maps.angle; }
const uint8_t* leader_distance_map() { return leader.maps.distance; }

bool leader_maps_prepare() {
    LeaderMaps& maps = leader.maps;
    if (!maps.angle) maps.angle = allocate_map();
    if (!maps.distance) maps.distance = allocate_map();
    if (maps.angle && maps.distance && !maps.ready) {
        fill_maps();
        maps.ready = true;
    }
    return maps.ready;
}

void draw_leader(uint32_t t) {
    const LeaderMaps& maps = leader.maps;
    if (!maps.ready) {
        clear_back_buffer(outside_colour);
        return;
    }
    const int sweep = static_cast<int>(((t % digit_ticks) * 256) / digit_ticks);
    uint8_t* const screen = back_buffer();
    for (int i = 0; i < screen_bytes; ++i) {
        const int d = maps.distance[i];
        int colour = outside_colour;
        if (d <= disc_radius) colour = maps.angle[i] < sweep ? swept_colour : disc_colour;
        if (is_ring(d)) colour = ring_colour;
        screen[i] = static_cast<uint8_t>(colour);
    }
    draw_line(centre_x, 0, centre_x, screen_height - 1, cross_colour);
    draw_line(0, centre_y, screen_width - 1, centre_y, cross_colour);
}

void leader_maps_release() {
    LeaderMaps& maps = leader.maps;
    delete[] maps.angle;
    delete[] maps.distance;
    maps = {};
}

extern const SceneSteps scene0_steps{scene_init, scene_update, scene_draw, nullptr};
