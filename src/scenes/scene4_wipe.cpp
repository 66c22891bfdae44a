// The wipe of a face's features, its sparks, and the strokes that cross out a name.
//
// A sweep works on the face pixels of the head's box only (the face ramp, 128..159): the
// face as it will be after the sweep is stamped into a scratch buffer of its own, the face
// as it was before onto the frame, and each pixel then takes one or the other depending on
// which side of the moving line it lies, with a band of light between them.
#include "scenes/scene4_wipe.hpp"

#include <algorithm>
#include <cstring>

#include "audio/cues.hpp"
#include "audio/mixer.hpp"
#include "gfx/draw.hpp"
#include "gfx/grading.hpp"
#include "imagery/face_stamps.hpp"
#include "platform/display.hpp"
#include "scenes/framework.hpp"
#include "util/easing.hpp"

namespace {

struct WipeState {
    Spark sparks[spark_count];
};
WipeState wipe;

constexpr SoundId wind_sound = sound_vent;
constexpr int whoosh_volume = 170;
constexpr uint32_t whoosh_fade_ms = 450;
constexpr int whoosh_forward_semitones = 14;
constexpr int whoosh_backward_semitones = 11;
constexpr int whoosh_ticks = 3;
// The face ramp is the highlight ramp.
constexpr int face_first = highlight_ramp_base;
constexpr int face_last = highlight_ramp_base + small_ramp_levels - 1;
// Half-width of the band of light, and the depth of its darker leading edge, in hundredths
// of the face's half-size.
constexpr int band_half = 26;
constexpr int band_edge = 21;
// Levels of the face ramp: the leading edge this much darker than the after face, the band
// this much lighter plus a streak of 0..3.
constexpr int edge_darker = 3;
constexpr int band_lighter = 4;

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

void copy_rows(uint8_t* to, const uint8_t* from, int top, int bottom) {
    std::memcpy(to + top * screen_width, from + top * screen_width,
                static_cast<size_t>(bottom - top + 1) * screen_width);
}

struct Sweep {
    int index;      // 0..2
    int direction;  // +1 forwards, -1 backwards
    int pos;        // the line, in hundredths of the half-size, -150..150 forwards
};

Sweep sweep_at(int t) {
    Sweep s;
    s.index = std::min(t / wipe_ticks, wipe_count - 1);
    const int32_t u =
        ease(ease_in_out_cubic, fx_progress(static_cast<uint32_t>(t - wipe_ticks * s.index), 0, wipe_ticks));
    s.direction = s.index == 1 ? -1 : 1;
    s.pos = s.direction * (((u * 300) >> 16) - 150);
    return s;
}

// The face's box on screen and the buffers a wipe works in.
struct WipeBox {
    int left, right, top, bottom;
    uint8_t* after;  // the face as it will be after the sweep
    uint8_t* saved;  // the frame under the box, while the after face is stamped
};

// False when there is nothing to wipe (a face too small or off the screen) or nowhere to
// work; the sparks are shed only where the wipe is drawn.
bool wipe_box(int cx, int cy, int hw, int hh, WipeBox& box) {
    if (hw < 4 || hh < 4 || !back_buffer()) return false;
    box.left = std::max(cx - hw, 0);
    box.right = std::min(cx + hw, screen_width - 1);
    box.top = std::max(cy - hh, 0);
    box.bottom = std::min(cy + hh, screen_height - 1);
    box.after = scratch_buffer(scratch_wipe_after);
    box.saved = scratch_buffer(scratch_frame_copy);
    return box.left <= box.right && box.top <= box.bottom && box.after && box.saved;
}

// The colour of a face pixel given the before face (on the frame) and the after face.
uint8_t swept_pixel(const Sweep& s, uint8_t before, uint8_t after, int rx, int ry) {
    const int proj = (8 * rx + 6 * ry) / 10;
    const bool revealed = s.direction > 0 ? proj < s.pos - band_half : proj > s.pos + band_half;
    if (revealed) return after;
    if (proj < s.pos - band_half || proj > s.pos + band_half) return before;
    const bool leading = s.direction > 0 ? proj > s.pos + band_edge : proj < s.pos - band_edge;
    int level;
    if (leading) {
        level = after - face_first - edge_darker;
    } else {
        const int q = (8 * ry - 6 * rx) / 10;
        const uint32_t h = hash3(static_cast<uint32_t>(q / 5), static_cast<uint32_t>(s.index), 99);
        level = after - face_first + band_lighter + static_cast<int>(h & 3);
    }
    return static_cast<uint8_t>(face_first + clamp_int(level, 0, face_last - face_first));
}

}  // namespace

const Spark* sparks() { return wipe.sparks; }

