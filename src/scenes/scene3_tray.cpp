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
#include "platform/device.hpp"
#include "platform/display.hpp"
#include "scenes/framework.hpp"
#include "scenes/scene_texts.hpp"
#include "text/accents.hpp"
#include "text/layout.hpp"
#include "util/easing.hpp"
#include "util/fixed.hpp"
#include "util/tables.hpp"

namespace {

// The scratch buffer that holds the print's mask.
constexpr int scratch_print_mask = 1;
static_assert(scratch_print_mask != scratch_frame_copy && scratch_print_mask < scratch_buffer_count);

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

// The caption's ticks per typed glyph.
constexpr int caption_glyph_ticks = 4;

// The sounds this scene plays.
constexpr SoundId breath_sound = sound_souffle;
constexpr SoundId pad_sound = sound_nappe1;
constexpr SoundId music_box_sound = sound_boite;
constexpr SoundId drop_sound = sound_goutte;
constexpr SoundId heart_sound = sound_coeur;

// One run of the tray, reset when it starts.
struct Scene {
    Rng rng;
    Melody melody;
    GradingParams grading;
    // This frame's shake, drawn by update before the rocking, the drops and the music box
    // draw from the Rng.
    int dx = 0;
    int dy = 0;
    Drops drops{.slots = {}, .next_drop_tick = first_drop_tick};
    int32_t wave_start = first_wave_tick;
    bool wave_sounded = false;
    int32_t heartbeat_tick = first_heartbeat_tick;
    int32_t next_note_tick = first_note_tick;
    int typed = 0;
    bool pad_stopped = false;
    TextLayout caption;
};

// The cached images and the print mask, fetched at every start.
struct TrayImages {
    const uint8_t* card = nullptr;    // the photograph as a card, close up
    const uint8_t* border = nullptr;  // the dark tray around it
    uint8_t* print_mask = nullptr;
};

struct DevelopTables {
    uint8_t develop[development_levels][256];
    uint8_t lighten[256];
};

struct SceneFile {
    Scene run;
    TrayImages images;
    DevelopTables tables;
};
SceneFile tray;

double smooth(double t) { return t * t * (3.0 - 2.0 * t); }

// The print at level: every pixel of the card through its row of the development table,
// the tray around it as it is.
void draw_print(int level) {
    const TrayImages& images = tray.images;
    if (!images.card || !images.border || !images.print_mask) {
        clear_back_buffer(no_picture_colour);
        return;
    }
    const uint8_t* row = tray.tables.develop[level];
    uint8_t* const screen = back_buffer();
    for (int p = 0; p < screen_bytes; ++p) screen[p] = images.print_mask[p] ? row[images.card[p]] : images.border[p];
}

// How far into its rocking the tray is at tick e, or -1 at rest.
int32_t rocking_tick(uint32_t e) {
    const int32_t now = static_cast<int32_t>(e);
    if (now < tray.run.wave_start) return -1;
    return now - tray.run.wave_start;
}

// The tray is rocked for 175 ticks, then rests 350..699 ticks; a deep drop sound opens each
// rocking, on the first frame in it so that a start off the frame cadence still sounds.
void rock_tray(uint32_t e) {
    Scene& s = tray.run;
    const int32_t d = rocking_tick(e);
    if (d < 0) return;
    if (d >= wave_ticks) {
        s.wave_start = static_cast<int32_t>(e) + 350 + static_cast<int32_t>(rng_below(s.rng, 350));
        s.wave_sounded = false;
        return;
    }
    if (!s.wave_sounded) {
        s.wave_sounded = true;
        cue_play(drop_sound, -24, 90);
    }
}

void draw_rocking(uint32_t e) {
    const int32_t d = rocking_tick(e);
    if (d >= 0 && d < wave_ticks) row_wave(10, 190, 2 - 2 * d / wave_ticks, 120, 14 * d, false);
}

// A drop's slot is freed once its ripple is over.
void expire_drops(uint32_t e) {
    const int32_t now = static_cast<int32_t>(e);
    for (DropSlot& s : tray.run.drops.slots)
        if (s.start >= 0 && now - s.start > drop_life) s.start = -1;
}

void draw_drops(uint32_t e) {
    const Drops& drops = tray.run.drops;
    const int32_t now = static_cast<int32_t>(e);
    bool any = false;
    for (const DropSlot& s : drops.slots) any = any || s.start >= 0;
    if (!any) return;
    uint8_t* copy = scratch_buffer(scratch_frame_copy);
    if (!copy) return;
    std::memcpy(copy, back_buffer(), screen_bytes);
    for (const DropSlot& s : drops.slots) {
        if (s.start < 0) continue;
        const int32_t t = now - s.start;
        ripple(s.x, s.y, 3 - 3 * t / drop_life, 30 * t, std::min(t / 2 + 18, 60));
        if (t < ring_life) draw_ring(s.x, s.y, 2 * t / 3 + 1);
    }
}

bool caption_showing(uint32_t e) { return e >= text_start && e < text_end; }

// A knock for each glyph typed.
void tick_typing(uint32_t e) {
    if (!caption_showing(e)) return;
    const int shown = static_cast<int>(e - text_start);
    cue_tick_on_increase(&tray.run.typed, std::min(shown / caption_glyph_ticks, tray.run.caption.count));
}

void type_caption(uint32_t e) {
    if (!caption_showing(e)) return;
    const int shown = static_cast<int>(e - text_start);
    draw_layout_typed_accented(tray.run.caption, font_medium(), text_colour, shown, caption_glyph_ticks, -1);
}

// The beat quickens from every 100 ticks at tick 560 to every 77 near its end, and grows
// louder.
void beat_heart(uint32_t e) {
    Scene& s = tray.run;
    if (static_cast<int32_t>(e) < s.heartbeat_tick || e >= heartbeat_end) return;
    cue_play(heart_sound, -4, 120 + static_cast<int>(e / 40));
    s.heartbeat_tick = static_cast<int32_t>(e + 108 - e / 70);
}

void play_music_box(uint32_t e) {
    Scene& s = tray.run;
    if (static_cast<int32_t>(e) < s.next_note_tick || e >= notes_end) return;
    cue_play_under_7(music_box_sound, melody_next(&s.melody) - 12, 110);
    s.next_note_tick = static_cast<int32_t>(e) + 126 + static_cast<int32_t>(rng_below(s.rng, 154));
}

void free_caption() {
    release_accents(tray.run.caption);
    text_layout_free(tray.run.caption);
}

void scene_init(int scene) {
    // A run cut short leaves its layout behind; it is not needed any more.
    free_caption();
    tray.run = {};
    Scene& s = tray.run;
    scene_init_begin(scene, s.rng, &s.melody);
    TrayImages& images = tray.images;
    images.card = scene_image(scene, image_card_far);
    images.border = scene_image(scene, image_border_mask);
    images.print_mask = scratch_buffer(scratch_print_mask);
    scratch_buffer(scratch_frame_copy);
    if (images.print_mask) build_print_mask(images.print_mask);
    build_develop_tables();

    const ScenePlace& place = tray_caption.place;
    text_layout_init(s.caption, place.capacity);
    layout_text_accented(s.caption, font_medium(), tray_caption.utf8, place.x, place.y, place.width, align_centre);

    grading_defaults(s.grading);
    s.grading.material = material_red;
    s.grading.material2 = material_red;
    s.grading.brightness = 0;
    apply_grading(s.grading);

    cue_loop_start(breath_sound, 0, 90, 2000);
    cue_loop_start(pad_sound, -5, 95, 5000);
    scene_init_end();
}

// The Rng is drawn in the order shake, end of a rocking, drop, music box, finish: all but
// the finish are drawn here, in that order. A new drop still sees the slots before this
// frame frees the old ones. The cues keep their old order: rocking, drop, typing, heart,
// music box, pad.
void scene_update(uint32_t e) {
    Scene& s = tray.run;
    film_frame_start(s.rng, 100, s.dx, s.dy, 1);
    rock_tray(e);
    new_drop(s.drops, s.rng, e);
    expire_drops(e);
    tick_typing(e);
    beat_heart(e);
    play_music_box(e);
    if (e >= pad_stop_tick && !s.pad_stopped) {
        s.pad_stopped = true;
        cue_loop_stop(pad_sound, 5000);
    }
}

void scene_draw(uint32_t e) {
    Scene& s = tray.run;
    draw_print(development_level(e));
    draw_rocking(e);
    draw_drops(e);
    type_caption(e);
    film_shake(s.dx, s.dy, no_picture_colour);

    s.grading.brightness =
        (fx_progress(e, 0, fade_in_ticks) * 1000 >> 16) - (fx_progress(e, fade_out_start, fade_out_ticks) * 1000 >> 16);
    s.grading.warmth = fx_progress(e, over_start, over_ticks) * 380 >> 16;
    film_finish(s.rng, s.grading, FilmFinish{.damage = 60, .tone = 2, .vignette = 11, .flicker = 30});
}

void scene_cleanup() {
    free_caption();
    cue_loop_stop(pad_sound, 300);
}

}  // namespace

