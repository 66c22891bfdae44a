// The film finish: shade tables, the per-frame filter, film damage, shake and flicker, and
// the image operations scenes use before the finish.
#include "imagery/photo_filter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "gfx/grading.hpp"
#include "platform/display.hpp"
#include "support/allocation_failures.hpp"
#include "util/random.hpp"

namespace {

using Image = std::vector<uint8_t>;

// The back buffer and the filter's tables outlive a single test, so they are set up once per suite
// and only the pixels are cleared before each test. FilmDamage inherits the suite setup, which
// therefore runs again for that suite: both calls in it have to bear repetition.
struct PhotoFilter : ::testing::Test {
    static void SetUpTestSuite() {
        ASSERT_EQ(back_buffer_alloc(), 1);
        imagery_init();
    }
    void SetUp() override { std::memset(back_buffer(), 0, screen_bytes); }
    static uint8_t& at(int x, int y) { return back_buffer()[y * screen_width + x]; }
    static Image gradient() {
        Image image(screen_bytes);
        // A step right adds 7 and a step down adds 320 * 7 + 1 = 2241, which is 193 modulo 256. A
        // picture shifted by one pixel in either direction therefore differs everywhere.
        for (int i = 0; i < screen_bytes; ++i) image[i] = static_cast<uint8_t>(i * 7 + i / screen_width);
        return image;
    }
    static Rng seeded(uint32_t seed) {
        Rng rng;
        rng_seed(rng, seed);
        return rng;
    }
    // Both generators come by value, so the draw that compares them leaves the caller's sequences
    // where they were.
    static bool same_state(Rng a, Rng b) { return rng_next(a) == rng_next(b); }
};

TEST_F(PhotoFilter, PaperWhitePassesThroughEveryShadeTable) {
    for (int k = paper_ramp_base; k < 256; ++k) {
        for (int g = 0; g < grain_strengths; ++g) {
            const uint8_t* table = photo_filter_table(g);
            ASSERT_NE(table, nullptr);
            for (int n = 0; n < grain_values; ++n) {
                EXPECT_EQ(grain_shade_table()[g][k][n], k);
                // The index packs the vignette level above bit 12, the colour in bits 4 to 11 and
                // the noise in bits 0 to 3. Paper has to survive every combination, not just each
                // step alone.
                for (int v = 0; v < vignette_levels; ++v) EXPECT_EQ(table[(v << 12) | (k << 4) | n], k);
            }
        }
        for (int v = 0; v < vignette_levels; ++v) EXPECT_EQ(vignette_shade_table()[v][k], k);
    }
}

TEST_F(PhotoFilter, ShadeTablesMoveAlongTheirOwnRamp) {
    struct Case {
        int value, expected;
    };
    // The picture ramp is 0 to 127 for shades 0 to 1; ramp 1 is 128 to 159 for shades 0.45 to 1. A
    // change is made to the shade and converted back within the same ramp, so results are clamped
    // there instead of running into a neighbouring ramp. Vignette level 15 multiplies the shade by
    // 0.45, which takes the top of ramp 1 exactly to its foot.
    const Case cases[] = {
        {grain_shade_table()[0][64][15], 64},    // strength 0 adds no grain
        {grain_shade_table()[4][64][15], 77},    // 64/127 + 0.1 -> 76.7 -> 77
        {grain_shade_table()[4][64][0], 51},     // 64/127 - 0.1 -> 51.3 -> 51
        {grain_shade_table()[4][0][0], 0},       // clamped at the ramp's foot
        {grain_shade_table()[4][140][15], 146},  // ramp 1: 0.45 + 12 * 0.55/31 + 0.1 -> 17.6 -> 146
        {vignette_shade_table()[0][100], 100},
        {vignette_shade_table()[15][100], 45},   // 100/127 * 0.45 -> 45
        {vignette_shade_table()[15][159], 128},  // ramp 1 cannot go below its foot
        {vignette_shade_table()[15][191], index_of_shade(2, 0.45)},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].value, cases[i].expected) << "case " << i;
    const uint8_t* table = photo_filter_table(3);
    ASSERT_NE(table, nullptr);
    // The combined table applies the vignette first and the grain to its result; the other order
    // would scale the grain too. The index here is 9 * 4096 + 100 * 16 + 2 = 38466.
    EXPECT_EQ(table[(9 << 12) | (100 << 4) | 2], grain_shade_table()[3][vignette_shade_table()[9][100]][2]);
    // Strengths are clamped to 0 to 4, and equal pointers show that the clamped strength shares
    // the same table instead of getting one of its own.
    EXPECT_EQ(photo_filter_table(7), photo_filter_table(4));
    EXPECT_EQ(photo_filter_table(-2), photo_filter_table(0));
}

