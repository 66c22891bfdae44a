// Colour grading: the material ramps, the cached base table and the per-frame integer pass.
#include "gfx/grading.hpp"

#include <algorithm>

#include "gfx/palette.hpp"

namespace {

// Computes the 256-colour palette from a set of grading parameters and maps between palette
// indices and brightness levels. Colour work has two stages: a floating-point base table, rebuilt
// when the materials, mix or contrast change, then an integer pass that adds warmth, red light,
// brightness and haze and hands the result to set_palette. Index work relies on the ramps lying
// one after another, each with its own range of levels. Both stages and the lazily filled shade
// tables share one static state, with no locking.
constexpr int material_count = material_dusk + 1;
// The top level of each kind of ramp.
constexpr int image_top = image_ramp_levels - 1;
// The highlight, fire and blue ramps share this length.
constexpr int small_top = small_ramp_levels - 1;

// Key colours (0..255) of each material at levels 0, 0.25, 0.5, 0.75 and 1.0.
constexpr uint8_t material_keys[material_count][5][3] = {
    {{10, 6, 3}, {72, 47, 30}, {142, 106, 74}, {198, 168, 130}, {242, 230, 206}},     // sepia
    {{0, 0, 0}, {70, 4, 2}, {150, 14, 6}, {215, 48, 26}, {255, 110, 80}},             // red
    {{8, 8, 9}, {60, 60, 60}, {120, 119, 116}, {182, 181, 176}, {238, 237, 232}},     // grey
    {{58, 40, 20}, {110, 84, 48}, {165, 136, 82}, {212, 190, 128}, {246, 232, 176}},  // old paper
    {{2, 3, 9}, {24, 30, 50}, {62, 74, 104}, {130, 144, 172}, {222, 230, 246}},       // blue
    {{2, 2, 4}, {26, 22, 28}, {66, 56, 58}, {120, 106, 100}, {190, 176, 160}},        // dusk
};

// Base colours in sixteenths of a 0..255 channel, and the four inputs they were built from.
struct BaseTable {
    // False until the first build, so the first apply_grading builds the table whatever its
    // parameters.
    bool valid = false;
    int material = 0, material2 = 0, mix = 0, contrast = 0;
    int32_t rgb[256][3] = {};
};

struct GradingState {
    BaseTable base;
    // Ramp number and level in thousandths of every index.
    bool shade_tables_ready = false;
    uint8_t shade_ramp[256] = {};
    uint16_t shade_level[256] = {};
    // Three channels per index, each 0..63.
    Palette graded{};
};
GradingState grading;

int32_t clamp32(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }
int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

// (int)(value + 0.5) limited to lo..hi; limiting first keeps the conversion defined for any
// value (NaN included) and gives the same index as converting first.
int round_index(double value, int lo, int hi) {
    value += 0.5;
    // Written as a negation so that NaN, which fails every comparison, also ends at lo.
    if (!(value > lo)) return lo;
    if (value >= hi) return hi;
    return static_cast<int>(value);
}

// Four straight segments from black through red and orange to pale yellow, each starting where the
// one before ends, so there is no jump at 0.3, 0.6 or 0.85. For v = 0.45, t is 0.5 and the colour
// is (185, 57, 3).
MaterialColour fire_colour(double v) {
    if (v < 0.3) {
        const double t = v / 0.3;
        return {130 * t, 12 * t, 0};
    }
    if (v < 0.6) {
        const double t = (v - 0.3) / 0.3;
        return {130 + 110 * t, 12 + 90 * t, 6 * t};
    }
    if (v < 0.85) {
        const double t = (v - 0.6) / 0.25;
        return {240 + 15 * t, 102 + 100 * t, 6 + 50 * t};
    }
    const double t = (v - 0.85) / 0.15;
    return {255, 202 + 50 * t, 56 + 170 * t};
}

// Channel in sixteenths. Only an extreme mix (far beyond 1000) extrapolates outside 0..255;
// the bound keeps the conversion defined and the per-frame products inside 32 bits.
int32_t sixteenths(double channel) {
    const double v = std::min(std::max(channel * 16 + 0.5, -262144.0), 262144.0);
    return static_cast<int32_t>(v);
}

// The colour of index i under p's materials and contrast, before the per-frame lights.
MaterialColour base_colour(const GradingParams& p, int i) {
    const int ramp = ramp_of_index(i);
    const double v = shade_of_index(i);
    MaterialColour col;
    if (ramp <= ramp_highlight) {
        // Contrast stretches levels around the middle: at 1500, level 0.8 becomes 0.95, while 0.5
        // stays put. Results outside 0..1 are limited by material_colour.
        const double d = (v - 0.5) * p.contrast / 1000 + 0.5;
        col = material_colour(p.material, d);
        // The mix is in thousandths of the way to the second material; zero or less leaves the
        // first one alone.
        if (p.mix > 0) {
            const MaterialColour col2 = material_colour(p.material2, d);
            col.red += (col2.red - col.red) * p.mix / 1000;
            col.green += (col2.green - col.green) * p.mix / 1000;
            col.blue += (col2.blue - col.blue) * p.mix / 1000;
        }
        // The tint comes after the mix and may pass 255 (the red material's top gives 259), so
        // callers must not assume a bounded channel; apply_grading limits it at the end.
        if (ramp == ramp_highlight) {
            col.red += 4;
            col.green += 1;
            col.blue += 2;
        }
    } else if (ramp == ramp_fire) {
        // Fire, blue and paper ignore material, mix and contrast, so they keep their colours when
        // the image is regraded.
        col = fire_colour(v);
    } else if (ramp == ramp_blue) {
        col = material_colour(material_blue, v);
    } else {
        col = {252, 250, 244};
    }
    return col;
}

void build_base_table(const GradingParams& p) {
    BaseTable& base = grading.base;
    for (int i = 0; i < 256; ++i) {
        const MaterialColour col = base_colour(p, i);
        base.rgb[i][0] = sixteenths(col.red);
        base.rgb[i][1] = sixteenths(col.green);
        base.rgb[i][2] = sixteenths(col.blue);
    }
    // These four are the cache key. Any further parameter that base_colour comes to read must be
    // stored here and compared in apply_grading, or the table goes stale.
    base.material = p.material;
    base.material2 = p.material2;
    base.mix = p.mix;
    base.contrast = p.contrast;
    base.valid = true;
}

}  // namespace