void free_sparks() { wipe = {}; }

void spawn_spark(Rng& rng, int x, int y) {
    for (Spark& s : wipe.sparks) {
        if (s.life > 0) continue;
        s.x = x * 256;
        s.y = y * 256;
        s.vx = rng_range(rng, -60, 60);
        s.vy = rng_range(rng, -40, 30);
        s.life = 20 + static_cast<int>(rng_below(rng, 25));
        s.colour = 80 + static_cast<int>(rng_below(rng, 35));
        return;
    }
}

void move_sparks() {
    for (Spark& s : wipe.sparks) {
        s.shown = false;
        if (s.life <= 0) continue;
        s.x += 3 * s.vx / 2;
        s.vy += 14;
        s.y += 3 * s.vy / 2;
        s.life -= 1;
        if (s.y / 256 > spark_floor_row) {
            s.life = 0;
            continue;
        }
        // Shown even when this step was its last.
        s.shown = true;
    }
}

void draw_sparks() {
    for (const Spark& s : wipe.sparks) {
        if (!s.shown) continue;
        put_pixel(s.x / 256, s.y / 256, s.colour);
        put_pixel(s.x / 256 + 1, s.y / 256, s.colour - 25);
    }
}

void stamp_features(const View& view, int figure, int strength) {
    draw_face_stamp(&view, figure, strength, 0, 0, features_bend, 0, 0, figure * features_variation_step);
}

void play_wipe_whoosh(int t) {
    const Sweep s = sweep_at(t);
    if (t - wipe_ticks * s.index >= whoosh_ticks) return;
    const int slot = sound_slot(wind_sound);
    if (slot < 0) return;
    const int semitones = s.direction > 0 ? whoosh_forward_semitones : whoosh_backward_semitones;
    // The whoosh and its fade-out reach the mixer as one step.
    const MixerLock hold;
    sample_play(slot, 0, whoosh_volume, semitone_rate(semitones));
    sample_fade_volume(slot, 0, whoosh_fade_ms);
}

void face_wipe(const View& view, int figure, int t, int cx, int cy, int hw, int hh) {
    const Sweep s = sweep_at(t);
    WipeBox box;
    if (!wipe_box(cx, cy, hw, hh, box)) return;

    copy_rows(box.saved, back_buffer(), box.top, box.bottom);
    stamp_features(view, figure, wipe_after_strength[s.index]);
    copy_rows(box.after, back_buffer(), box.top, box.bottom);
    copy_rows(back_buffer(), box.saved, box.top, box.bottom);
    stamp_features(view, figure, wipe_before_strength[s.index]);

    uint8_t* const screen = back_buffer();
    for (int y = box.top; y <= box.bottom; ++y) {
        const int ry = (y - cy) * 100 / hh;
        for (int x = box.left; x <= box.right; ++x) {
            uint8_t& pixel = screen[y * screen_width + x];
            if (pixel < face_first || pixel > face_last) continue;
            pixel = swept_pixel(s, pixel, box.after[y * screen_width + x], (x - cx) * 100 / hw, ry);
        }
    }
}

void shed_sparks(Rng& rng, int t, int cx, int cy, int hw, int hh) {
    WipeBox box;
    if (!wipe_box(cx, cy, hw, hh, box)) return;
    const Sweep s = sweep_at(t);
    // Along the line, inside the face's ellipse (a² + b² < 9000, in hundredths).
    for (int n = 0; n < 4; ++n) {
        const int r = rng_range(rng, -70, 70);
        const int a = (8 * s.pos - 6 * r) / 10;
        const int b = (8 * r + 6 * s.pos) / 10;
        if (a * a + b * b < 9000) spawn_spark(rng, cx + hw * a / 100, cy + hh * b / 100);
    }
}

void strike_word(const TextLayout& tl, const FontContext& fc, int w, int t, int colour) {
    int x0 = 32767;
    int x1 = -32768;
    int last_x = -32768;
    int y = 0;
    bool found = false;
    for (int g = 0; g < tl.count; ++g) {
        const PlacedGlyph& glyph = tl.glyphs[g];
        if (glyph.word != w) continue;
        found = true;
        x0 = std::min<int>(x0, glyph.x);
        if (glyph.x >= last_x) {
            last_x = glyph.x;
            x1 = glyph.x + glyph_advance(fc, glyph.ch);
        }
        y = glyph.y + 8;
    }
    if (!found) return;
    const int length = (x1 - x0 + 4) * std::min(t, 10) / 10;
    draw_line(x0 - 2, y + 1, x0 - 2 + length, y - 1, colour);
    draw_line(x0 - 2, y + 2, x0 - 2 + length, y, colour);
}
