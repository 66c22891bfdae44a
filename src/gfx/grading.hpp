// Colour grading: the palette is never chosen colour by colour. Its 256 indices form five
// ramps of levels (image 0..127, highlight 128..159, fire 160..191, blue 192..223, paper
// 224..255); drawing picks an index by ramp and level, and once per frame apply_grading
// colours the ramps from a photographic material seen through a contrast, mixed with a
// second material, then lit by a brightness, a wash towards white, and two lights that act
// only on the highlight ramp.
#pragma once

#include <cstdint>

// The five ramps of palette indices, by first index. Ramp 0 (the photograph) has 128
// levels, the other four 32 each.
enum PaletteRamp : int {
    ramp_image = 0,      // the photograph
    ramp_highlight = 1,  // highlights and faces
    ramp_fire = 2,
    ramp_blue = 3,
    ramp_paper = 4,  // paper white
};
constexpr int image_ramp_base = 0;
constexpr int highlight_ramp_base = 128;
constexpr int fire_ramp_base = 160;
constexpr int blue_ramp_base = 192;
constexpr int paper_ramp_base = 224;
constexpr int image_ramp_levels = 128;
constexpr int small_ramp_levels = 32;

// Materials of ramps 0 and 1 (and material 4 of ramp 3).
enum GradingMaterial : int {
    material_sepia = 0,
    material_red = 1,
    material_grey = 2,
    material_old_paper = 3,
    material_blue = 4,
    material_dusk = 5,
};

// All fields in thousandths.
struct GradingParams {
    int material = 0;       // 0..5, material of ramps 0 and 1
    int material2 = 0;      // 0..5, the material mixed in
    int mix = 0;            // share of material2 when > 0 (1000 = all)
    int brightness = 1000;  // clamped 0..2000, scales every colour
    int haze = 0;           // clamped 0..1000, wash of every colour towards (255, 253, 248)
    int warmth = 0;         // clamped -1000..1000, ramp 1 only: towards white or black
    int red_light = 0;      // clamped 0..1000, ramp 1 only: towards a red light of the index's level
    int contrast = 1000;    // spreads (> 1000) or flattens the levels of ramps 0 and 1 around 0.5
};

void grading_defaults(GradingParams& params);
// Builds the palette for params and makes it current with set_palette. The floating-point
// material table is rebuilt only when material, material2, mix or contrast change; the
// per-frame pass is integer arithmetic.
void apply_grading(const GradingParams& params);

// Colour of material m (clamped to 0..5) at level 0..1 (clamped), channels 0..255.
struct MaterialColour {
    double red, green, blue;
};
MaterialColour material_colour(int material, double level);

// The colour (channels 0..255) index i takes under params before brightness and haze, which
// act alike on every ramp: its material's colour, and on the highlight ramp its warmth and red
// light. For drawing one ramp to look like another.
MaterialColour lit_colour(const GradingParams& params, int i);

// Ramp (0..4) and level (0..1) of index i; only the low 8 bits of i count.
int ramp_of_index(int i);
double shade_of_index(int i);
// The index of ramp 0..3 nearest to level (clamped to the ramp); any other ramp gives 224.
int index_of_shade(int ramp, double level);
int ramp0_index(int permille);
int ramp1_index(int permille);

// Fills the shade tables (ramp and level in thousandths of every index); called on first
// use by shade_shift_index as well.
void grading_tables_init();
// The index of the same ramp whose level is delta thousandths above (below) that of i;
// paper white stays put. Only the low 8 bits of i count.
int shade_shift_index(int i, int delta);
// table[i] = shade_shift_index(i, delta) for the 256 indices, for darkening or lightening
// what is already drawn.
void build_shade_shift_table(uint8_t* table, int delta);
