// Value noise: lattice values, continuity across cells, range, the octave clamp, and that
// the cell cache never changes a result.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "util/fixed.hpp"
#include "util/noise.hpp"
#include "util/random.hpp"

namespace {

int32_t corner(int32_t xi, int32_t yi, uint32_t seed) {
    return static_cast<int32_t>(hash3(static_cast<uint32_t>(xi), static_cast<uint32_t>(yi), seed) & 0x1FFFF) - 0x10000;
}

// The noise from its definition, without any cache.
int32_t reference_noise(int32_t x, int32_t y, uint32_t seed) {
    const int32_t xi = x >> 16, yi = y >> 16;
    const int32_t u = fx_smoothstep(x & 0xFFFF), v = fx_smoothstep(y & 0xFFFF);
    const int32_t c00 = corner(xi, yi, seed), c10 = corner(xi + 1, yi, seed);
    const int32_t c01 = corner(xi, yi + 1, seed), c11 = corner(xi + 1, yi + 1, seed);
    const int32_t a = c00 + fx_mul(c10 - c00, u);
    const int32_t b = c01 + fx_mul(c11 - c01, u);
    return a + fx_mul(b - a, v);
}

TEST(ValueNoise, LatticePointsAreTheCornerValues) {
    for (uint32_t seed : {0u, 7u, 0xFFFFFFFFu})
        for (int32_t yi = -3; yi <= 3; ++yi)
            for (int32_t xi = -3; xi <= 3; ++xi)
                EXPECT_EQ(value_noise_2d(xi * 0x10000, yi * 0x10000, seed), corner(xi, yi, seed));
}

TEST(ValueNoise, CacheNeverChangesAResult) {
    // Seeds 3, 19 and 35 share one cache slot, 4 another; visiting points in a scrambled
    // order makes every slot flip between seeds and cells all the time.
    const uint32_t seeds[] = {3, 19, 35, 4};
    struct Point {
        int32_t x, y;
        uint32_t seed;
    };
    std::vector<Point> points;
    for (uint32_t seed : seeds)
        for (int32_t y = -0x28000; y <= 0x28000; y += 0x5300)
            for (int32_t x = -0x28000; x <= 0x28000; x += 0x3A00) points.push_back({x, y, seed});
    Rng rng;
    rng_seed(rng, 11);
    for (size_t i = points.size() - 1; i > 0; --i)
        std::swap(points[i], points[rng_below(rng, static_cast<uint32_t>(i + 1))]);
    for (int pass = 0; pass < 2; ++pass)
        for (const Point& p : points)
            ASSERT_EQ(value_noise_2d(p.x, p.y, p.seed), reference_noise(p.x, p.y, p.seed))
                << p.x << ", " << p.y << " seed " << p.seed;
    // And a plain row scan, the case the cache is for.
    for (int32_t x = -0x30000; x < 0x30000; x += 0x800)
        ASSERT_EQ(value_noise_2d(x, 0x12345, 19), reference_noise(x, 0x12345, 19));
}

TEST(ValueNoise, ContinuousAcrossCellEdgesAndWithinRange) {
    for (int32_t k = -4; k <= 4; ++k) {
        const int32_t edge = k * 0x10000;
        for (int32_t other = -0x20000; other <= 0x20000; other += 0x1111) {
            EXPECT_NEAR(value_noise_2d(edge - 1, other, 5), value_noise_2d(edge, other, 5), 4);
            EXPECT_NEAR(value_noise_2d(other, edge - 1, 5), value_noise_2d(other, edge, 5), 4);
        }
    }
    for (int32_t y = 0; y < 0x40000; y += 0x1F00)
        for (int32_t x = 0; x < 0x40000; x += 0x1D00) {
            const int32_t n = value_noise_2d(x, y, 99);
            ASSERT_GE(n, -0x10000);
            ASSERT_LE(n, 0x10000);
        }
    // The far corners of the 16.16 plane (the fractal octaves double x and y until they wrap).
    for (int32_t x : {INT32_MIN, INT32_MAX})
        for (int32_t y : {INT32_MIN, INT32_MAX}) {
            EXPECT_EQ(value_noise_2d(x, y, 6), reference_noise(x, y, 6));
            const int32_t n = fractal_noise_2d(x, y, 8, 6);
            EXPECT_GE(n, -0x10000);
            EXPECT_LE(n, 0x10000);
        }
}

TEST(FractalNoise, OctavesAreClampedAndOneOctaveIsPlainNoise) {
    for (int32_t y = -0x20000; y <= 0x20000; y += 0x3300)
        for (int32_t x = -0x20000; x <= 0x20000; x += 0x2900) {
            EXPECT_EQ(fractal_noise_2d(x, y, 1, 8), value_noise_2d(x, y, 8));
            EXPECT_EQ(fractal_noise_2d(x, y, 0, 8), fractal_noise_2d(x, y, 1, 8));
            EXPECT_EQ(fractal_noise_2d(x, y, -5, 8), fractal_noise_2d(x, y, 1, 8));
            EXPECT_EQ(fractal_noise_2d(x, y, 12, 8), fractal_noise_2d(x, y, 8, 8));
        }
}

TEST(FractalNoise, SumsHalvingOctavesAndStaysWithinRange) {
    const int32_t x = 0x1A2B3, y = -0x2C4D5;
    // Two octaves: (n(x, y, s) + n(2x, 2y, s + 101) / 2) * 2 / 3.
    const int32_t first = value_noise_2d(x, y, 40);
    const int32_t second = fx_mul(value_noise_2d(2 * x, 2 * y, 141), 0x8000);
    EXPECT_EQ(fractal_noise_2d(x, y, 2, 40), (2 * (first + second)) / 3);
    for (int octaves = 1; octaves <= 8; ++octaves)
        for (int32_t p = -0x40000; p < 0x40000; p += 0x2345) {
            const int32_t n = fractal_noise_2d(p, p / 3, octaves, 1234);
            ASSERT_GE(n, -0x10000);
            ASSERT_LE(n, 0x10000);
        }
}

}  // namespace