void grading_defaults(GradingParams& params) { params = GradingParams{}; }

// Interpolates linearly between the two nearest of five keys. Sepia at 0.625 gives b = 2.5, so
// halfway between keys 2 and 3: (170, 137, 102).
MaterialColour material_colour(int material, double level) {
    // An unknown material takes the nearest end of the table.
    const auto& keys = material_keys[std::clamp<int>(material, material_sepia, material_dusk)];
    // Also turns NaN into 0 before the conversion to int below.
    if (!(level > 0)) level = 0;
    if (level > 1) level = 1;
    const double b = level * 4;
    // At level 1, b is 4; holding k at 3 keeps k + 1 inside the table and f = 1 then gives the
    // last key exactly.
    const int k = std::min(static_cast<int>(b), 3);
    const double f = b - k;
    return {keys[k][0] + (keys[k + 1][0] - keys[k][0]) * f, keys[k][1] + (keys[k + 1][1] - keys[k][1]) * f,
            keys[k][2] + (keys[k + 1][2] - keys[k][2]) * f};
}

// Works from the parameters alone, without the cached table or the palette. Brightness and haze
// are left out, and the channels are neither rounded nor limited.
MaterialColour lit_colour(const GradingParams& params, int i) {
    i &= 255;
    MaterialColour col = base_colour(params, i);
    if (ramp_of_index(i) != ramp_highlight) return col;
    // As the per-frame pass does, in 0..255 instead of sixteenths.
    const double warmth = clamp32(params.warmth, -1000, 1000) / 1000.0;
    const double red_light = clamp32(params.red_light, 0, 1000) / 1000.0;
    if (warmth > 0) {
        col.red += (255 - col.red) * warmth;
        col.green += (252 - col.green) * warmth;
        col.blue += (246 - col.blue) * warmth;
    } else if (warmth < 0) {
        // Negative warmth darkens all channels alike: -250 leaves three quarters of each.
        col.red += col.red * warmth;
        col.green += col.green * warmth;
        col.blue += col.blue * warmth;
    }
    if (red_light > 0) {
        const double f = 0.45 + 0.55 * (i - highlight_ramp_base) / small_top;
        col.red += (255 * f - col.red) * red_light;
        col.green += (40 * f - col.green) * red_light;
        col.blue += (30 * f - col.blue) * red_light;
    }
    return col;
}

