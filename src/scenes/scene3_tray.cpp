// Scene 3, the developing tray: the print in the bath under the red light of a darkroom,
// seen from above. A white sheet lies in a dark tray and the image rises out of it, darkest
// tones first, then goes on darkening past the right point. Drops fall and spread rings,
// the tray is rocked now and then and a slow wave runs through the picture; a heartbeat
// quickens and a music box wanders. Late on "Les visages ne viennent pas." is typed under
// the print, and the picture fades to black.
#include "scenes/scene3_tray.hpp"

#include <algorithm>
#include <cstring>

#include "audio/cues.hpp"
#include "audio/output.hpp"
#include "gfx/draw.hpp"
#include "gfx/grading.hpp"
#include "imagery/background_cache.hpp"
#include "imagery/photo_filter.hpp"
#include "platform/display.hpp"
#include "scenes/framework.hpp"
#include "text/accents.hpp"
#include "text/layout.hpp"
#include "util/easing.hpp"
#include "util/fixed.hpp"
#include "util/tables.hpp"

uint8_t develop_table[64][256];
uint8_t lighten_table[256];

namespace {

constexpr int scene_number = 3;

// Timeline, in ticks since the scene started.
constexpr uint32_t fade_in_ticks = 210;
constexpr uint32_t develop_start = 140;
constexpr uint32_t develop_ticks = 1960;
constexpr uint32_t over_start = 2100;
constexpr uint32_t over_ticks = 560;
constexpr int32_t first_wave_tick = 630;
constexpr int32_t wave_ticks = 175;
constexpr int32_t first_drop_tick = 280;
constexpr int32_t drop_life = 154;
constexpr int32_t ring_life = 84;
constexpr int32_t first_heartbeat_tick = 560;
constexpr uint32_t heartbeat_end = 2240;
constexpr int32_t first_note_tick = 210;
constexpr uint32_t notes_end = 2100;
constexpr uint32_t text_start = 2310;
constexpr uint32_t text_end = 3010;
constexpr uint32_t pad_stop_tick = 2800;
constexpr uint32_t fade_out_start = 3010;
constexpr uint32_t fade_out_ticks = 196;

// Development levels: 50 is the right point, 63 the darkest over-development.
constexpr int developed_level = 50;
constexpr int over_levels = 13;

// Palette indices.
constexpr int no_picture_colour = 2;
constexpr int text_colour = 96;

// Scratch buffers: the print mask and copies of the back buffer.
constexpr int mask_scratch = 1;
constexpr int copy_scratch = 4;

// The sounds this scene plays.
constexpr SoundId breath_sound = sound_souffle;
constexpr SoundId pad_sound = sound_nappe1;
constexpr SoundId music_box_sound = sound_boite;
constexpr SoundId drop_sound = sound_goutte;
constexpr SoundId heart_sound = sound_coeur;

Rng rng;
Melody melody;
GradingParams grading;

const uint8_t* card_image = nullptr;    // image 6: the photograph as a card, close up
const uint8_t* border_image = nullptr;  // image 7: the dark tray around it
uint8_t* print_mask = nullptr;

Drops drops;
int32_t wave_start = first_wave_tick;
bool wave_sounded = false;
int32_t heartbeat_tick = first_heartbeat_tick;
int32_t next_note_tick = first_note_tick;
int typed = 0;
bool pad_stopped = false;
TextLayout caption;

double smooth(double t) { return t * t * (3.0 - 2.0 * t); }

// The print at level: every pixel of the card through its row of develop_table, the tray
// around it as it is.
void draw_print(int level) {
    if (!card_image || !border_image || !print_mask) {
        clear_back_buffer(no_picture_colour);
        return;
    }
    const uint8_t* row = develop_table[level];
    for (int p = 0; p < 64000; ++p) back_buffer()[p] = print_mask[p] ? row[card_image[p]] : border_image[p];
}

// The tray is rocked for 175 ticks, then rests 350..699 ticks; a deep drop sound opens each
// rocking, on the first frame drawn in it so that a start off the frame cadence still sounds.
void rock_tray(uint32_t e) {
    const int32_t now = static_cast<int32_t>(e);
    if (now < wave_start) return;
    const int32_t d = now - wave_start;
    if (d >= wave_ticks) {
        wave_start = now + 350 + static_cast<int32_t>(rng_below(rng, 350));
        wave_sounded = false;
        return;
    }
    row_wave(10, 190, 2 - 2 * d / wave_ticks, 120, 14 * d, false);
    if (!wave_sounded) {
        wave_sounded = true;
        cue_play(drop_sound, -24, 90);
    }
}

void draw_drops(uint32_t e) {
    const int32_t now = static_cast<int32_t>(e);
    bool any = false;
    for (DropSlot& s : drops.slots) {
        if (s.start >= 0 && now - s.start > drop_life) s.start = -1;
        any = any || s.start >= 0;
    }
    if (!any) return;
    uint8_t* copy = scratch_buffer(copy_scratch);
    if (!copy) return;
    std::memcpy(copy, back_buffer(), 64000);
    for (const DropSlot& s : drops.slots) {
        if (s.start < 0) continue;
        const int32_t t = now - s.start;
        ripple(s.x, s.y, 3 - 3 * t / drop_life, 30 * t, std::min(t / 2 + 18, 60));
        if (t < ring_life) draw_ring(s.x, s.y, 2 * t / 3 + 1);
    }
}

void type_caption(uint32_t e) {
    if (e < text_start || e >= text_end) return;
    const int shown = static_cast<int>(e - text_start);
    draw_layout_typed_accented(caption, font_medium(), text_colour, shown, 4, -1);
    cue_tick_on_increase(&typed, std::min(shown / 4, caption.count));
}

// The beat quickens from every 100 ticks at tick 560 to every 77 near its end, and grows
// louder.
void beat_heart(uint32_t e) {
    if (static_cast<int32_t>(e) < heartbeat_tick || e >= heartbeat_end) return;
    cue_play(heart_sound, -4, 120 + static_cast<int>(e / 40));
    heartbeat_tick = static_cast<int32_t>(e + 108 - e / 70);
}

void play_music_box(uint32_t e) {
    if (static_cast<int32_t>(e) < next_note_tick || e >= notes_end) return;
    cue_play_under_7(music_box_sound, melody_next(&melody) - 12, 110);
    next_note_tick = static_cast<int32_t>(e) + 126 + static_cast<int32_t>(rng_below(rng, 154));
}

void scene_init() {
    scene_init_begin(scene_number, rng, &melody);
    card_image = background_get(6);
    border_image = background_get(7);
    print_mask = scratch_buffer(mask_scratch);
    scratch_buffer(copy_scratch);
    if (print_mask) build_print_mask(print_mask);
    build_develop_tables();

    for (DropSlot& s : drops.slots) s = DropSlot{0, 0, -1};
    drops.next_drop_tick = first_drop_tick;
    wave_start = first_wave_tick;
    wave_sounded = false;
    heartbeat_tick = first_heartbeat_tick;
    next_note_tick = first_note_tick;
    typed = 0;
    pad_stopped = false;

    // A run cut short leaves its layout behind; it is not needed any more.
    release_accents(caption);
    text_layout_free(caption);
    text_layout_init(caption, 48);
    layout_text_accented(caption, font_medium(), "Les visages ne viennent pas.", 0, 178, 320, align_centre);

    grading_defaults(grading);
    grading.material = material_red;
    grading.material2 = material_red;
    grading.brightness = 0;
    apply_grading(grading);

    cue_loop_start(breath_sound, 0, 90, 2000);
    cue_loop_start(pad_sound, -5, 95, 5000);
    scene_init_end();
}

void scene_draw(uint32_t elapsed) {
    const uint32_t e = elapsed;
    int dx = 0;
    int dy = 0;
    film_frame_start(rng, 100, dx, dy, 1);
    draw_print(development_level(e));
    rock_tray(e);
    new_drop(drops, rng, e);
    draw_drops(e);
    type_caption(e);
    film_shake(dx, dy, no_picture_colour);
    beat_heart(e);
    play_music_box(e);
    if (e >= pad_stop_tick && !pad_stopped) {
        pad_stopped = true;
        cue_loop_stop(pad_sound, 5000);
    }

    grading.brightness =
        (fx_progress(e, 0, fade_in_ticks) * 1000 >> 16) - (fx_progress(e, fade_out_start, fade_out_ticks) * 1000 >> 16);
    grading.warmth = fx_progress(e, over_start, over_ticks) * 380 >> 16;
    film_finish(rng, grading, FilmFinish{60, 2, 11, 30});
}

void scene_cleanup() {
    release_accents(caption);
    text_layout_free(caption);
    cue_loop_stop(pad_sound, 300);
}

}  // namespace

