// Face stamps: the feature field, the 16-entry stamp cache and stamping onto faces.
#include "imagery/face_stamps.hpp"

#include <cmath>
#include <cstring>
#include <new>

#include "gfx/grading.hpp"
#include "platform/display.hpp"
#include "util/random.hpp"

namespace {

// The cached stamps and the counter that orders their uses, oldest first out.
struct StampCache {
    // An entry is free while its pixels are null; otherwise it owns that buffer, and its key says
    // which stamp the buffer holds.
    FaceStamp entries[face_stamp_cache_size] = {};
    int use_counter = 0;
};
StampCache stamps;

// Face pixels are the face ramp of the palette; features darken only those.
constexpr int face_first = highlight_ramp_base;
constexpr int face_top = small_ramp_levels - 1;  // the level of face_last
constexpr int face_last = face_first + face_top;

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Truncation toward zero of a view coordinate for the key, safe for any float.
int key_part(float v) {
    // Testing with a negated comparison also catches NaN, which maps to 0. Converting an
    // out-of-range float to int is undefined, so both ends are pinned first.
    if (!(v > -2e9f)) return v != v ? 0 : -2000000000;
    if (v > 2e9f) return 2000000000;
    return static_cast<int>(v);
}

float sq(float v) { return v * v; }

// Eye, pupil, brow and socket of the eye on side s (-1 left, +1 right).
float eye_terms(float nx, float ny, float s, float ey, float eh, float closure, float gaze, const float* jitter) {
    float sum = 0.0f;
    // Multiplying the jitter by s as well keeps the two eyes at equal distances from the centre
    // line.
    const float ex = s * (jitter[0] + 0.36f);
    const float r = sq((nx - ex) / 0.17f) + sq((ny - ey) / eh);
    if (r < 1.0f) sum += (1.0f - r) * 0.55f;
    // The pupil vanishes once the eye is mostly shut: closure 128 (0.5) still shows it, 192 (0.75)
    // doesn't.
    if (closure < 0.6f) {
        const float p = sq((nx - ex - 0.06f * gaze) / 0.065f) + sq((ny - ey) / 0.07f);
        if (p < 1.0f) sum += (1.0f - p * p) * 0.6f;
    }
    const float bx = (nx - ex) / 0.24f;
    if (bx > -1.0f && bx < 1.0f) {
        // The brow is a parabola whose ends sit lower than its middle. The s term tilts it in
        // mirror image, leaving the outer end 0.03 below the middle and the inner end 0.09.
        const float by0 = ey - 0.2f + jitter[2] + 0.06f * bx * bx - 0.03f * s * bx;
        const float t = (ny - by0) / 0.035f;
        if (t > -1.0f && t < 1.0f) sum += (1.0f - t * t) * (1.0f - bx * bx) * 0.38f;
    }
    const float q = sq((nx - ex) / 0.26f) + sq((ny - ey + 0.03f) / 0.16f);
    if (q < 1.0f) sum += (1.0f - q) * 0.12f;
    return sum;
}

// The view's floats become scaled integers, so views differing by less than about 1/16 in origin
// or 1/4096 in scale can share a stamp. Whatever else changes the pixels must have a slot here, or
// a stale stamp would be returned.
void make_key(int* key, const View* view, int figure, int closure, int gaze, int bend, int dx, int dy, int variation) {
    key[0] = figure;
    key[1] = closure;
    key[2] = gaze;
    key[3] = bend;
    key[4] = dx;
    key[5] = dy;
    key[6] = variation;
    key[7] = key_part(view->x0 * 16.0f);
    key[8] = key_part(view->y0 * 16.0f);
    key[9] = key_part(view->sx * 4096.0f);
}

// Fills a cleared stamp from the feature field. Only three bands of the head are
// evaluated: eyes and brows, the nose, the mouth.
void fill_stamp(FaceStamp* stamp, int cx, int cy, int hw, int hh, int figure, int closure, int gaze, int bend,
                int variation) {
    const float fc = static_cast<float>(closure) / 256.0f;
    const float fg = static_cast<float>(gaze) / 256.0f;
    const float fb = static_cast<float>(bend) / 256.0f;
    float jitter[5];
    // Jitter depends only on figure and variation, so a stamp rebuilt after eviction comes out
    // identical. Each value lies within ±0.05; variation 0 gives the unjittered face.
    uint32_t h = static_cast<uint32_t>(figure) + 31u * static_cast<uint32_t>(variation);
    for (float& j : jitter) {
        j = variation != 0 ? (static_cast<float>(hash32(h) & 1023u) / 1023.0f - 0.5f) * 0.1f : 0.0f;
        h += 7919u;
    }
    const int right = stamp->left + stamp->width - 1;
    const int bottom = stamp->top + stamp->height - 1;
    for (int y = stamp->top; y <= bottom; ++y) {
        const float ny = static_cast<float>(y - cy) / static_cast<float>(hh);
        if (ny < -0.45f || ny > 0.78f) continue;
        // The half-widths just enclose the features at full jitter: an eye socket reaches 0.41 +
        // 0.26 = 0.67, a nostril 0.085 + 0.05 = 0.135 and the mouth 0.35. Moving or widening a
        // feature means checking these bands too, or it will be cut off.
        const float f = ny <= 0.08f ? 0.68f : (ny < 0.37f ? 0.16f : 0.42f);
        const int half = static_cast<int>(f * static_cast<float>(hw));
        const int x0 = cx - half - 1 > stamp->left ? cx - half - 1 : stamp->left;
        const int x1 = cx + half + 1 < right ? cx + half + 1 : right;
        uint8_t* row = stamp->pixels + static_cast<long>(y - stamp->top) * stamp->width;
        for (int x = x0; x <= x1; ++x) {
            const float nx = static_cast<float>(x - cx) / static_cast<float>(hw);
            // Darkness 1.0 is stored as 100, the unit draw_face_stamp scales by strength.
            const int v = static_cast<int>(100.0f * face_feature_darkness(nx, ny, fc, fg, fb, jitter));
            if (v > 0) row[x - stamp->left] = static_cast<uint8_t>(v < 255 ? v : 255);
        }
    }
}

}  // namespace

