// Photo filter tables and the per-frame finish, plus the image operations scenes use
// between their backgrounds and the finish (cross-fade, zoom, shifted copy, soft ellipse).
//
// The finish is one look-up per pixel: the composed index (vignette level << 12 | colour
// << 4 | grain value) selects a byte of a 64 KiB table that already holds "darken by the
// vignette, then move along the ramp by the grain". The paper-white ramp is never shaded.
#include "imagery/photo_filter.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gfx/grading.hpp"
#include "platform/display.hpp"
#include "util/random.hpp"

namespace {

constexpr int table_bytes = 65536;

// Grain amplitude of each strength, as a share of the full level range.
constexpr double grain_amplitude[grain_strengths] = {0.0, 0.022, 0.04, 0.065, 0.1};

// The shade tables and colour maps are built by imagery_init; the buffers behind pointers
// are allocated by imagery_init (grain noise, vignette map) or on first use (the rest).
struct PhotoFilterState {
    GrainShades grain_shades = {};
    VignetteShades vignette_shades = {};
    uint8_t scratch_light[256] = {};
    uint8_t scratch_dark[256] = {};
    uint8_t* grain_noise = nullptr;
    uint8_t* vignette_map = nullptr;
    uint8_t* filter_tables[grain_strengths] = {};
    uint8_t* clamped_vignette = nullptr;  // vignette_map limited to clamped_depth
    int clamped_depth = -1;
};
PhotoFilterState filter;

void build_grain_shades() {
    for (int g = 0; g < grain_strengths; ++g)
        for (int k = 0; k < 256; ++k) {
            const int ramp = ramp_of_index(k);
            for (int n = 0; n < grain_values; ++n) {
                uint8_t out = static_cast<uint8_t>(k);
                if (ramp != ramp_paper)
                    out = static_cast<uint8_t>(
                        index_of_shade(ramp, shade_of_index(k) + ((n - 7.5) / 7.5) * grain_amplitude[g]));
                filter.grain_shades[g][k][n] = out;
            }
        }
}

void build_vignette_shades() {
    for (int v = 0; v < vignette_levels; ++v)
        for (int k = 0; k < 256; ++k) {
            const int ramp = ramp_of_index(k);
            filter.vignette_shades[v][k] =
                ramp == ramp_paper
                    ? static_cast<uint8_t>(k)
                    : static_cast<uint8_t>(index_of_shade(ramp, shade_of_index(k) * (1.0 - v * 0.55 / 15.0)));
        }
}

// Light scratches lift the photograph; over fire, blue and paper they are drawn as a light
// photograph tone and dark ones as near black, so a scratch always reads as film damage.
// The grading shade tables' level of index i, in thousandths.
int level_permille(int i) { return static_cast<int>(shade_of_index(i) * 1000.0 + 0.5); }

void build_scratch_tables() {
    build_shade_shift_table(filter.scratch_light, 260);
    build_shade_shift_table(filter.scratch_dark, -300);
    for (int i = fire_ramp_base; i < 256; ++i) {
        filter.scratch_dark[i] = 4;
        filter.scratch_light[i] =
            static_cast<uint8_t>(index_of_shade(ramp_image, std::min(level_permille(i) + 330, 1000) / 1000.0));
    }
}

void build_grain_noise() {
    uint8_t*& noise = filter.grain_noise;
    if (!noise) noise = new (std::nothrow) uint8_t[grain_noise_bytes];
    if (!noise) return;
    Rng rng;
    rng_seed(rng, 77);
    for (int i = 0; i < grain_noise_bytes; ++i) {
        const uint32_t a = rng_below(rng, 9);
        const uint32_t b = rng_below(rng, 8);
        noise[i] = static_cast<uint8_t>(a + b);
    }
}

void build_vignette_map() {
    uint8_t*& map = filter.vignette_map;
    if (!map) map = new (std::nothrow) uint8_t[screen_bytes];
    if (!map) return;
    // Centred between the two middle columns and rows.
    constexpr double centre_x = (screen_width - 1) / 2.0;
    constexpr double centre_y = (screen_height - 1) / 2.0;
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            const double dx = (x - centre_x) / 168.0;
            const double dy = (y - centre_y) / 112.0;
            const double f = std::clamp((dx * dx + dy * dy - 0.35) / 0.85, 0.0, 1.0);
            map[y * screen_width + x] = static_cast<uint8_t>(f * f * 15.0 + 0.5);
        }
}

#if defined(__SSE2__)
// The look-up index of 8 pixels, 16 bits each: vignette << 12 | colour << 4 | grain.
inline __m128i filter_indices(__m128i v, __m128i k, __m128i n) {
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(v, 12), _mm_slli_epi16(k, 4)), n);
}