// The order matters: red light acts on the already warmed colour, brightness scales both, and haze
// comes last, so it still veils a picture dimmed to black.
void apply_grading(const GradingParams& params) {
    const int32_t brightness = clamp32(params.brightness, 0, 2000);
    const int32_t haze = clamp32(params.haze, 0, 1000);
    const int32_t warmth = clamp32(params.warmth, -1000, 1000);
    const int32_t red_light = clamp32(params.red_light, 0, 1000);

    const BaseTable& base = grading.base;
    if (!base.valid || base.material != params.material || base.material2 != params.material2 ||
        base.mix != params.mix || base.contrast != params.contrast)
        build_base_table(params);

    // Whites in sixteenths, as the base table is: 4080 is 255 * 16.
    static constexpr int32_t warm_white[3] = {4080, 4032, 3936};
    static constexpr int32_t haze_white[3] = {4080, 4048, 3968};
    for (int i = 0; i < 256; ++i) {
        int32_t ch[3] = {base.rgb[i][0], base.rgb[i][1], base.rgb[i][2]};
        // Only the highlight ramp takes warmth and red light; brightness and haze reach all 256
        // indices.
        if (i >= highlight_ramp_base && i < fire_ramp_base) {
            if (warmth > 0)
                for (int c = 0; c < 3; ++c) ch[c] += (warm_white[c] - ch[c]) * warmth / 1000;
            else if (warmth < 0)
                for (int c = 0; c < 3; ++c) ch[c] += ch[c] * warmth / 1000;
            if (red_light > 0) {
                // The index's own level in thousandths, 450..1000, lights it in red.
                const int32_t e = (i - highlight_ramp_base) * 1000;
                const int32_t f = (e / small_top) * 550 / 1000 + 450;
                // The red light's full colour, (255, 40, 30) in sixteenths, scaled by f.
                const int32_t red[3] = {f * 4080 / 1000, f * 640 / 1000, f * 480 / 1000};
                for (int c = 0; c < 3; ++c) ch[c] += (red[c] - ch[c]) * red_light / 1000;
            }
        }
        for (int c = 0; c < 3; ++c) {
            int32_t v = ch[c] * brightness / 1000;
            if (haze > 0) v += (haze_white[c] - v) * haze / 1000;
            // Dividing by 64 takes sixteenths of 0..255 to 0..63, and 32 rounds to nearest: 2048
            // gives 32. Full white, 4080, rounds to 64, hence the limit.
            grading.graded[i * 3 + c] = static_cast<uint8_t>(clamp32((v + 32) >> 6, 0, 63));
        }
    }
    set_palette(grading.graded);
}

// The tests run upwards and need the ramp bases in ascending order. The mask wraps any int into
// 0..255, so -1 counts as 255.
int ramp_of_index(int i) {
    i &= 255;
    if (i < highlight_ramp_base) return ramp_image;
    if (i < fire_ramp_base) return ramp_highlight;
    if (i < blue_ramp_base) return ramp_fire;
    if (i < paper_ramp_base) return ramp_blue;
    return ramp_paper;
}

double shade_of_index(int i) {
    i &= 255;
    switch (ramp_of_index(i)) {
    case ramp_image: return i / static_cast<double>(image_top);
    // This ramp starts at 0.45, not 0, and reaches 1.0 at its last index.
    case ramp_highlight: return 0.45 + (i - highlight_ramp_base) * 0.55 / small_top;
    case ramp_fire: return (i - fire_ramp_base) / static_cast<double>(small_top);
    case ramp_blue: return (i - blue_ramp_base) / static_cast<double>(small_top);
    default: return 1.0;
    }
}

// The inverse of shade_of_index: the nearest index of the ramp, held at its ends. A highlight
// level below 0.45 gives the ramp's first index; any ramp number not listed gives the paper index.
int index_of_shade(int ramp, double level) {
    switch (ramp) {
    case ramp_image: return round_index(level * image_top, 0, image_top);
    case ramp_highlight: return highlight_ramp_base + round_index((level - 0.45) / 0.55 * small_top, 0, small_top);
    case ramp_fire: return fire_ramp_base + round_index(level * small_top, 0, small_top);
    case ramp_blue: return blue_ramp_base + round_index(level * small_top, 0, small_top);
    default: return paper_ramp_base;
    }
}

int ramp0_index(int permille) { return index_of_shade(ramp_image, permille / 1000.0); }
int ramp1_index(int permille) { return index_of_shade(ramp_highlight, permille / 1000.0); }

void grading_tables_init() {
    for (int i = 0; i < 256; ++i) {
        grading.shade_ramp[i] = static_cast<uint8_t>(ramp_of_index(i));
        grading.shade_level[i] = static_cast<uint16_t>(shade_of_index(i) * 1000 + 0.5);
    }
    grading.shade_tables_ready = true;
}

// Moves an index by delta thousandths of brightness without leaving its ramp; past either end it
// stays on the end index. Paper has one level and is returned unchanged.
int shade_shift_index(int i, int delta) {
    if (!grading.shade_tables_ready) grading_tables_init();
    i &= 255;
    const int ramp = grading.shade_ramp[i];
    if (ramp == ramp_paper) return i;
    // 64-bit so that any delta stays defined; inside the ramp's range nothing changes.
    const int64_t x = static_cast<int64_t>(grading.shade_level[i]) + delta;
    switch (ramp) {
    // Adding half the divisor rounds to the nearest level.
    case ramp_image: return static_cast<int>(clamp64((image_top * x + 500) / 1000, 0, image_top));
    case ramp_highlight:
        // Levels under the ramp's start would make the numerator below negative.
        if (x < 450) return highlight_ramp_base;
        return highlight_ramp_base + static_cast<int>(clamp64((small_top * (x - 450) + 275) / 550, 0, small_top));
    default:
        return (ramp == ramp_fire ? fire_ramp_base : blue_ramp_base) +
               static_cast<int>(clamp64((small_top * x + 500) / 1000, 0, small_top));
    }
}

// The table must have room for 256 bytes.
void build_shade_shift_table(uint8_t* table, int delta) {
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(shade_shift_index(i, delta));
}