const uint8_t* develop_table_row(int level) { return tray.tables.develop[level]; }

const uint8_t* lighten_table() { return tray.tables.lighten; }

void build_develop_tables() {
    for (int r = 0; r < development_levels; ++r) {
        const double f = r / (development_levels - 1.0);
        const double g = f < 0.78 ? f / 0.78 : 1.0;           // how far the image has come up
        const double h = f > 0.78 ? (f - 0.78) / 0.22 : 0.0;  // how far past the right point
        const double hh = 0.55 * h;
        uint8_t* row = tray.tables.develop[r];
        for (int i = image_ramp_base; i < highlight_ramp_base; ++i) {
            const double x = i / (image_ramp_levels - 1.0);
            // Dark tones (small x) come up first.
            const double t = smooth(std::min(1.0, ((1.0 - x) * 1.6 + 0.45) * g));
            const double v = (0.93 - (0.93 - x) * t) * (1.0 - hh);
            row[i] = static_cast<uint8_t>(ramp0_index(static_cast<int>(v * 1000.0)));
        }
        // The faces barely come up at all.
        for (int i = highlight_ramp_base; i < fire_ramp_base; ++i) {
            const double x = (i - highlight_ramp_base) * 0.55 / (small_ramp_levels - 1.0) + 0.45;
            const double v = 0.93 + (x - 0.93) * 0.35 * g;
            row[i] = static_cast<uint8_t>(ramp1_index(static_cast<int>(v * 1000.0)));
        }
        // Fire, blue and paper are not part of the print.
        for (int i = fire_ramp_base; i < 256; ++i) row[i] = static_cast<uint8_t>(i);
    }
    build_shade_shift_table(tray.tables.lighten, 90);
}