// Four pixels' look-ups from four indices, as 4 bytes from bit `at` of a word.
inline uint64_t look_up4(const uint8_t* table, uint64_t indices, int at) {
    uint64_t out = 0;
    for (int j = 0; j < 4; ++j) out |= uint64_t{table[(indices >> (16 * j)) & 0xFFFF]} << (at + 8 * j);
    return out;
}
#endif

// Every pixel's look-up. With 128-bit vectors the indices of 16 pixels are made at once and
// their 16 looked-up bytes stored as two words: one byte at a time, making each index and
// storing each byte cost more than the look-up itself.
void filter_pixels(uint8_t* pixels, const uint8_t* vignette, const uint8_t* noise, const uint8_t* table) {
#if defined(__SSE2__)
    static_assert(screen_bytes % 16 == 0);
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < screen_bytes; i += 16) {
        const auto load = [i](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)); };
        const __m128i v = load(vignette);
        const __m128i k = load(pixels);
        const __m128i n = load(noise);
        const __m128i low =
            filter_indices(_mm_unpacklo_epi8(v, zero), _mm_unpacklo_epi8(k, zero), _mm_unpacklo_epi8(n, zero));
        const __m128i high =
            filter_indices(_mm_unpackhi_epi8(v, zero), _mm_unpackhi_epi8(k, zero), _mm_unpackhi_epi8(n, zero));
        const auto word = [](__m128i x, int half) {
            return static_cast<uint64_t>(_mm_cvtsi128_si64(half ? _mm_unpackhi_epi64(x, x) : x));
        };
        const uint64_t first = look_up4(table, word(low, 0), 0) | look_up4(table, word(low, 1), 32);
        const uint64_t second = look_up4(table, word(high, 0), 0) | look_up4(table, word(high, 1), 32);
        std::memcpy(pixels + i, &first, 8);
        std::memcpy(pixels + i + 8, &second, 8);
    }
#else
    for (int i = 0; i < screen_bytes; ++i) pixels[i] = table[(vignette[i] << 12) | (pixels[i] << 4) | noise[i]];
#endif
}

}  // namespace

const GrainShades& grain_shade_table() { return filter.grain_shades; }
const VignetteShades& vignette_shade_table() { return filter.vignette_shades; }
const uint8_t* scratch_light_table() { return filter.scratch_light; }
const uint8_t* scratch_dark_table() { return filter.scratch_dark; }
const uint8_t* grain_noise() { return filter.grain_noise; }
const uint8_t* vignette_map() { return filter.vignette_map; }

void imagery_release() {
    for (uint8_t* table : filter.filter_tables) delete[] table;
    delete[] filter.clamped_vignette;
    delete[] filter.grain_noise;
    delete[] filter.vignette_map;
    filter = PhotoFilterState{};
}

void imagery_init() {
    build_grain_shades();
    build_vignette_shades();
    build_scratch_tables();
    build_grain_noise();
    build_vignette_map();
    // A rebuilt map must not be hidden behind a clamp made from the old one.
    filter.clamped_depth = -1;
}

const uint8_t* photo_filter_table(int grain) {
    grain = std::clamp(grain, 0, grain_strengths - 1);
    uint8_t*& table = filter.filter_tables[grain];
    if (table) return table;
    table = new (std::nothrow) uint8_t[table_bytes];
    if (!table) return nullptr;
    for (int v = 0; v < vignette_levels; ++v)
        for (int k = 0; k < 256; ++k)
            for (int n = 0; n < grain_values; ++n)
                table[(v << 12) | (k << 4) | n] = filter.grain_shades[grain][filter.vignette_shades[v][k]][n];
    return table;
}

void apply_photo_filter(Rng* rng, int grain, int depth) {
    grain = std::clamp(grain, 0, grain_strengths - 1);
    depth = std::clamp(depth, 0, vignette_levels - 1);
    if (!filter.grain_noise || !filter.vignette_map) return;
    if (depth != filter.clamped_depth) {
        uint8_t*& clamped = filter.clamped_vignette;
        if (!clamped) clamped = new (std::nothrow) uint8_t[screen_bytes];
        if (!clamped) return;
        for (int i = 0; i < screen_bytes; ++i)
            clamped[i] = std::min(filter.vignette_map[i], static_cast<uint8_t>(depth));
        filter.clamped_depth = depth;
    }
    const uint8_t* table = photo_filter_table(grain);
    if (!table) return;
    const uint32_t o = rng_next(*rng) & 0x7FFF;
    const uint8_t* noise = filter.grain_noise + o;
    filter_pixels(back_buffer(), filter.clamped_vignette, noise, table);
}