TEST_F(PhotoFilter, ScratchTablesKeepScratchesVisibleOverEveryRamp) {
    EXPECT_EQ(scratch_light_table()[0], shade_shift_index(0, 260));
    EXPECT_EQ(scratch_dark_table()[100], shade_shift_index(100, -300));
    EXPECT_EQ(scratch_light_table()[140], shade_shift_index(140, 260));
    // From the fire ramp upward, paper included, the tables leave the pixel's own ramp: a dark
    // scratch becomes index 4 and a light one some index of the picture ramp.
    for (int i = fire_ramp_base; i < 256; ++i) {
        EXPECT_EQ(scratch_dark_table()[i], 4);
        EXPECT_LT(scratch_light_table()[i], highlight_ramp_base);
    }
    EXPECT_EQ(scratch_light_table()[fire_ramp_base], index_of_shade(ramp_image, 0.33));
    EXPECT_EQ(scratch_light_table()[240], 127);
}

TEST_F(PhotoFilter, GrainNoiseIsTriangularAndVignetteDarkensTheCorners) {
    ASSERT_NE(grain_noise(), nullptr);
    Rng rng = seeded(77);
    for (int i = 0; i < 4; ++i) {
        // The first draw is stored before the second is made, because the operands of a sum may be
        // evaluated in either order and the sequence has to match the generator's.
        const uint32_t a = rng_below(rng, 9);
        EXPECT_EQ(grain_noise()[i], a + rng_below(rng, 8));
    }
    int histogram[16] = {};
    for (int i = 0; i < grain_noise_bytes; ++i) ++histogram[grain_noise()[i]];
    // Draws below 9 and below 8 form 72 pairs. Sums 7 and 8 come from 8 pairs each, 0 and 15 from
    // one each, so the expected ratio is 8; asking for 5 leaves room for chance.
    EXPECT_GT(histogram[7], 5 * histogram[0]);
    EXPECT_GT(histogram[8], 5 * histogram[15]);

    ASSERT_NE(vignette_map(), nullptr);
    EXPECT_EQ(vignette_map()[0], 15);
    EXPECT_EQ(vignette_map()[screen_bytes - 1], 15);
    EXPECT_EQ(vignette_map()[100 * screen_width + 160], 0);
    EXPECT_EQ(vignette_map()[100 * screen_width + 0], 6);  // ((0.949^2 - 0.35) / 0.85)^2 * 15 = 6.3
}

TEST_F(PhotoFilter, FilterIsOneLookupPerPixelWithOneDrawPerFrame) {
    const Image before = gradient();
    std::memcpy(back_buffer(), before.data(), screen_bytes);
    Rng rng = seeded(5);
    // The copy repeats the draws the filter should make. After one draw on each side the states
    // must agree, so a second draw inside the filter would be noticed.
    Rng mirror = rng;
    apply_photo_filter(&rng, 3, 6);
    // The offset is at most 32767, so the last pixel reads the noise at 32767 + 63999 = 96766, and
    // the noise has to be at least one byte longer than that.
    const uint32_t o = rng_next(mirror) & 0x7FFF;
    EXPECT_TRUE(same_state(rng, mirror));
    const uint8_t* table = photo_filter_table(3);
    for (int i = 0; i < screen_bytes; ++i) {
        // Depth caps the vignette map and does not scale it: at depth 6 a corner of 15 becomes 6,
        // while the middle of the left edge keeps its 6.
        const int v = std::min<int>(vignette_map()[i], 6);
        ASSERT_EQ(back_buffer()[i], table[(v << 12) | (before[i] << 4) | grain_noise()[o + i]]) << i;
    }
}

