// Colour grading: the palette the model produces, its cache, and the ramp/level helpers.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>

#include "gfx/grading.hpp"
#include "gfx/palette.hpp"
#include "support/fake_device.hpp"

namespace {

using Rgb = std::array<int, 3>;

// Reads the live palette, three bytes per colour, so the result belongs to whichever grading was
// applied last. Entry 127, for example, is bytes 381 to 383.
Rgb entry(int i) {
    const Palette& p = current_palette();
    return {p[i * 3], p[i * 3 + 1], p[i * 3 + 2]};
}

// Returns a copy, which lets a test hold several palettes side by side while later calls replace
// the current one.
Palette graded(const GradingParams& params) {
    apply_grading(params);
    return current_palette();
}

// The odd values set first would survive a reset that missed their field and then show up in the
// expected colours.
GradingParams defaults() {
    GradingParams p;
    p.material = material_blue;  // grading_defaults must overwrite every field
    p.brightness = 7;
    p.contrast = 3;
    p.red_light = 9;
    grading_defaults(p);
    return p;
}

TEST(Grading, KnownEntries) {
    FakeDeviceScope scope;
    struct Case {
        const char* what;
        GradingParams params;
        int index;
        Rgb want;
    };
    GradingParams red = defaults();
    red.material = material_red;
    GradingParams flat = defaults();
    // Level 0.5 gives 142, 106, 74 on the 0..255 scale; a quarter of that is 35.5, 26.5, 18.5,
    // which rounds up to the 36, 27, 19 expected at both ends of the image ramp.
    flat.contrast = 0;  // every image level becomes 0.5: sepia (142, 106, 74)
    GradingParams lit = defaults();
    lit.red_light = 1000;
    GradingParams warm = defaults();
    warm.warmth = 1000;
    GradingParams cold = defaults();
    cold.warmth = -1000;
    // Each ramp is sampled at its ends where possible, since an error in a ramp's base or length
    // shows there first. The last two rows check the neighbours of the highlight ramp, which the
    // lights must not touch.
    const Case cases[] = {
        {"sepia black", defaults(), 0, {3, 2, 1}},
        {"sepia white", defaults(), 127, {61, 58, 52}},
        {"paper", defaults(), 224, {63, 63, 61}},
        {"paper", defaults(), 255, {63, 63, 61}},
        {"fire bottom", defaults(), 160, {0, 0, 0}},
        {"fire top", defaults(), 191, {63, 63, 57}},
        {"blue top", defaults(), 223, {56, 58, 62}},
        {"red material white", red, 127, {63, 28, 20}},
        {"contrast 0", flat, 0, {36, 27, 19}},
        {"contrast 0", flat, 127, {36, 27, 19}},
        {"red light on the top highlight", lit, 159, {63, 10, 8}},
        {"red light on the lowest highlight", lit, 128, {29, 5, 3}},
        {"full warmth", warm, 140, {63, 63, 62}},
        {"full cold", cold, 140, {0, 0, 0}},
        {"lights leave the image ramp alone", lit, 127, {61, 58, 52}},
        {"lights leave the paper alone", warm, 224, {63, 63, 61}},
    };
    for (const Case& c : cases) {
        apply_grading(c.params);
        EXPECT_EQ(entry(c.index), c.want) << c.what << ", index " << c.index;
    }
}

TEST(Grading, BrightnessZeroIsBlackUnlessHazed) {
    FakeDeviceScope scope;
    GradingParams variants[4] = {defaults(), defaults(), defaults(), defaults()};
    variants[1].warmth = 1000;
    variants[2].red_light = 1000;
    variants[2].material = material_old_paper;
    variants[3].contrast = 3000;
    variants[3].material2 = material_grey;
    variants[3].mix = 600;
    // The loop variable is a copy, so the changes to brightness and haze stay within one round.
    for (GradingParams p : variants) {
        p.brightness = 0;
        for (uint8_t v : graded(p)) ASSERT_EQ(v, 0);
        p.haze = 200;
        bool lit = false;
        for (uint8_t v : graded(p)) lit |= v != 0;
        EXPECT_TRUE(lit);
        p.haze = 1000;
        // At full haze every entry has the same colour, whatever the material, contrast or lights,
        // and even with brightness at 0.
        apply_grading(p);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(entry(i), (Rgb{63, 63, 62})) << i;
    }
}

TEST(Grading, OutOfRangeValuesAreClamped) {
    FakeDeviceScope scope;
    struct Case {
        int GradingParams::*field;
        int beyond;
        int limit;
    };
    // A member pointer lets one loop reach every field. Each row pairs a value past the range with
    // the limit that must give the same palette, such as brightness 5000 and 2000.
    const Case cases[] = {
        {&GradingParams::brightness, 5000, 2000},   {&GradingParams::brightness, -10, 0},
        {&GradingParams::haze, 4000, 1000},         {&GradingParams::haze, -300, 0},
        {&GradingParams::warmth, 3000, 1000},       {&GradingParams::warmth, -3000, -1000},
        {&GradingParams::red_light, INT_MAX, 1000}, {&GradingParams::red_light, INT_MIN, 0},
    };
    for (const Case& c : cases) {
        GradingParams p = defaults(), q = defaults();
        p.*c.field = c.beyond;
        q.*c.field = c.limit;
        EXPECT_EQ(graded(p), graded(q)) << c.beyond;
        // The caller's own value is left as it was; clamping affects the palette alone.
        EXPECT_EQ(p.*c.field, c.beyond);
    }
}

TEST(Grading, MaterialsMixAndTheCacheFollowsItsInputs) {
    FakeDeviceScope scope;
    GradingParams sepia = defaults();
    GradingParams grey = defaults();
    grey.material = material_grey;
    GradingParams mixed = defaults();
    mixed.material2 = material_grey;
    // The mix is in thousandths, so 1000 is all of the second material and 500 is half.
    mixed.mix = 1000;
    const Palette a = graded(sepia);
    const Palette b = graded(grey);
    EXPECT_NE(a, b);
    // All of material2 is material2, on the graded ramps; others keep their own sources.
    const Palette c = graded(mixed);
    for (int i = 0; i < palette_bytes; ++i) ASSERT_EQ(c[i], b[i]) << i / 3;
    // Coming back to the first inputs gives the first palette again: the table was rebuilt.
    EXPECT_EQ(graded(sepia), a);
    GradingParams spread = defaults();
    // Contrast has to count as an input of the cached table too, or this palette would equal the
    // first.
    spread.contrast = 1500;
    EXPECT_NE(graded(spread), a);
    EXPECT_EQ(graded(sepia), a);
    // Half a mix lies between the two materials.
    mixed.mix = 500;
    const Palette half = graded(mixed);
    for (int i = 0; i < fire_ramp_base * 3; ++i) {  // the image and highlight ramps
        // Bounds are taken byte by byte because neither material is brighter throughout: at level
        // 0.5 sepia is (142, 106, 74) and grey (120, 119, 116), so red falls while green rises.
        // The margin of 1 allows for rounding.
        ASSERT_GE(half[i], std::min(a[i], b[i]) - 1) << i / 3;
        ASSERT_LE(half[i], std::max(a[i], b[i]) + 1) << i / 3;
    }
}

TEST(Grading, ExtremeValuesStayInsideTheDac) {
    FakeDeviceScope scope;
    GradingParams p = defaults();
    for (int mix : {INT_MIN, -5000, 5000, INT_MAX})
        for (int contrast : {INT_MIN, -4000, 0, 9000, INT_MAX}) {
            p.mix = mix;
            p.contrast = contrast;
            p.brightness = 2000;
            p.warmth = -1000;
            // The bytes are unsigned, so a component that went below zero would wrap to a large
            // value and fail this check as well.
            for (uint8_t v : graded(p)) ASSERT_LE(v, 63);
        }
}

TEST(Grading, SameParametersTwiceSendNothing) {
    FakeDeviceScope scope;
    GradingParams p = defaults();
    p.material = material_dusk;
    p.haze = 120;
    apply_grading(p);
    // Dropping the writes of the first call leaves the second one to be judged by itself.
    scope.fake.writes.clear();
    apply_grading(p);
    EXPECT_TRUE(scope.fake.writes.empty());
    p.red_light = 500;  // only the highlight ramp changes
    apply_grading(p);
    ASSERT_EQ(scope.fake.writes.size(), 1u);
    // The write has to lie within the highlight ramp but need not cover all of it, so the bounds
    // are checked and not an exact start and length.
    EXPECT_GE(scope.fake.writes[0].first, highlight_ramp_base);
    EXPECT_LE(scope.fake.writes[0].first + scope.fake.writes[0].count, fire_ramp_base);
}

TEST(MaterialColour, KeysInterpolationAndClamps) {
    struct Case {
        int material;
        double level;
        double r, g, b;
    };
    // Levels between two keys are interpolated without rounding, hence halves such as 16.5 for
    // blue at 0.125. Levels outside 0..1 take the nearest end: red at 7.0 is the same as red at
    // 1.0.
    const Case cases[] = {
        {material_sepia, 0.0, 10, 6, 3},
        {material_sepia, 1.0, 242, 230, 206},
        {material_grey, 0.5, 120, 119, 116},
        {material_old_paper, 0.75, 212, 190, 128},
        {material_blue, 0.125, 13, 16.5, 29.5},
        {material_dusk, 0.875, 155, 141, 130},
        {material_red, -3.0, 0, 0, 0},
        {material_red, 7.0, 255, 110, 80},
        {-2, 0.25, 72, 47, 30},  // unknown materials fall back to the nearest one
        {9, 0.25, 26, 22, 28},
    };
    for (const Case& c : cases) {
        const MaterialColour col = material_colour(c.material, c.level);
        EXPECT_DOUBLE_EQ(col.red, c.r) << c.material << " at " << c.level;
        EXPECT_DOUBLE_EQ(col.green, c.g) << c.material << " at " << c.level;
        EXPECT_DOUBLE_EQ(col.blue, c.b) << c.material << " at " << c.level;
    }
}

TEST(Shades, RampsAndLevels) {
    struct Case {
        int index, ramp;
        double level;
    };
    // The image, fire and blue ramps run from 0 to 1, while the highlight ramp starts at 0.45. All
    // paper entries share level 1.0.
    const Case cases[] = {
        {0, 0, 0.0},   {127, 0, 1.0}, {128, 1, 0.45}, {159, 1, 1.0},       {160, 2, 0.0}, {191, 2, 1.0}, {192, 3, 0.0},
        {223, 3, 1.0}, {224, 4, 1.0}, {255, 4, 1.0},  {256 + 127, 0, 1.0}, {-1, 4, 1.0},  // only the low 8 bits count
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ramp_of_index(c.index), c.ramp) << c.index;
        EXPECT_NEAR(shade_of_index(c.index), c.level, 1e-12) << c.index;
    }
    // The round trip stops before the paper ramp: its entries share one level, so they would all
    // come back as 224.
    for (int i = 0; i < paper_ramp_base; ++i) EXPECT_EQ(index_of_shade(ramp_of_index(i), shade_of_index(i)), i) << i;
}

