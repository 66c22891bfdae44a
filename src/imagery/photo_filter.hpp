// The old-print finish of every frame and the image operations scenes use before it.
//
// Each frame ends looking like a projected old photograph: the frame shakes a little
// (frame_jitter), scratches, dust and an occasional hair are drawn (draw_film_damage), and
// every pixel goes through one table look-up that adds film grain and darkens the corners
// (apply_photo_filter). The tables are built once by imagery_init, after the grading shade
// tables exist; the per-grain-strength filter tables and the clamped vignette are made on
// first use. All images here are 320x200 bytes laid out like the back buffer.
#pragma once

#include <cstdint>

struct GradingParams;
struct Rng;

// The standard 8x8 ordered-dither matrix, values 0..63, read as bayer8[(y & 7) * 8 + (x & 7)].
inline constexpr uint8_t bayer8[64] = {
    0,  32, 8,  40, 2,  34, 10, 42,  //
    48, 16, 56, 24, 50, 18, 58, 26,  //
    12, 44, 4,  36, 14, 46, 6,  38,  //
    60, 28, 52, 20, 62, 30, 54, 22,  //
    3,  35, 11, 43, 1,  33, 9,  41,  //
    51, 19, 59, 27, 49, 17, 57, 25,  //
    15, 47, 7,  39, 13, 45, 5,  37,  //
    63, 31, 55, 23, 61, 29, 53, 21,  //
};

constexpr int grain_strengths = 5;
constexpr int grain_values = 16;
constexpr int vignette_levels = 16;
constexpr int grain_noise_bytes = 98304;

// The tables imagery_init builds (all zero before).
// grain_shade_table()[g][k][n]: colour k moved along its ramp by grain value n at strength g.
using GrainShades = uint8_t[grain_strengths][256][grain_values];
const GrainShades& grain_shade_table();
// vignette_shade_table()[v][k]: colour k darkened by vignette level v.
using VignetteShades = uint8_t[vignette_levels][256];
const VignetteShades& vignette_shade_table();
// Colour maps (256 entries) for light and dark scratches.
const uint8_t* scratch_light_table();
const uint8_t* scratch_dark_table();
// Grain values 0..15 (triangular distribution), grain_noise_bytes of them; null until built.
const uint8_t* grain_noise();
// Vignette level 0..15 of each screen pixel; null until built.
const uint8_t* vignette_map();

void imagery_init();

// The combined table of grain strength g (clamped to 0..4), indexed by
// (v << 12) | (k << 4) | n; built on first request, null when it cannot be allocated.
const uint8_t* photo_filter_table(int grain);

void apply_photo_filter(Rng* rng, int grain, int depth);

// Film damage: three wandering scratches, dust specks and an occasional hair.
struct FilmScratch {
    int x;       // screen column
    int life;    // frames left
    int bright;  // 1 light scratch, 0 dark
    int drift;   // -1, 0 or +1 column per move
    uint32_t seed;
};
struct FilmHair {
    int countdown;  // frames left to show it
    int x, y;       // start on screen
    int sx, sy;     // drift per segment, -40..40
};
// The damage state, for inspection (and for tests, which place scratches and hairs).
FilmScratch* film_scratches();  // three entries
FilmHair* film_hair();

void film_damage_reset();
void draw_film_damage(Rng* rng, int intensity);

// *a moves with probability p/3000 and *b with p/1000, each by -1, 0 or +1.
void frame_jitter(Rng* rng, int p, int* a, int* b);
// A brightness in thousandths that wanders below 1000; kept across frames.
int flicker_level(Rng* rng, int amplitude);

// Back buffer = ordered-dither cross-fade from first (level 0) to second (level 256).
void dither_blend(const uint8_t* first, const uint8_t* second, int level);
// Back buffer = src magnified by scale/256 around (cx, cy), which stays in place.
void zoom_image(const uint8_t* src, int cx, int cy, int scale);
// Back buffer = src shifted by (dx, dy); uncovered pixels get fill.
void blit_image_offset(const uint8_t* src, int dx, int dy, int fill);
// A soft shaded ellipse in the face ramp, levels centre in the middle to rim at the edge.
void draw_soft_ellipse(int cx, int cy, int rx, int ry, int centre, int rim);
// A soft oval of light on a ground of picture-ramp colour `ground`: draw_soft_ellipse's
// levels centre..rim as grading will show them, then, outside the ellipse, a band out to
// 1.5 times its radii whose light falls to the ground's. Where the highlight ramp is dimmed
// (a negative warmth), and in the band, the light is drawn in the picture ramp with the same
// brightness, ordered-dithered between neighbouring levels, never darker than the ground.
void draw_halo(int cx, int cy, int rx, int ry, int centre, int rim, int ground, const GradingParams& grading);

// Frees every table made by imagery_init or on first use, returning to the state before
// imagery_init (for tests).
void imagery_release();
