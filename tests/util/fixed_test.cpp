// Fixed-point helpers and the trigonometric tables, checked against independent
// reference computations (64-bit products, long double trigonometry) where one exists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "util/fixed.hpp"
#include "util/random.hpp"
#include "util/tables.hpp"

namespace {

// Nearest integer of a long double, also reporting how far the value lies from a tie.
long long nearest(long double v, long double* tie_distance) {
    // The distance is 0.5 less the rounding error: 2.3 rounds to 2 and lies 0.2 from a tie. Close
    // to zero, the last bits of v would decide which way it rounds, so callers refuse such values.
    const long double r = std::round(v);
    *tie_distance = std::fabs(std::fabs(v - r) - 0.5L);
    return static_cast<long long>(r);
}

// 1024 entries make a full turn and 256 more repeat the first quarter, so sin_table[i + 256] is
// the cosine for any i from 0 to 1023 without wrapping. Entry 128, an eighth of a turn, is
// 46340.95 rounded to 46341.
TEST(Tables, SineEntriesAreTheRoundedSine) {
    const long double pi = 3.141592653589793238462643383279502884L;
    for (int i = 0; i < 1280; ++i) {
        long double tie;
        const long long want = nearest(65536.0L * std::sin(2.0L * pi * i / 1024.0L), &tie);
        ASSERT_GT(tie, 1e-6L) << "entry " << i << " too close to a tie to check";
        EXPECT_EQ(sin_table[i], want) << "entry " << i;
    }
    EXPECT_EQ(sin_table[256], 65536);
    EXPECT_EQ(sin_table[768], -65536);
}

// Covers slopes 0 to 1 with both ends included, hence 257 entries. Angles are in 1024ths of a
// turn: slope 256 / 256 is 45 degrees, entry 128.
TEST(Tables, ArctangentEntriesAreTheRoundedAngle) {
    const long double pi = 3.141592653589793238462643383279502884L;
    for (int i = 0; i <= 256; ++i) {
        long double tie;
        const long long want = nearest(std::atan(i / 256.0L) * 1024.0L / (2.0L * pi), &tie);
        ASSERT_GT(tie, 1e-6L) << "entry " << i;
        EXPECT_EQ(atan_table[i], want) << "entry " << i;
    }
}

TEST(FixedMul, Cases) {
    struct Case {
        int32_t a, b, want;
    };
    const Case cases[] = {
        {0x18000, 0x18000, 0x24000},  // 1.5 * 1.5
        {-0x10000, 0x8000, -0x8000},  // signs
        {0x8000, -0x10000, -0x8000},
        {-0x18000, -0x18000, 0x24000},
        {-1, 1, -1},  // floored, not truncated
        {1, -1, -1},
        {1, 1, 0},
        {-1, -1, 0},
        {0x7FFFFFFF, 0x10000, 0x7FFFFFFF},
        {INT32_MIN, 0x10000, INT32_MIN},
        {0x10000, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(fx_mul(c.a, c.b), c.want) << c.a << " * " << c.b;
}

TEST(FixedMul, AgreesWithA64BitFlooredProductWrappedTo32Bits) {
    Rng rng;
    rng_seed(rng, 77);
    for (int i = 0; i < 100000; ++i) {
        // Mix full-range values with small ones so both halves and both signs are exercised.
        int32_t a = static_cast<int32_t>(rng_next(rng));
        int32_t b = static_cast<int32_t>(rng_next(rng));
        // The two low bits of i give four mixes: both operands full, either one small, or both
        // small. The shifts leave a 20 bits and b 18, sign included.
        if (i & 1) a >>= 12;
        if (i & 2) b >>= 14;
        const int64_t product = static_cast<int64_t>(a) * b;
        // The shift floors, then the unsigned casts keep the low 32 bits, which is what fx_mul
        // must return when the result does not fit: 0x40000000 * 0x40000 is 2^48, shifted 2^32,
        // wrapped 0.
        const int32_t want = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(product >> 16)));
        ASSERT_EQ(fx_mul(a, b), want) << a << " * " << b;
        // Swapped operands must agree, even where only one of them is small or negative.
        ASSERT_EQ(fx_mul(b, a), want);
    }
}

// Arguments come as y, then x. Angles run from 0 to 1023 with 256 to a quarter turn, so (-1, 1)
// gives 896 and not -128; the null vector gives 0.
TEST(FixedAtan2, Quadrants) {
    struct Case {
        int32_t y, x, want;
    };
    const Case cases[] = {
        {0, 1, 0},
        {1, 0, 256},
        {0, -1, 512},
        {-1, 0, 768},
        {1, 1, 128},
        {1, -1, 384},
        {-1, -1, 640},
        {-1, 1, 896},
        {0, 0, 0},
        {INT32_MIN, 0, 768},  // the magnitude of INT32_MIN still fits
        {0, INT32_MIN, 512},
        {INT32_MIN, INT32_MIN, 640},
        {0x7FFFFFFF, 0x7FFFFFFF, 128},  // dividend beyond 2^24
    };
    for (const Case& c : cases) EXPECT_EQ(fx_atan2(c.y, c.x), c.want) << "(" << c.y << ", " << c.x << ")";
}

TEST(FixedAtan2, WithinOneStepOfTheTrueAngle) {
    const double turn = 2.0 * 3.14159265358979323846;
    Rng rng;
    rng_seed(rng, 5);
    for (int i = 0; i < 20000; ++i) {
        // Small vectors and very large ones (the 64-bit dividend path).
        const int shift = (i & 1) ? 20 : 1;
        const int32_t x = static_cast<int32_t>(rng_next(rng)) >> shift;
        const int32_t y = static_cast<int32_t>(rng_next(rng)) >> shift;
        // The origin has no angle to compare with; the case table above fixes its result.
        if (x == 0 && y == 0) continue;
        // std::atan2 gives -512 to 512 in these units; adding a turn and taking the remainder
        // brings it to the range of fx_atan2.
        const double exact =
            std::fmod(std::atan2(static_cast<double>(y), static_cast<double>(x)) * 1024.0 / turn + 1024.0, 1024.0);
        const int32_t got = fx_atan2(y, x);
        ASSERT_GE(got, 0);
        ASSERT_LE(got, 1023);
        double diff = std::fabs(got - exact);
        // Measures the short way round: 1023 against 0.2 differs by 1022.8, which is really 1.2.
        if (diff > 512) diff = 1024 - diff;
        ASSERT_LE(diff, 1.5) << "(" << y << ", " << x << ") gave " << got << " for " << exact;
    }
}

TEST(Isqrt, Cases) {
    struct Case {
        uint32_t v, want;
    };
    const Case cases[] = {
        {0, 0},
        {1, 1},
        {2, 1},
        {3, 1},
        {4, 2},
        {15, 3},
        {16, 4},
        {17, 4},
        {65535u * 65535u - 1, 65534},
        {65535u * 65535u, 65535},
        {4294967295u, 65535},
        {1u << 30, 1u << 15},
        {(1u << 30) - 1, (1u << 15) - 1},
    };
    for (const Case& c : cases) EXPECT_EQ(isqrt(c.v), c.want) << c.v;
}

TEST(Isqrt, FloorOfTheRootAroundEverySquare) {
    // Every root below 300 is tried, then one in 97 to keep the run short.
    for (uint64_t r = 1; r <= 65535; r += (r < 300 ? 1 : 97)) {
        for (int64_t d = -1; d <= 1; ++d) {
            // With r = 1 and d = -1 the sum wraps in 64 bits and comes back to 0, the smallest
            // input tried.
            const uint32_t v = static_cast<uint32_t>(r * r + d);
            // Held in 64 bits so that squaring got + 1 cannot wrap: 65536 squared is already 2^32.
            const uint64_t got = isqrt(v);
            ASSERT_LE(got * got, v) << v;
            ASSERT_GT((got + 1) * (got + 1), v) << v;
        }
    }
}

TEST(FixedExp2Neg, WholePowersAreExactAndTheRangeEnds) {
    // From k = 17 on the expected value is already 0, as 65536 >> 16 is 1.
    for (int k = 0; k < 30; ++k) EXPECT_EQ(fx_exp2_neg(k << 16), 65536 >> k) << k;
    EXPECT_EQ(fx_exp2_neg(30 << 16), 0);
    EXPECT_EQ(fx_exp2_neg(0x7FFFFFFF), 0);
    EXPECT_EQ(fx_exp2_neg(-5), 65536);  // below the domain: taken as 0, no undefined shift
}

TEST(FixedExp2Neg, CloseToTheTruePowerAndNeverRising) {
    int32_t previous = fx_exp2_neg(0);
    for (int32_t x = 1; x < (4 << 16); x += 37) {
        const int32_t got = fx_exp2_neg(x);
        EXPECT_NEAR(got, 65536.0 * std::exp2(-x / 65536.0), 330.0) << x;  // the quadratic is off by up to 0.005
        // Compares neighbouring samples, so a step up where one whole power hands over to the next
        // fails even within the tolerance.
        EXPECT_LE(got, previous) << x;
        previous = got;
    }
}

TEST(FixedSmoothstep, EndsMiddleAndShape) {
    EXPECT_EQ(fx_smoothstep(0), 0);
    EXPECT_EQ(fx_smoothstep(0x8000), 0x8000);
    EXPECT_EQ(fx_smoothstep(0x10000), 0x10000);
    // 257 * 255 is 65535, so the samples run from 0 to just below one. The tolerance is 4 parts in
    // 65536; for scale, s = 0.25 gives 0.15625, or 10240.
    for (int32_t t = 0; t <= 0x10000; t += 257) {
        const double s = t / 65536.0;
        EXPECT_NEAR(fx_smoothstep(t), 65536.0 * s * s * (3 - 2 * s), 4.0) << t;
    }
}

}  // namespace