TEST_F(PhotoFilter, FilterClampsItsArguments) {
    const Image before = gradient();
    Image results[2];
    const int args[2][2] = {{9, 40}, {4, 15}};
    for (int k = 0; k < 2; ++k) {
        std::memcpy(back_buffer(), before.data(), screen_bytes);
        // The same seed for both runs gives the same noise offset, so only the arguments could
        // make the pictures differ.
        Rng rng = seeded(11);
        apply_photo_filter(&rng, args[k][0], args[k][1]);
        results[k].assign(back_buffer(), back_buffer() + screen_bytes);
    }
    EXPECT_EQ(results[0], results[1]);
    // Strength 0 and depth 0: nothing moves but the paper stays paper.
    std::memcpy(back_buffer(), before.data(), screen_bytes);
    Rng rng = seeded(11);
    apply_photo_filter(&rng, -1, -5);
    EXPECT_EQ(Image(back_buffer(), back_buffer() + screen_bytes), before);
}

TEST_F(PhotoFilter, MissingTablesLeaveTheFrameAlone) {
    const Image before = gradient();
    constexpr int all = -1;  // no allocation fails
    struct Case {
        const char* what;
        int init_succeed;    // allocations imagery_init makes before they fail
        int grain_before;    // strength used once before the failure (-1: none)
        int filter_succeed;  // allocations the filter then makes before they fail
    };
    // imagery_init allocates the grain noise first, then the vignette map; the filter then
    // allocates the clamped vignette, then the table of the strength.
    const Case cases[] = {
        {"grain noise", 0, -1, all},
        {"vignette map", 1, -1, all},
        {"clamped vignette", all, -1, 0},
        {"filter table", all, 0, 0},
    };
    for (const Case& c : cases) {
        // Releasing first makes every case allocate its tables anew; with tables kept from an
        // earlier case the failure would not be reached.
        imagery_release();
        if (c.init_succeed != all) nothrow_allocations_fail_after(c.init_succeed);
        imagery_init();
        allocations_work();
        // The warm run uses the same depth of 3, so the clamped vignette already exists when the
        // failure starts. The first allocation left for strength 2 is then its table, which is the
        // one this case wants to fail.
        if (c.grain_before >= 0) {
            Rng warm = seeded(1);
            apply_photo_filter(&warm, c.grain_before, 3);
        }
        std::memcpy(back_buffer(), before.data(), screen_bytes);
        Rng rng = seeded(3);
        if (c.filter_succeed != all) nothrow_allocations_fail_after(c.filter_succeed);
        apply_photo_filter(&rng, 2, 3);
        // Allocation is restored before the comparison, which needs memory of its own for the
        // image.
        allocations_work();
        EXPECT_EQ(Image(back_buffer(), back_buffer() + screen_bytes), before) << c.what;
    }
    // The last case leaves the tables incomplete, so they are rebuilt for the tests that follow.
    imagery_release();
    imagery_init();
    ASSERT_NE(grain_noise(), nullptr);
}

TEST_F(PhotoFilter, DitherBlendFollowsTheMatrix) {
    Image first(screen_bytes, 10), second(screen_bytes, 20);
    struct Case {
        int level, expected_second;
    };
    // The screen holds 40 x 25 whole tiles of the 8 x 8 matrix, so each matrix cell covers exactly
    // 64000 / 64 = 1000 pixels. Level 3 passes one cell and level 130 passes 32 of them; levels
    // outside 0 to 256 act like the nearest end.
    const Case cases[] = {{-5, 0}, {0, 0}, {2, 0}, {3, 1000}, {130, 32000}, {256, screen_bytes}, {900, screen_bytes}};
    for (const Case& c : cases) {
        dither_blend(first.data(), second.data(), c.level);
        EXPECT_EQ(std::count(back_buffer(), back_buffer() + screen_bytes, 20), c.expected_second) << c.level;
    }
    dither_blend(first.data(), second.data(), 3);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(at(x, y) == 20, bayer8[(y & 7) * 8 + (x & 7)] == 0);
}

