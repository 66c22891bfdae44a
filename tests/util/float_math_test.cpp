// The portable sine, cosine and 2^x against glibc: hard and special arguments, dense sweeps
// of the ranges the program uses (renderer stripes and waves up to about 900 radians in
// float, the genealogy fan's angles in 0..pi, the semitone exponents -4..2), reduction of
// huge arguments, and the semitone table.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "audio/cues.hpp"
#include "util/float_math.hpp"

namespace {

// Distance in representable values; +0 and -0 are one value.
int64_t ulps(double a, double b) {
    auto ordered = [](double v) {
        const int64_t i = std::bit_cast<int64_t>(v);
        return i < 0 ? std::numeric_limits<int64_t>::min() - i : i;
    };
    const int64_t d = ordered(a) - ordered(b);
    return d < 0 ? -d : d;
}

int64_t ulps(float a, float b) {
    auto ordered = [](float v) {
        const int32_t i = std::bit_cast<int32_t>(v);
        return static_cast<int64_t>(i < 0 ? std::numeric_limits<int32_t>::min() - i : i);
    };
    const int64_t d = ordered(a) - ordered(b);
    return d < 0 ? -d : d;
}

// The largest distance from glibc over the arguments, and one argument where it occurs.
struct Worst {
    int64_t ulps = 0;
    double at = 0.0;
    void see(int64_t u, double x) {
        if (u > ulps) {
            ulps = u;
            at = x;
        }
    }
};

void check_double(double x, Worst* sin_worst, Worst* cos_worst) {
    sin_worst->see(ulps(math_sin(x), std::sin(x)), x);
    cos_worst->see(ulps(math_cos(x), std::cos(x)), x);
}

TEST(FloatMath, DoubleSineAndCosineOnHardArguments) {
    const double hard[] = {
        0.5,
        1.0,
        0.7853981633974483,  // pi/4, where the kernels meet
        0.7853981633974484,
        1.5707963267948966,  // nearest double to pi/2: cosine is all reduction error
        3.141592653589793,
        4.71238898038469,
        6.283185307179586,
        1e-8,
        1.4901161193847656e-8,  // 2^-26, the edge of sin x = x
        7.450580596923828e-9,   // 2^-27, the edge of cos x = 1
        524287.99999999994,     // the last Cody-Waite argument and the first Payne-Hanek ones
        524288.0,
        524288.00000000006,
        355.0,  // 355/113 lies close to pi
        103993.0,
        1e6,
        1e22,
        1e300,
        std::numeric_limits<double>::max(),
        std::ldexp(1.0, 1023),
        std::ldexp(1.0, 60),
        std::ldexp(1.0, 90),
        std::ldexp(1.0, 120),
    };
    Worst s, c;
    for (double x : hard) {
        check_double(x, &s, &c);
        check_double(-x, &s, &c);
    }
    EXPECT_LE(s.ulps, 1) << "sin at " << s.at;
    EXPECT_LE(c.ulps, 1) << "cos at " << c.at;

    // The double closest to a multiple of pi/2, 2^-61 away: glibc's cosine is 8 ulps off
    // there, so the reference is the value mpmath gives.
    const double closest = std::ldexp(6381956970095103.0, 797);
    EXPECT_EQ(math_cos(closest), -0x1.14ae72e6ba22fp-61);
    EXPECT_EQ(math_cos(-closest), -0x1.14ae72e6ba22fp-61);
    EXPECT_EQ(math_sin(closest), 1.0);
}

TEST(FloatMath, DoubleSineAndCosineOverSweeps) {
    struct Sweep {
        double from, to;
        int steps;
    };
    // The genealogy fan's angles, a few turns either side, and the whole Cody-Waite range.
    constexpr Sweep sweeps[] = {{0.0, 3.15, 400000}, {-40.0, 40.0, 400000}, {-524288.0, 524288.0, 400000}};
    for (const Sweep& sw : sweeps) {
        Worst s, c;
        for (int i = 0; i <= sw.steps; ++i) check_double(sw.from + (sw.to - sw.from) * i / sw.steps, &s, &c);
        EXPECT_LE(s.ulps, 1) << "sin at " << s.at;
        EXPECT_LE(c.ulps, 1) << "cos at " << c.at;
    }
}

TEST(FloatMath, LargeArgumentsAreReducedExactly) {
    // Every binade from 2^19 to the largest double.
    std::mt19937_64 random(19);
    Worst s, c;
    for (int e = 19; e <= 1023; ++e) {
        for (int i = 0; i < 200; ++i) {
            const double m = 1.0 + static_cast<double>(random() >> 11) * 0x1p-53;
            check_double(std::ldexp(m, e), &s, &c);
            check_double(-std::ldexp(m, e), &s, &c);
        }
    }
    EXPECT_LE(s.ulps, 1) << "sin at " << s.at;
    EXPECT_LE(c.ulps, 1) << "cos at " << c.at;
}

TEST(FloatMath, FloatFormsOverTheRenderersRange) {
    // Every 1/4096 from -8 to 1024 covers the table's waves (-6..55), the hair (70..480),
    // the ribbed cloth (up to 490), the stripes (up to 890) and the tilt of the ellipses.
    int64_t worst_sin = 0, worst_cos = 0, worst_rounding = 0;
    for (int i = -8 * 4096; i <= 1024 * 4096; ++i) {
        const float x = static_cast<float>(i) / 4096.0f;
        worst_sin = std::max(worst_sin, ulps(math_sinf(x), std::sin(x)));
        worst_cos = std::max(worst_cos, ulps(math_cosf(x), std::cos(x)));
        // Against the double functions rounded once: the float forms are correctly rounded.
        worst_rounding = std::max(worst_rounding, ulps(math_sinf(x), static_cast<float>(std::sin(double{x}))));
    }
    EXPECT_LE(worst_sin, 1);
    EXPECT_LE(worst_cos, 1);
    EXPECT_EQ(worst_rounding, 0);
}

TEST(FloatMath, SpecialValues) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    for (double x : {inf, -inf, nan}) {
        EXPECT_TRUE(std::isnan(math_sin(x))) << x;
        EXPECT_TRUE(std::isnan(math_cos(x))) << x;
        EXPECT_TRUE(std::isnan(math_sinf(static_cast<float>(x)))) << x;
        EXPECT_TRUE(std::isnan(math_cosf(static_cast<float>(x)))) << x;
    }
    EXPECT_TRUE(std::signbit(math_sin(-0.0)));
    EXPECT_EQ(math_sin(0.0), 0.0);
    EXPECT_EQ(math_cos(-0.0), 1.0);
    EXPECT_EQ(math_sin(5e-324), 5e-324);
    EXPECT_EQ(math_sinf(-1e-30f), -1e-30f);
    EXPECT_EQ(math_cosf(1e-30f), 1.0f);

