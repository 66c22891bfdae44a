// Easing curves against their floating-point shapes, at their ends and break points, and
// the progress fraction of a timed interval.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "util/easing.hpp"

namespace {

double shape(int curve, double t) {
    const double pi = 3.14159265358979323846;
    const double u = 1 - t;
    switch (curve) {
    case 1: return t * t;
    case 2: return 1 - u * u;
    case 3: return t < 0.5 ? 4 * t * t * t : 1 - 4 * u * u * u;
    case 4: return t * t * t;
    case 5: return 1 - u * u * u;
    case 6: return (1 - std::cos(pi * t)) / 2;
    case 7: {
        const double s = t - 1;
        return 1 + 2.70158 * s * s * s + 1.70158 * s * s;
    }
    case 8:
        if (t < 1 / 2.75) return 7.5625 * t * t;
        if (t < 2 / 2.75) {
            const double s = t - 1.5 / 2.75;
            return 7.5625 * s * s + 0.75;
        }
        if (t < 2.5 / 2.75) {
            const double s = t - 2.25 / 2.75;
            return 7.5625 * s * s + 0.9375;
        }
        {
            const double s = t - 2.625 / 2.75;
            return 7.5625 * s * s + 0.984375;
        }
    case 9: return std::exp2(-10 * t) * std::sin((10 * t - 0.75) * 2 * pi / 3) + 1;
    default: return t;
    }
}

TEST(Ease, EveryCurveIsPinnedAtItsEnds) {
    for (int curve = -1; curve <= 10; ++curve) {
        for (int32_t t : {INT32_MIN, -0x10000, -1, 0}) EXPECT_EQ(ease(curve, t), 0) << curve << " at " << t;
        for (int32_t t : {0x10000, 0x10001, 0x7FFFFFFF}) EXPECT_EQ(ease(curve, t), 0x10000) << curve << " at " << t;
    }
}

TEST(Ease, FollowsEachCurvesShape) {
    // The sine curve steps its angle 512 times over the interval (up to 1.57 x 128 off);
    // the elastic curve adds a quadratic 2^-x (up to 330 off) to a 1024-step sine.
    const double tolerance[10] = {0, 4, 4, 8, 4, 4, 210, 8, 16, 800};
    for (int curve = 0; curve <= 9; ++curve) {
        for (int32_t t = 1; t < 0x10000; t += 97) {
            EXPECT_NEAR(ease(curve, t), 65536.0 * shape(curve, t / 65536.0), tolerance[curve])
                << "curve " << curve << " at " << t;
        }
    }
}

TEST(Ease, BreakPoints) {
    struct Case {
        int curve;
        int32_t t;
        int32_t want;
    };
    const Case cases[] = {
        {3, 0x8000, 0x8000},  // second half: 1 - (2u)^3 / 2 with u = 0.5
        {3, 0x7FFF, 0x7FFC},  // first half, just below: 4 t^3 floored in three products
        {6, 0x8000, 0x8000},  // cos(pi / 2) = 0
        {8, 23830, 65521},    // the ball touches down at every break point
        {8, 23831, 65532},   {8, 47661, 65532}, {8, 47662, 65531},  {8, 59577, 65531},
        {8, 59578, 65532},   {0, 12345, 12345}, {42, 12345, 12345},  // unknown curves are linear
    };
    for (const Case& c : cases) EXPECT_EQ(ease(c.curve, c.t), c.want) << "curve " << c.curve << " at " << c.t;

    // Each bounce arc starts where the one before ends, give or take rounding.
    for (int32_t edge : {23830, 47662, 59578}) EXPECT_NEAR(ease(8, edge), ease(8, edge - 1), 40) << edge;
    EXPECT_NEAR(ease(3, 0x8000), ease(3, 0x7FFF), 8);
}

TEST(Ease, BackOvershootsAndElasticRings) {
    int32_t back_peak = 0, elastic_peak = 0;
    for (int32_t t = 1; t < 0x10000; t += 16) {
        back_peak = std::max(back_peak, ease(7, t));
        elastic_peak = std::max(elastic_peak, ease(9, t));
    }
    EXPECT_GT(back_peak, 0x10000 + 0x1000);  // about 1.1
    EXPECT_GT(elastic_peak, 0x10000 + 0x2000);
}

TEST(Progress, Cases) {
    struct Case {
        uint32_t now, start, duration;
        int32_t want;
    };
    const Case cases[] = {
        {100, 100, 70, 0},
        {135, 100, 70, 0x8000},
        {170, 100, 70, 0x10000},
        {99, 100, 70, 0},
        {5, 0, 0, 0x10000},
        {500, 500, 0, 0x10000},
        {100000, 0, 200000, 0x8000},  // the 64-bit dividend
        {0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0x10000},
        {0xFFFFFFFEu, 0, 0xFFFFFFFFu, 0xFFFF},
        {0xFFFFFFF0u, 0xFFFFFF00u, 0x200, 0x7800},  // end of the interval past the tick range
    };
    for (const Case& c : cases)
        EXPECT_EQ(fx_progress(c.now, c.start, c.duration), c.want) << c.now << ", " << c.start << ", " << c.duration;
}

}  // namespace