TEST_F(PhotoFilter, ZoomKeepsTheCentreAndTruncatesTowardIt) {
    const Image src = gradient();
    // A scale of 256 is the original size. The source column is the centre plus (x - centre) * 256
    // / scale, and rows work alike.
    zoom_image(src.data(), 100, 60, 256);
    EXPECT_EQ(Image(back_buffer(), back_buffer() + screen_bytes), src);

    zoom_image(src.data(), 100, 60, 512);
    EXPECT_EQ(at(100, 60), src[60 * screen_width + 100]);
    EXPECT_EQ(at(102, 60), src[60 * screen_width + 101]);
    // Because the division truncates toward zero, columns 99, 100 and 101 all show source column
    // 100, so the centre is three pixels wide at double size.
    EXPECT_EQ(at(99, 60), src[60 * screen_width + 100]);  // -1 * 256 / 512 truncates to 0
    EXPECT_EQ(at(97, 59), src[60 * screen_width + 99]);   // -3 / 2 -> -1; -1 / 2 -> 0
    EXPECT_EQ(at(0, 0), src[30 * screen_width + 50]);

    // Shrinking clamps at the edges; a scale below 16 acts as 16.
    zoom_image(src.data(), 0, 0, 128);
    // At half size (200, 150) asks for source (400, 300), which is clamped to the last column and
    // row.
    EXPECT_EQ(at(200, 150), src[screen_bytes - 1]);
    zoom_image(src.data(), 160, 100, 1);
    const Image tiny(back_buffer(), back_buffer() + screen_bytes);
    zoom_image(src.data(), 160, 100, 16);
    EXPECT_EQ(Image(back_buffer(), back_buffer() + screen_bytes), tiny);
}

TEST_F(PhotoFilter, OffsetBlitFillsWhatIsUncovered) {
    const Image src = gradient();
    struct Case {
        int dx, dy;
    };
    // The cases include offsets that leave very little: (-319, 199) keeps a single pixel, the
    // source's top right corner at the screen's bottom left. Offsets of a full width or height and
    // beyond leave only the fill colour.
    const Case cases[] = {{0, 0}, {1, -1}, {-3, 2}, {319, 0}, {-319, 199}, {0, -200}, {500, 0}, {-1000, 3}};
    for (const Case& c : cases) {
        blit_image_offset(src.data(), c.dx, c.dy, 2);
        for (int y = 0; y < screen_height; ++y)
            for (int x = 0; x < screen_width; ++x) {
                const int sx = x - c.dx, sy = y - c.dy;
                const bool inside = sx >= 0 && sx < screen_width && sy >= 0 && sy < screen_height;
                ASSERT_EQ(at(x, y), inside ? src[sy * screen_width + sx] : 2)
                    << c.dx << "," << c.dy << " at " << x << "," << y;
            }
    }
}

TEST_F(PhotoFilter, MissingImagesLeaveTheFrameAlone) {
    const Image src = gradient();
    std::memset(back_buffer(), 77, screen_bytes);
    // At level 256 the blend would take every pixel from the second image, and at level 0 in the
    // next call from the first. A null image stops the blend even where none of its pixels would
    // be used.
    dither_blend(nullptr, src.data(), 256);
    dither_blend(src.data(), nullptr, 0);
    zoom_image(nullptr, 160, 100, 512);
    blit_image_offset(nullptr, 1, 1, 2);
    EXPECT_EQ(std::count(back_buffer(), back_buffer() + screen_bytes, 77), screen_bytes);
    // A centre far off screen (here left of and below it, shrunk 16 times) clamps every
    // source pixel to one corner instead of overflowing.
    zoom_image(src.data(), -2000000000, 2000000000, 16);
    // The distance to the centre is about 2000000000 and still fits 32 bits, but multiplied by 256
    // it does not. Columns end up clamped to the right and rows to the top, which is source index
    // 319.
    EXPECT_EQ(std::count(back_buffer(), back_buffer() + screen_bytes, src[319]), screen_bytes);
}