// The image operations leave the frame alone when an image is missing (a background whose
// allocation failed reaches them as null).
void dither_blend(const uint8_t* first, const uint8_t* second, int level) {
    if (!first || !second) return;
    level = std::clamp(level, 0, 256);
    uint8_t* const screen = back_buffer();
    for (int y = 0; y < screen_height; ++y) {
        const uint8_t* matrix_row = bayer8 + (y & 7) * 8;
        const int row = y * screen_width;
        for (int x = 0; x < screen_width; ++x)
            screen[row + x] = 4 * matrix_row[x & 7] + 2 < level ? second[row + x] : first[row + x];
    }
}

void zoom_image(const uint8_t* src, int cx, int cy, int scale) {
    if (!src) return;
    scale = std::max(scale, 16);
    // 64-bit products: a centre far off screen must not overflow (it only clamps).
    auto source = [scale](int64_t centre, int64_t i, int64_t last) {
        return static_cast<int>(std::clamp<int64_t>(centre + (i - centre) * 256 / scale, 0, last));
    };
    int columns[screen_width];
    for (int i = 0; i < screen_width; ++i) columns[i] = source(cx, i, screen_width - 1);
    for (int y = 0; y < screen_height; ++y) {
        const int sy = source(cy, y, screen_height - 1);
        const uint8_t* src_row = src + sy * screen_width;
        uint8_t* out = back_buffer() + y * screen_width;
        for (int i = 0; i < screen_width; ++i) out[i] = src_row[columns[i]];
    }
}

void blit_image_offset(const uint8_t* src, int dx, int dy, int fill) {
    if (!src) return;
    const uint8_t colour = static_cast<uint8_t>(fill);
    // Shifts beyond the frame uncover every pixel; clamping keeps the arithmetic in range.
    dx = std::clamp(dx, -screen_width, screen_width);
    dy = std::clamp(dy, -screen_height, screen_height);
    const int left = std::max(dx, 0);                             // first covered column
    const int right = std::min(screen_width + dx, screen_width);  // one past the last
    for (int y = 0; y < screen_height; ++y) {
        uint8_t* out = back_buffer() + y * screen_width;
        const int sy = y - dy;
        if (sy < 0 || sy >= screen_height || left >= right) {
            std::memset(out, colour, screen_width);
            continue;
        }
        std::memset(out, colour, static_cast<size_t>(left));
        std::memcpy(out + left, src + sy * screen_width + left - dx, static_cast<size_t>(right - left));
        std::memset(out + right, colour, static_cast<size_t>(screen_width - right));
    }
}

void draw_soft_ellipse(int cx, int cy, int rx, int ry, int centre, int rim) {
    if (rx < 1 || ry < 1) {
        if (cx >= 0 && cx < screen_width && cy >= 0 && cy < screen_height)
            back_buffer()[cy * screen_width + cx] =
                static_cast<uint8_t>(highlight_ramp_base + std::clamp(centre, 0, small_ramp_levels - 1));
        return;
    }
    // Squares in 64 bits: a radius beyond 46340 would overflow 32 (it only makes kx 0).
    const int64_t kx = 0x400000 / (int64_t{rx} * rx);
    const int64_t ky = 0x400000 / (int64_t{ry} * ry);
    // Only the rows and columns on screen are visited; the rest would be skipped anyway.
    const int64_t j_first = std::max<int64_t>(-int64_t{ry}, -int64_t{cy});
    const int64_t j_last = std::min<int64_t>(ry, int64_t{screen_height - 1} - cy);
    const int64_t i_first = std::max<int64_t>(-int64_t{rx}, -int64_t{cx});
    const int64_t i_last = std::min<int64_t>(rx, int64_t{screen_width - 1} - cx);
    uint8_t* const screen = back_buffer();
    for (int64_t j = j_first; j <= j_last; ++j) {
        const int y = static_cast<int>(cy + j);
        const int64_t dj = (j * j * ky) >> 12;
        for (int64_t i = i_first; i <= i_last; ++i) {
            const int x = static_cast<int>(cx + i);
            const int64_t d = ((i * i * kx) >> 12) + dj;
            if (d > 1024) continue;
            if (d > 900 && bayer8[(y & 7) * 8 + (x & 7)] * 16 < d * 8 - 7200) continue;
            const int64_t level = centre - ((((d * d) >> 10) * (centre - rim)) >> 10);
            screen[y * screen_width + x] =
                static_cast<uint8_t>(highlight_ramp_base + std::clamp<int64_t>(level, 0, small_ramp_levels - 1));
        }
    }
}