void build_develop_tables() {
    for (int r = 0; r < 64; ++r) {
        const double f = r / 63.0;
        const double g = f < 0.78 ? f / 0.78 : 1.0;         // how far the image has come up
        const double h = f > 0.78 ? (f - 0.78) / 0.22 : 0.0;  // how far past the right point
        const double hh = 0.55 * h;
        uint8_t* row = develop_table[r];
        for (int i = 0; i < 128; ++i) {
            const double x = i / 127.0;
            // Dark tones (small x) come up first.
            const double t = smooth(std::min(1.0, ((1.0 - x) * 1.6 + 0.45) * g));
            const double v = (0.93 - (0.93 - x) * t) * (1.0 - hh);
            row[i] = static_cast<uint8_t>(ramp0_index(static_cast<int>(v * 1000.0)));
        }
        // The faces barely come up at all.
        for (int i = 128; i < 160; ++i) {
            const double x = (i - 128) * 0.55 / 31.0 + 0.45;
            const double v = 0.93 + (x - 0.93) * 0.35 * g;
            row[i] = static_cast<uint8_t>(ramp1_index(static_cast<int>(v * 1000.0)));
        }
        for (int i = 160; i < 256; ++i) row[i] = static_cast<uint8_t>(i);
    }
    build_shade_shift_table(lighten_table, 90);
}