TEST_F(PhotoFilter, SoftEllipseShadesFromCentreToRim) {
    draw_soft_ellipse(10, 10, 0, 5, 40, 0);
    // A radius of 0 leaves just the centre pixel. Level 40 is clamped to 31, hence 128 + 31 = 159;
    // the -7 below is clamped to 0 and gives 128.
    EXPECT_EQ(at(10, 10), 159);
    EXPECT_EQ(std::count(back_buffer(), back_buffer() + screen_bytes, 0), screen_bytes - 1);
    draw_soft_ellipse(-1, 10, 5, 0, 3, 0);  // a single pixel off screen draws nothing
    draw_soft_ellipse(50, 50, 3, -1, -7, 0);
    EXPECT_EQ(at(50, 50), 128);

    std::memset(back_buffer(), 0, screen_bytes);
    // The level falls from 40 at the centre to 4 at the rim with the square of d, where d is 1024
    // times the squared relative radius. At d = 783 the drop is 36 * (783 / 1024)^2 = 21, so the
    // level is 19 and the index 147.
    draw_soft_ellipse(160, 100, 40, 20, 40, 4);
    EXPECT_EQ(at(160, 100), 159);
    EXPECT_EQ(at(160 + 41, 100), 0);
    EXPECT_EQ(at(160, 100 + 21), 0);
    EXPECT_EQ(at(160 + 20, 100), 159);  // d = 255: level 40 - 2, clamped to 31
    EXPECT_EQ(at(160 + 35, 100), 147);  // d = 783: level 40 - 21
    EXPECT_EQ(at(160 + 38, 100), 0);    // d = 924 where the matrix (9) dissolves the rim
    for (int i = 0; i < screen_bytes; ++i) ASSERT_TRUE(back_buffer()[i] == 0 || back_buffer()[i] >= 128);

    // The rim dissolves: of the pixels with d just under 1024 only some are drawn.
    int rim_drawn = 0, rim_total = 0;
    for (int y = 80; y <= 120; ++y)
        for (int x = 120; x <= 200; ++x) {
            const int i = x - 160, j = y - 100;
            // This is the same fixed-point d: 0x400000 is 1024 * 4096. The quotients are rounded
            // down, so even the outermost pixel, i = 40, yields 1023 and counts as inside.
            const int d = ((i * i * (0x400000 / 1600)) >> 12) + ((j * j * (0x400000 / 400)) >> 12);
            if (d > 1000 && d <= 1024) {
                ++rim_total;
                rim_drawn += at(x, y) != 0;
            }
        }
    EXPECT_GT(rim_drawn, 0);
    EXPECT_LT(rim_drawn, rim_total);

    // Huge or off-screen ellipses are clipped, not walked pixel by pixel off screen.
    draw_soft_ellipse(160, 100, 100000, 100000, 10, 10);
    // Centre and rim are both 10, so the level is 10 wherever the pixel lies: 128 + 10 = 138.
    EXPECT_EQ(at(0, 0), 138);
    draw_soft_ellipse(-5000, -5000, 10, 10, 10, 10);
}

// The halo's light as grading shows it (before brightness, which scales every ramp alike).
double halo_light(const GradingParams& grading, int index) {
    const MaterialColour c = lit_colour(grading, index);
    // These are the usual luma weights for red, green and blue; they add up to 1.
    return 0.299 * c.red + 0.587 * c.green + 0.114 * c.blue;
}