int development_level(uint32_t e) {
    const int32_t developed =
        ease(ease_in_out_cubic, fx_progress(e, develop_start, develop_ticks)) * developed_level >> 16;
    const int32_t over = fx_progress(e, over_start, over_ticks) * over_levels >> 16;
    return std::clamp(developed + over, 0, development_levels - 1);
}

bool build_print_mask(uint8_t* mask) {
    if (!mask) return false;
    View v;
    view_close_up(&v);
    int x0, y0, x1, y1;
    view_to_pixel(&v, 0.0f, 0.0f, &x0, &y0);
    view_to_pixel(&v, 2048.0f, 1312.0f, &x1, &y1);
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            uint8_t on = x >= x0 && x < x1 && y >= y0 && y < y1;
            if (on) {
                const int ex = std::min(x - x0, x1 - 1 - x);
                const int ey = std::min(y - y0, y1 - 1 - y);
                if (ex < 4 && ey < 4 && (4 - ex) * (4 - ex) + (4 - ey) * (4 - ey) > 16) on = 0;
            }
            mask[y * screen_width + x] = on;
        }
    return true;
}

void row_wave(int y0, int y1, int amplitude, int period, int phase, bool wrap) {
    if (y0 > y1) std::swap(y0, y1);
    y0 = std::max(y0, 0);
    y1 = std::min(y1, screen_height - 1);
    if (period == 0) period = 1;
    uint8_t copy[screen_width];
    for (int y = y0; y <= y1; ++y) {
        if (y % 32 == 0) audio_pump();
        const int32_t sine = sin_table[((y * 1024) / period + phase) & 1023];
        // Wide enough for any amplitude; the same as the 32-bit product wherever that fits.
        const int64_t s = (static_cast<int64_t>(amplitude) * sine) >> 16;
        if (s == 0) continue;
        uint8_t* row = back_buffer() + y * screen_width;
        std::memcpy(copy, row, screen_width);
        if (wrap) {
            const int shift = static_cast<int>(((s % screen_width) + screen_width) % screen_width);
            for (int x = 0; x < screen_width; ++x) row[x] = copy[(x - shift + screen_width) % screen_width];
        } else {
            for (int x = 0; x < screen_width; ++x) {
                const int64_t from = x - s;
                row[x] = from < 0 ? copy[0] : from > screen_width - 1 ? copy[screen_width - 1] : copy[from];
            }
        }
    }
}

void ripple(int cx, int cy, int amplitude, int phase, int radius) {
    if (amplitude <= 0 || radius <= 0) return;
    const uint8_t* copy = scratch_buffer(scratch_frame_copy);
    if (!copy) return;
    const int top = std::max(cy - radius, 0);
    const int bottom = std::min(cy + radius, screen_height - 1);
    const int left = std::max(cx - radius, 0);
    const int right = std::min(cx + radius, screen_width - 1);
    uint8_t* const screen = back_buffer();
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            const int32_t dx = x - cx;
            const int32_t dy = y - cy;
            const int32_t d = static_cast<int32_t>(isqrt(static_cast<uint32_t>(dx * dx + dy * dy)));
            if (d >= radius || d == 0) continue;
            // A wave 14 pixels long that weakens toward the rim.
            const int32_t k = ((amplitude * sin_table[(phase - (d * 1024) / 14) & 1023]) / radius * (radius - d)) >> 8;
            const int sx = std::clamp(x - ((k * dx / d) >> 8), 0, screen_width - 1);
            const int sy = std::clamp(y - ((k * dy / d) >> 8), 0, screen_height - 1);
            screen[y * screen_width + x] = copy[sy * screen_width + sx];
        }
}

void draw_ring(int cx, int cy, int r) {
    for (int a = 0; a <= 1020; a += 6) {
        const int x = cx + (sin_table[a + 256] * r >> 16);
        const int y = cy + (sin_table[a] * r >> 16);
        if (x < 0 || x >= screen_width || y < 0 || y >= screen_height) continue;
        uint8_t& p = back_buffer()[y * screen_width + x];
        p = tray.tables.lighten[p];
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

extern const SceneSteps scene3_steps{scene_init, scene_update, scene_draw, scene_cleanup};