// Adds up overlapping features in head coordinates, where ±1 is the head's half-size and ny grows
// downward. The sum isn't clamped and may exceed 1.
float face_feature_darkness(float nx, float ny, float closure, float gaze, float bend, const float jitter[5]) {
    const float ey = jitter[1] - 0.1f;
    // The opening shrinks from 0.087 to 0.012 but never to zero, so a closed eye remains a thin
    // line and the division by eh stays valid.
    const float eh = (1.0f - closure) * 0.075f + 0.012f;
    float sum = eye_terms(nx, ny, -1.0f, ey, eh, closure, gaze, jitter);
    sum += eye_terms(nx, ny, 1.0f, ey, eh, closure, gaze, jitter);

    if (ny > -0.08f && ny < 0.33f) {
        const float t = (nx - 0.05f) / 0.05f;  // the shadowed side of the nose
        if (t > -1.0f && t < 1.0f) sum += (1.0f - t * t) * 0.12f;
    }
    for (float s = -1.0f; s <= 1.0f; s += 2.0f) {
        const float q = sq((nx - 0.085f * s) / 0.05f) + sq((ny - 0.33f) / 0.03f);
        if (q < 1.0f) sum += (1.0f - q) * 0.35f;
    }

    const float mw = nx / (jitter[3] + 0.3f);
    if (mw > -1.0f && mw < 1.0f) {
        const float mw2 = mw * mw;
        // The mouth corners stay put while bend moves the middle: positive values raise it,
        // negative ones lower it.
        const float my = jitter[4] + 0.56f - 0.07f * bend * (1.0f - mw2);
        const float t = (ny - my) / 0.035f;
        if (t > -1.0f && t < 1.0f) sum += (1.0f - mw2 * mw2) * (1.0f - t * t) * 0.5f;
        const float lip = (ny - my - 0.07f) / 0.04f;  // shadow under the lower lip
        if (lip > -1.0f && lip < 1.0f) sum += (1.0f - lip * lip) * (1.0f - mw2) * 0.12f;
    }
    return sum;
}

// Rounds to the nearest of five levels, 0 to 256 in steps of 64: 100 gives 132 / 64 = 2, hence
// 128.
int face_quantise_closure(int closure) { return ((clamp_int(closure, 0, 256) + 32) / 64) * 64; }