// The largest difference of light between two pixels side by side or one above the other,
// as a share of the light the halo adds to the ground in its middle.
double largest_step(const GradingParams& grading, int cx, int cy, double ground) {
    double step = 0;
    // Starting at 1 gives every visited pixel a left and an upper neighbour. Steps along the top
    // row and down the left column are not measured, and the halos measured here stay clear of
    // both.
    for (int y = 1; y < screen_height; ++y)
        for (int x = 1; x < screen_width; ++x) {
            const double here = halo_light(grading, PhotoFilter::at(x, y));
            step = std::max({step, std::abs(here - halo_light(grading, PhotoFilter::at(x - 1, y))),
                             std::abs(here - halo_light(grading, PhotoFilter::at(x, y - 1)))});
        }
    // The centre has to be lighter than the ground, or this divides by zero.
    return step / (halo_light(grading, PhotoFilter::at(cx, cy)) - ground);
}

// The title's and the credits' ovals at full light, fading in or dying (a negative warmth
// dims the highlight ramp) and swelling toward white. Drawn as soft ellipses they stepped
// from their rim to the ground by 75 % to 93 % of their light in one pixel.
TEST_F(PhotoFilter, HaloSoftensIntoTheGroundAndNeverFallsBelowIt) {
    struct Case {
        int rx, ry, centre, rim, warmth;
    };
    constexpr int ground = 1;
    // At the dimmest, one level of the picture ramp's dither is already 29 % of the light.
    constexpr double largest_step_allowed = 0.3;
    for (const Case c : {Case{28, 40, 28, 9, 0}, Case{15, 22, 27, 9, 0}, Case{28, 40, 14, 4, -460},
                         Case{15, 22, 9, 3, -650}, Case{28, 40, 3, 1, -850}, Case{40, 56, 28, 9, 600}}) {
        GradingParams grading;
        grading.warmth = c.warmth;
        // The ground is lit with the same grading as the halo, so both sides of each comparison
        // shift together when the warmth changes.
        const double ground_light = halo_light(grading, ground);
        std::memset(back_buffer(), ground, screen_bytes);
        draw_halo(160, 100, c.rx, c.ry, c.centre, c.rim, ground, grading);
        // The halo has to be measured before the buffer is refilled for the plain ellipse, whose
        // step is only printed for comparison.
        const double step = largest_step(grading, 160, 100, ground_light);
        double darkest = 255;
        // A negative warmth dims the highlight ramp, so a low level of that ramp could come out
        // darker than the ground; the darkest pixel on the screen shows whether one did.
        for (int i = 0; i < screen_bytes; ++i) darkest = std::min(darkest, halo_light(grading, back_buffer()[i]));
        std::memset(back_buffer(), ground, screen_bytes);
        draw_soft_ellipse(160, 100, c.rx, c.ry, c.centre, c.rim);
        std::printf("halo %dx%d at level %d, warmth %d: largest step %.3f of its light (%.3f as an ellipse)\n", c.rx,
                    c.ry, c.centre, c.warmth, step, largest_step(grading, 160, 100, ground_light));
        EXPECT_LE(step, largest_step_allowed) << c.centre << " " << c.warmth;
        EXPECT_GE(darkest, ground_light) << c.centre << " " << c.warmth;
        // The halo is drawn again because the ellipse has replaced it and the remaining
        // expectations read its band.
        std::memset(back_buffer(), ground, screen_bytes);
        draw_halo(160, 100, c.rx, c.ry, c.centre, c.rim, ground, grading);
        // For rx = 28 the band ends at 42 and the probe is at 28 * 155 / 100 = 43, one column
        // beyond it.
        EXPECT_EQ(at(160 + c.rx * 155 / 100, 100), ground) << "the band ends at 1.5 times the radius";
        EXPECT_EQ(at(160, 99 - c.ry * 155 / 100), ground);
        // For ry = 40 this probes 46 rows below the centre: outside the ellipse itself, but still
        // lighter than the ground.
        EXPECT_GT(halo_light(grading, at(160, 100 + c.ry * 115 / 100)), ground_light) << "the band lies beyond it";
    }
}