int development_level(uint32_t e) {
    const int32_t developed = ease(ease_in_out_cubic, fx_progress(e, develop_start, develop_ticks)) * developed_level >> 16;
    const int32_t over = fx_progress(e, over_start, over_ticks) * over_levels >> 16;
    return std::clamp(developed + over, 0, 63);
}

bool build_print_mask(uint8_t* mask) {
    if (!mask) return false;
    View v;
    view_close_up(&v);
    int x0, y0, x1, y1;
    view_to_pixel(&v, 0.0f, 0.0f, &x0, &y0);
    view_to_pixel(&v, 2048.0f, 1312.0f, &x1, &y1);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            uint8_t on = x >= x0 && x < x1 && y >= y0 && y < y1;
            if (on) {
                const int ex = std::min(x - x0, x1 - 1 - x);
                const int ey = std::min(y - y0, y1 - 1 - y);
                if (ex < 4 && ey < 4 && (4 - ex) * (4 - ex) + (4 - ey) * (4 - ey) > 16) on = 0;
            }
            mask[y * 320 + x] = on;
        }
    return true;
}

void row_wave(int y0, int y1, int amplitude, int period, int phase, bool wrap) {
    if (y0 > y1) std::swap(y0, y1);
    y0 = std::max(y0, 0);
    y1 = std::min(y1, 199);
    if (period == 0) period = 1;
    uint8_t copy[320];
    for (int y = y0; y <= y1; ++y) {
        if (y % 32 == 0) audio_pump();
        const int32_t sine = sin_table[((y * 1024) / period + phase) & 1023];
        // Wide enough for any amplitude; the same as the 32-bit product wherever that fits.
        const int64_t s = (static_cast<int64_t>(amplitude) * sine) >> 16;
        if (s == 0) continue;
        uint8_t* row = back_buffer() + y * 320;
        std::memcpy(copy, row, 320);
        if (wrap) {
            const int shift = static_cast<int>(((s % 320) + 320) % 320);
            for (int x = 0; x < 320; ++x) row[x] = copy[(x - shift + 320) % 320];
        } else {
            for (int x = 0; x < 320; ++x) {
                const int64_t from = x - s;
                row[x] = from < 0 ? copy[0] : from > 319 ? copy[319] : copy[from];
            }
        }
    }
}

void ripple(int cx, int cy, int amplitude, int phase, int radius) {
    if (amplitude <= 0 || radius <= 0) return;
    const uint8_t* copy = scratch_buffer(copy_scratch);
    if (!copy) return;
    const int top = std::max(cy - radius, 0);
    const int bottom = std::min(cy + radius, 199);
    const int left = std::max(cx - radius, 0);
    const int right = std::min(cx + radius, 319);
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            const int32_t dx = x - cx;
            const int32_t dy = y - cy;
            const int32_t d = static_cast<int32_t>(isqrt(static_cast<uint32_t>(dx * dx + dy * dy)));
            if (d >= radius || d == 0) continue;
            // A wave 14 pixels long that weakens toward the rim.
            const int32_t k = ((amplitude * sin_table[(phase - (d * 1024) / 14) & 1023]) / radius * (radius - d)) >> 8;
            const int sx = std::clamp(x - ((k * dx / d) >> 8), 0, 319);
            const int sy = std::clamp(y - ((k * dy / d) >> 8), 0, 199);
            back_buffer()[y * 320 + x] = copy[sy * 320 + sx];
        }
}

void draw_ring(int cx, int cy, int r) {
    for (int a = 0; a <= 1020; a += 6) {
        const int x = cx + (sin_table[a + 256] * r >> 16);
        const int y = cy + (sin_table[a] * r >> 16);
        if (x < 0 || x > 319 || y < 0 || y > 199) continue;
        uint8_t& p = back_buffer()[y * 320 + x];
        p = lighten_table[p];
    }
}

void new_drop(Drops& d, Rng& r, uint32_t e) {
    const int32_t now = static_cast<int32_t>(e);
    if (now < d.next_drop_tick || e >= drop_window_end) return;
    for (DropSlot& s : d.slots) {
        if (s.start >= 0) continue;
        s.x = 40 + static_cast<int>(rng_below(r, 240));
        s.y = 30 + static_cast<int>(rng_below(r, 140));
        s.start = now;
        cue_play(drop_sound, rng_range(r, -5, 7), 170);
        break;
    }
    d.next_drop_tick = now + 175 + static_cast<int32_t>(rng_below(r, 245));
}

extern const SceneSteps scene3_steps{scene_init, nullptr, scene_draw, scene_cleanup};