// The 280 is 256 to make the value non-negative plus 24, half a step, to round. Levels count from
// -256 in steps of 48, so 100 becomes 80 and 0 becomes -16.
int face_quantise_gaze(int gaze) { return ((clamp_int(gaze, -256, 256) + 280) / 48) * 48 - 256; }

// The cache keeps ownership of the returned stamp, and a later miss may evict it, so callers
// shouldn't hold the pointer across calls. Null means the head is too small, off the screen or out
// of memory.
FaceStamp* face_stamp_get(const View* view, int figure, int closure, int gaze, int bend, int dx, int dy,
                          int variation) {
    int key[10];
    make_key(key, view, figure, closure, gaze, bend, dx, dy, variation);

    FaceStamp* free_entry = nullptr;
    FaceStamp* oldest = nullptr;
    for (FaceStamp& e : stamps.entries) {
        if (e.pixels) {
            if (std::memcmp(e.key, key, sizeof key) == 0) {
                e.last_use = ++stamps.use_counter;
                return &e;
            }
            if (!oldest || e.last_use < oldest->last_use) oldest = &e;
        } else if (!free_entry) {
            free_entry = &e;
        }
    }
    // With no free entry the scan has seen only occupied ones, so oldest is set and entry is never
    // null.
    FaceStamp* entry = free_entry ? free_entry : oldest;

    int cx, cy, hw, hh;
    view_figure_rect(view, figure, &cx, &cy, &hw, &hh);
    cx += dx;
    cy += dy;
    // This also keeps fill_stamp from dividing by zero. Both early returns come before the chosen
    // entry is touched, so a rejected request evicts nothing.
    if (hw < 3 || hh < 3) return nullptr;  // too small to carry features
    const int left = cx - hw > 0 ? cx - hw : 0;
    const int right = cx + hw < screen_width - 1 ? cx + hw : screen_width - 1;
    const int top = cy - hh > 0 ? cy - hh : 0;
    const int bottom = cy + hh < screen_height - 1 ? cy + hh : screen_height - 1;
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    if (width <= 0 || height <= 0) return nullptr;

    delete[] entry->pixels;
    // Zeroed because fill_stamp writes only positive values and skips whole rows. If allocation
    // fails, the null pixels mark the entry free and its old key is ignored.
    entry->pixels = new (std::nothrow) uint8_t[static_cast<size_t>(width) * height]();
    if (!entry->pixels) return nullptr;
    std::memcpy(entry->key, key, sizeof key);
    entry->left = left;
    entry->top = top;
    entry->width = width;
    entry->height = height;
    entry->last_use = ++stamps.use_counter;
    fill_stamp(entry, cx, cy, hw, hh, figure, closure, gaze, bend, variation);
    return entry;
}

void draw_face_stamp(const View* view, int figure, int strength, int closure, int gaze, int bend, int dx, int dy,
                     int variation) {
    if (strength <= 0 || !back_buffer()) return;
    // Quantising here keeps a smoothly moving eye from needing a new stamp every frame; bend and
    // the offsets go into the key unrounded.
    const FaceStamp* stamp =
        face_stamp_get(view, figure, face_quantise_closure(closure), face_quantise_gaze(gaze), bend, dx, dy, variation);
    if (!stamp) return;
    for (int row = 0; row < stamp->height; ++row) {
        const uint8_t* src = stamp->pixels + static_cast<long>(row) * stamp->width;
        // The stamp was clipped to the screen when built, so these loops need no bounds checks.
        uint8_t* dst = back_buffer() + static_cast<long>(stamp->top + row) * screen_width + stamp->left;
        for (int col = 0; col < stamp->width; ++col) {
            const int l = src[col];
            const int m = dst[col];
            if (l == 0 || m < face_first || m > face_last) continue;
            // 64-bit so that a large strength cannot overflow; the result is clamped anyway.
            const int64_t fall = static_cast<int64_t>(l) * strength * 40 / 25600;
            // A stamp value of 50 at strength 256 lowers the pixel by 50 * 256 * 40 / 25600 = 20
            // levels. It works on what is already in the back buffer, so drawing twice darkens
            // twice.
            const int64_t level = m - face_first - fall;
            dst[col] = static_cast<uint8_t>(face_first + (level < 0 ? 0 : (level > face_top ? face_top : level)));
        }
    }
}