TEST(Shades, IndexOfShade) {
    struct Case {
        int ramp;
        double level;
        int want;
    };
    // Level times 127, rounded to nearest, gives the image index: 0.0039 is 0.495 and becomes 0,
    // 0.004 is 0.508 and becomes 1. Huge levels must be clamped before the conversion to int,
    // which is undefined for values that do not fit. Ramps outside 0..3 give 224.
    const Case cases[] = {
        {0, 0.5, 64},  {0, -1.0, 0},  {0, 2.0, 127}, {0, 0.0039, 0}, {0, 0.004, 1},   {1, 0.45, 128},
        {1, 0.0, 128}, {1, 1.0, 159}, {1, 5.0, 159}, {2, 0.5, 176},  {2, -0.2, 160},  {3, 1.0, 223},
        {3, 0.0, 192}, {4, 0.3, 224}, {5, 0.3, 224}, {-1, 0.3, 224}, {0, 1e300, 127}, {0, -1e300, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(index_of_shade(c.ramp, c.level), c.want) << c.ramp << " at " << c.level;

    struct Permille {
        int (*fn)(int);
        int permille, want;
    };
    // The highlight ramp spreads 0.45..1.0 over 31 steps, so 800 is 0.35 / 0.55 * 31 = 19.7,
    // rounded to 20, which gives index 148. Values below 450 stay at 128.
    const Permille permilles[] = {
        {ramp0_index, 0, 0},     {ramp0_index, 500, 64}, {ramp0_index, 1000, 127}, {ramp0_index, 2000, 127},
        {ramp1_index, 450, 128}, {ramp1_index, 0, 128},  {ramp1_index, 1000, 159}, {ramp1_index, 800, 148},
    };
    for (const Permille& c : permilles) EXPECT_EQ(c.fn(c.permille), c.want) << c.permille;
}

TEST(Shades, ShiftIndex) {
    struct Case {
        int index, delta, want;
    };
    // The shift is added to the level in thousandths and the sum is turned back into an index: 64
    // is level 0.504, plus 0.1 is 0.604, times 127 is 76.7, so 77. Results stop at the ends of the
    // ramp. Paper indices come back unchanged, so 255 does not collapse to 224.
    const Case cases[] = {
        {127, 100, 127},    {0, -50, 0},      {130, -1000, 128},   {64, 0, 64},
        {64, 100, 77},      {64, -100, 51},   {128, 0, 128},       {159, 0, 159},
        {159, -550, 128},   {128, 550, 159},  {128, 2000, 159},    {160, 1000, 191},
        {191, -1000, 160},  {176, 0, 176},    {200, 0, 200},       {200, 5000, 223},
        {224, -1000, 224},  {255, 1000, 255}, {256 + 64, 0, 64},   {-1, -500, 255},  // only the low 8 bits count
        {64, INT_MAX, 127}, {64, INT_MIN, 0}, {150, INT_MAX, 159}, {170, INT_MIN, 160},
    };
    for (const Case& c : cases) EXPECT_EQ(shade_shift_index(c.index, c.delta), c.want) << c.index << " by " << c.delta;

    // No shift keeps every index, and a shift never leaves the index's ramp.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(shade_shift_index(i, 0), i) << i;
        for (int delta : {-700, -30, 30, 700}) EXPECT_EQ(ramp_of_index(shade_shift_index(i, delta)), ramp_of_index(i));
    }
}

TEST(Shades, ShiftTableMatchesTheIndexFunction) {
    grading_tables_init();
    // The largest shifts push whole ramps against their ends, the small ones exercise the
    // rounding, and 0 must give the identity table.
    for (int delta : {-1000, -120, 0, 45, 1000}) {
        uint8_t table[256];
        build_shade_shift_table(table, delta);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], shade_shift_index(i, delta)) << i << " by " << delta;
    }
}

}  // namespace