TEST_F(PhotoFilter, HaloIsClippedToTheScreen) {
    GradingParams grading;
    std::memset(back_buffer(), 1, screen_bytes);
    draw_halo(160, 100, 100000, 100000, 10, 10, 1, grading);
    EXPECT_EQ(at(0, 0), 138);
    draw_halo(-5000, -5000, 10, 10, 10, 10, 1, grading);
    draw_halo(10, 10, 0, -3, 10, 10, 1, grading);  // radii below 1 are taken as 1
    EXPECT_EQ(at(10, 10), 138);
}

TEST_F(PhotoFilter, JitterWithoutProbabilityStillDrawsTwice) {
    Rng rng = seeded(9);
    Rng mirror = rng;
    int a = 7, b = 7;
    // Both outputs start at 7, so a zero afterwards shows that they are written even when nothing
    // shakes. One draw per axis is made regardless, to decide whether it moves.
    frame_jitter(&rng, 0, &a, &b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    rng_next(mirror);
    rng_next(mirror);
    EXPECT_TRUE(same_state(rng, mirror));

    // Certain shake: both axes move, each with one more draw, and stay within one pixel.
    std::set<int> seen_a, seen_b;
    for (int k = 0; k < 200; ++k) {
        Rng r = seeded(static_cast<uint32_t>(k));
        Rng m = r;
        frame_jitter(&r, 3000, &a, &b);
        // A certain shake takes four draws, a decision and an offset for each axis. The offset may
        // still be 0, which is why the sets below contain it.
        for (int d = 0; d < 4; ++d) rng_next(m);
        ASSERT_TRUE(same_state(r, m));
        seen_a.insert(a);
        seen_b.insert(b);
    }
    EXPECT_EQ(seen_a, (std::set<int>{-1, 0, 1}));
    EXPECT_EQ(seen_b, (std::set<int>{-1, 0, 1}));
}

TEST_F(PhotoFilter, FlickerStaysAtFullWithoutAmplitude) {
    Rng rng = seeded(4);
    for (int k = 0; k < 50; ++k) ASSERT_EQ(flicker_level(&rng, 0), 1000);
    int lowest = 1000;
    for (int k = 0; k < 200; ++k) {
        const int v = flicker_level(&rng, 100);
        ASSERT_LE(v, 1000);
        lowest = std::min(lowest, v);
    }
    // An amplitude of 100 takes at most 100 off the full 1000, and 200 draws have to show at least
    // one dip.
    EXPECT_LT(lowest, 1000);
    EXPECT_GE(lowest, 900);
    // A negative amplitude is no flicker, not a plunge through zero.
    for (int k = 0; k < 20; ++k) ASSERT_GE(flicker_level(&rng, -50), lowest);
}

// Scratches and the hair persist from frame to frame, so they are reset before every test. The
// base SetUp clears the buffer to 0 and has to run before the fill with 60.
struct FilmDamage : PhotoFilter {
    void SetUp() override {
        PhotoFilter::SetUp();
        film_damage_reset();
        std::memset(back_buffer(), 60, screen_bytes);
    }
    // A seed whose first draw below 3 is 0, so that a live scratch 0 moves.
    static Rng moving_seed() {
        for (uint32_t seed = 0;; ++seed) {
            Rng probe = seeded(seed);
            // The probe has used up its first draw, so a fresh generator with the same seed is
            // returned and the caller sees that 0 itself.
            if (rng_below(probe, 3) == 0) return seeded(seed);
        }
    }
};

TEST_F(FilmDamage, NothingWithoutIntensity) {
    film_scratches()[0] = FilmScratch{100, 10, 1, 0, 5};
    Rng rng = seeded(2);
    Rng mirror = rng;
    // Without intensity the state is frozen as well as invisible: no draw is made and the
    // scratch's life stays at 10.
    draw_film_damage(&rng, 0);
    draw_film_damage(&rng, -4);
    EXPECT_TRUE(same_state(rng, mirror));
    EXPECT_EQ(std::count(back_buffer(), back_buffer() + screen_bytes, 60), screen_bytes);
    EXPECT_EQ(film_scratches()[0].life, 10);
}

TEST_F(FilmDamage, AScratchDriftingToTheEdgeDiesAtOnce) {
    struct Case {
        int x, drift;
    };
    for (const Case& c : {Case{1, -1}, Case{318, 1}}) {
        film_damage_reset();
        // The drift takes the scratch to column 0 or 319, where its life drops to 0 at once
        // instead of counting down to 9. It must not be drawn there: pieces may sit one column
        // further right, and from 319 that would be the start of the next row.
        film_scratches()[0] = FilmScratch{c.x, 10, 1, c.drift, 5};
        Rng rng = moving_seed();
        draw_film_damage(&rng, 1);
        EXPECT_EQ(film_scratches()[0].life, 0);
        EXPECT_EQ(film_scratches()[0].x, c.x + c.drift);
        for (int y = 0; y < screen_height; ++y) {
            ASSERT_EQ(at(0, y), 60);
            ASSERT_EQ(at(319, y), 60);
        }
    }
}

TEST_F(FilmDamage, ALiveScratchBreaksIntoPiecesAndWavers) {
    // A 0 in the third field makes the scratch dark, and without drift it stays at column 100
    // throughout.
    film_scratches()[1] = FilmScratch{100, 10, 0, 0, 1234};
    Rng rng = seeded(8);
    draw_film_damage(&rng, 1);
    EXPECT_EQ(film_scratches()[1].life, 9);
    const uint8_t dark = scratch_dark_table()[60];
    int gaps = 0;
    // The 200 rows split into 25 pieces of 8. Each piece lies wholly in column 100, wholly in
    // column 101, or is a gap; its first row tells which, and the inner loop holds the other rows
    // to it.
    for (int piece = 0; piece < 25; ++piece) {
        const int y0 = piece * 8;
        const bool left = at(100, y0) == dark, right = at(101, y0) == dark;
        EXPECT_FALSE(left && right);
        gaps += !left && !right;
        for (int y = y0; y < y0 + 8; ++y) {
            ASSERT_EQ(at(100, y) == dark, left);
            ASSERT_EQ(at(101, y) == dark, right);
        }
    }
    EXPECT_LT(gaps, 12);
}

TEST_F(FilmDamage, HighIntensityStartsScratchesDustAndHair) {
    Rng rng = seeded(21);
    draw_film_damage(&rng, 1333);  // 3 x 1333 = 3999: a dead scratch restarts unless 3999 is drawn
    for (int k = 0; k < 3; ++k) {
        const FilmScratch& s = film_scratches()[k];
        EXPECT_GE(s.x, 10);
        EXPECT_LT(s.x, 310);
        EXPECT_GE(s.life, 8);
        EXPECT_LT(s.life, 68);
        EXPECT_GE(s.drift, -1);
        EXPECT_LE(s.drift, 1);
    }
    std::set<int> colours(back_buffer(), back_buffer() + screen_bytes);
    // Besides the ground of 60 only three indices may appear, so a write with any other colour
    // fails here.
    for (int c : colours) EXPECT_TRUE(c == 60 || c == 2 || c == 3 || c == 124) << c;
    EXPECT_GT(colours.size(), 1u);  // up to 48 specks of dust
}

TEST_F(FilmDamage, AHairIsDrawnNearItsStartWhileItCountsDown) {
    *film_hair() = FilmHair{3, 100, 100, 0, 0};
    Rng rng = seeded(6);
    draw_film_damage(&rng, 1);
    EXPECT_EQ(film_hair()->countdown, 2);
    int drawn = 0;
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x)
            if (at(x, y) == 2) {
                ++drawn;
                // The hair may reach 12 columns and 7 rows from its start at (100, 100), and index
                // 2 must not appear anywhere else on the screen.
                EXPECT_TRUE(x >= 88 && x <= 112 && y >= 93 && y <= 107) << x << "," << y;
            }
    EXPECT_GT(drawn, 10);
    film_damage_reset();
    EXPECT_EQ(film_hair()->countdown, 0);
    EXPECT_EQ(film_scratches()[1].life, 0);
}

}  // namespace