namespace {

// The band around the halo reaches halo_band_tenths / 10 times its radii, where d (1024 on
// the ellipse) is halo_band_end.
constexpr int halo_band_tenths = 15;
constexpr int halo_band_end = 1024 * halo_band_tenths * halo_band_tenths / 100;
// A table code with this bit is a highlight-ramp index; without it, a picture-ramp level in
// 64ths, dithered.
constexpr uint16_t halo_direct = 0x8000;

double luminance(const MaterialColour& c) { return 0.299 * c.red + 0.587 * c.green + 0.114 * c.blue; }

// The picture-ramp level, in 64ths, that shows luminance y, between the ground and the top.
int picture_level_of(const double* ramp_luminance, int ground, double y) {
    int k = ground;
    while (k < image_ramp_levels - 1 && ramp_luminance[k + 1] <= y) ++k;
    if (k == image_ramp_levels - 1 || y <= ramp_luminance[k]) return k * 64;
    const double f = (y - ramp_luminance[k]) / (ramp_luminance[k + 1] - ramp_luminance[k]);
    return k * 64 + std::min(static_cast<int>(f * 64), 63);
}

}  // namespace

void draw_halo(int cx, int cy, int rx, int ry, int centre, int rim, int ground, const GradingParams& grading) {
    rx = std::max(rx, 1);
    ry = std::max(ry, 1);
    ground = std::clamp(ground, 0, image_ramp_levels - 1);
    centre = std::clamp(centre, 0, small_ramp_levels - 1);
    rim = std::clamp(rim, 0, small_ramp_levels - 1);
    double ramp_luminance[image_ramp_levels];
    for (int k = 0; k < image_ramp_levels; ++k)
        ramp_luminance[k] =
            std::max(luminance(lit_colour(grading, image_ramp_base + k)), k ? ramp_luminance[k - 1] : 0);
    double light[small_ramp_levels];
    for (int l = 0; l < small_ramp_levels; ++l) light[l] = luminance(lit_colour(grading, highlight_ramp_base + l));
    // Dimmed, the highlight ramp's levels are too close together for the grain to show: the
    // picture ramp's finer levels keep it.
    const bool dimmed = grading.warmth < 0;
    const double ground_light = ramp_luminance[ground];
    const double rim_light = std::max(light[rim], ground_light);
    // What each d shows, made once: a few thousand entries instead of a square root per pixel.
    uint16_t code[halo_band_end + 1];
    for (int d = 0; d <= halo_band_end; ++d) {
        if (d <= 1024 && !dimmed) {
            const int level = centre - ((((d * d) >> 10) * (centre - rim)) >> 10);
            code[d] = static_cast<uint16_t>(halo_direct |
                                            (highlight_ramp_base + std::clamp(level, 0, small_ramp_levels - 1)));
            continue;
        }
        double y;
        if (d <= 1024) {
            const double q = d / 1024.0;
            const double level = centre - q * q * (centre - rim);
            const int l = std::min(static_cast<int>(level), small_ramp_levels - 2);
            y = light[l] + (light[l + 1] - light[l]) * (level - l);
        } else {
            // Falling fastest at the ellipse, as the light inside does, then ever slower.
            const double t = (std::sqrt(d / 1024.0) - 1.0) / (halo_band_tenths / 10.0 - 1.0);
            y = ground_light + (rim_light - ground_light) * (1 - t) * (1 - t);
        }
        code[d] = static_cast<uint16_t>(picture_level_of(ramp_luminance, ground, std::max(y, ground_light)));
    }
    const int64_t kx = 0x400000 / (int64_t{rx} * rx);
    const int64_t ky = 0x400000 / (int64_t{ry} * ry);
    const int64_t bx = int64_t{rx} * halo_band_tenths / 10 + 1;
    const int64_t by = int64_t{ry} * halo_band_tenths / 10 + 1;
    const int64_t j_first = std::max<int64_t>(-by, -int64_t{cy});
    const int64_t j_last = std::min<int64_t>(by, int64_t{screen_height - 1} - cy);
    const int64_t i_first = std::max<int64_t>(-bx, -int64_t{cx});
    const int64_t i_last = std::min<int64_t>(bx, int64_t{screen_width - 1} - cx);
    for (int64_t j = j_first; j <= j_last; ++j) {
        const int y = static_cast<int>(cy + j);
        const int64_t dj = (j * j * ky) >> 12;
        const uint8_t* matrix_row = bayer8 + (y & 7) * 8;
        uint8_t* row = back_buffer() + y * screen_width;
        for (int64_t i = i_first; i <= i_last; ++i) {
            const int x = static_cast<int>(cx + i);
            const int64_t d = ((i * i * kx) >> 12) + dj;
            if (d > halo_band_end) continue;
            const int c = code[d];
            if (c & halo_direct) {
                row[x] = static_cast<uint8_t>(c);
                continue;
            }
            const int level = (c >> 6) + ((c & 63) > matrix_row[x & 7]);
            row[x] = static_cast<uint8_t>(image_ramp_base + std::min(level, image_ramp_levels - 1));
        }
    }
}