    EXPECT_TRUE(std::isnan(math_exp2(nan)));
    EXPECT_EQ(math_exp2(inf), inf);
    EXPECT_EQ(math_exp2(-inf), 0.0);
    EXPECT_EQ(math_exp2(1024.0), inf);
    EXPECT_EQ(math_exp2(1023.9999999), std::exp2(1023.9999999));
    EXPECT_EQ(math_exp2(-1075.0), 0.0);
    EXPECT_EQ(math_exp2(-1074.0), 5e-324);
    EXPECT_EQ(math_exp2(-1074.4), std::exp2(-1074.4));  // rounds into the subnormals
    EXPECT_EQ(math_exp2(-1030.3), std::exp2(-1030.3));
}

TEST(FloatMath, PowersOfTwo) {
    for (int n = -1074; n <= 1023; ++n) EXPECT_EQ(math_exp2(n), std::ldexp(1.0, n)) << n;
    Worst w;
    for (int i = 0; i <= 600000; ++i) {
        const double x = -4.0 + 6.0 * i / 600000;  // the semitone exponents
        w.see(ulps(math_exp2(x), std::exp2(x)), x);
    }
    std::mt19937_64 random(2);
    std::uniform_real_distribution<double> anywhere(-1070.0, 1023.0);
    for (int i = 0; i < 200000; ++i) {
        const double x = anywhere(random);
        w.see(ulps(math_exp2(x), std::exp2(x)), x);
    }
    EXPECT_LE(w.ulps, 1) << "at " << w.at;
}

TEST(FloatMath, SemitoneTableIsUnchanged) {
    fill_semitone_rates();
    struct Entry {
        int semitone, rate;
    };
    constexpr Entry entries[] = {{-48, 16}, {-36, 32}, {-24, 64}, {-12, 128}, {-1, 242},
                                 {0, 256},  {1, 271},  {7, 384},  {12, 512},  {24, 1024}};
    for (const Entry& e : entries) EXPECT_EQ(semitone_rate(e.semitone), e.rate) << e.semitone;
    // And every other entry as the C library's power function makes it.
    for (int n = semitone_low; n <= semitone_high; ++n)
        EXPECT_EQ(semitone_rate(n), static_cast<int>(std::trunc(std::pow(2.0, n / 12.0) * 256.0 + 0.5))) << n;
}

}  // namespace
