// The generator, its ranged draws and the hashes.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "util/random.hpp"

namespace {

// Pins the generator to exact numbers and then checks the rules of its ranged draws. The draws
// move the state in the Rng they are given, so several tests seed two generators alike and step
// them together, or compare a saved copy of the state. The random_next test has no Rng of its own
// and needs to make the first draws of its process. The hash tests keep no state and rely on
// undoing the hash.
bool same_state(const Rng& a, const Rng& b) { return a.s0 == b.s0 && a.s1 == b.s1 && a.s2 == b.s2 && a.s3 == b.s3; }

TEST(RngSeed, KnownStates) {
    struct Case {
        uint32_t seed, s0, s1, s2, s3;
    };
    const Case cases[] = {
        {0, 0x92CA2F0Eu, 0x3CD6E3F3u, 0x1B147DCCu, 0x4C081DBFu},
        {1, 0x96A0F96Bu, 0x12BC8390u, 0x971E9964u, 0x79ADC7E7u},
    };
    for (const Case& c : cases) {
        Rng rng;
        rng_seed(rng, c.seed);
        EXPECT_EQ(rng.s0, c.s0) << c.seed;
        EXPECT_EQ(rng.s1, c.s1) << c.seed;
        EXPECT_EQ(rng.s2, c.s2) << c.seed;
        EXPECT_EQ(rng.s3, c.s3) << c.seed;
    }
}

TEST(RngSeed, OverwritesTheWholeState) {
    // The two start from different states, so equality afterwards shows that no word of the old
    // state leaks into the seeded one.
    Rng a, b{1, 2, 3, 4};
    rng_seed(a, 12345);
    rng_seed(b, 12345);
    EXPECT_TRUE(same_state(a, b));
}

TEST(RngNext, ReferenceSequenceOfXoshiro128StarStar) {
    Rng rng{1, 2, 3, 4};
    const uint32_t want[] = {11520u,      0u,          5927040u,    70819200u,   2031721883u,
                             1637235492u, 1287239034u, 3734860849u, 3729100597u, 4258142804u};
    // The first value can be worked by hand: s1 is 2, times 5 is 10, rotated left by 7 is 1280,
    // times 9 is 11520. That step leaves s1 at 0, hence the second value.
    for (uint32_t w : want) EXPECT_EQ(rng_next(rng), w);
}

TEST(RngDraws, EmptyRangesDrawNothing) {
    Rng rng;
    rng_seed(rng, 9);
    const Rng before = rng;
    EXPECT_EQ(rng_below(rng, 0), 0u);
    EXPECT_EQ(rng_range(rng, 5, 5), 5);
    EXPECT_EQ(rng_range(rng, 5, 4), 5);
    EXPECT_EQ(rng_range(rng, 7, -3), 7);  // signed comparison
    EXPECT_TRUE(same_state(rng, before));
}

TEST(RngDraws, BelowTakesTheHighWordOfTheProduct) {
    Rng a, b;
    rng_seed(a, 3);
    rng_seed(b, 3);
    for (int i = 0; i < 1000; ++i) {
        // The draw times 2^31, shifted down by 32, is the draw shifted right by 1.
        ASSERT_EQ(rng_below(a, 0x80000000u), rng_next(b) >> 1);
        ASSERT_EQ(rng_below(a, 1), 0u);
        // A bound of 1 can only give 0 but still uses up a draw, so b must take one too or the
        // pair falls out of step.
        rng_next(b);
    }
}

TEST(RngDraws, RangesStayInsideAndReachBothEnds) {
    struct Case {
        int32_t lo, hi;
    };
    const Case cases[] = {{0, 9}, {-3, 3}, {-100, -90}, {INT32_MAX - 2, INT32_MAX}, {INT32_MIN, INT32_MIN + 1}};
    Rng rng;
    rng_seed(rng, 42);
    for (const Case& c : cases) {
        std::set<int32_t> seen;
        for (int i = 0; i < 2000; ++i) {
            const int32_t v = rng_range(rng, c.lo, c.hi);
            ASSERT_GE(v, c.lo);
            ASSERT_LE(v, c.hi);
            seen.insert(v);
        }
        // Both ends are inclusive: -3..3 must yield 3 + 3 + 1 = 7 distinct values.
        EXPECT_EQ(static_cast<int64_t>(seen.size()), static_cast<int64_t>(c.hi) - c.lo + 1) << c.lo << ".." << c.hi;
    }
}

TEST(RngDraws, FullRangeStillDraws) {
    // hi - lo + 1 wraps to 0 here; the draw must still move the state and cover both signs.
    Rng rng;
    rng_seed(rng, 1);
    bool negative = false, positive = false;
    for (int i = 0; i < 64; ++i) {
        const int32_t v = rng_range(rng, INT32_MIN, INT32_MAX);
        negative |= v < 0;
        positive |= v > 0;
    }
    EXPECT_TRUE(negative && positive);
}

// The program-wide generator is not seeded from anything: every run of the program draws
// these numbers first (the typing ticks and other per-run choices come out alike).
TEST(RandomNext, EveryRunDrawsTheSameFirstNumbers) {
    const uint32_t first[] = {406208287u, 2511593296u, 1386870817u, 1194332284u,
                              541996273u, 3626983071u, 3218891726u, 1367221236u};
    for (const uint32_t want : first) EXPECT_EQ(random_next(), want);
}

// The published inverse of lowbias32; a round trip shows every constant and shift is right.
uint32_t unhash32(uint32_t x) {
    x ^= x >> 16;
    x *= 0x43021123u;
    // Undoes x ^= x >> 15. One shift by 15 leaves a stray x >> 30, which the second term cancels;
    // the next would be a shift by 45, past the word.
    x ^= x >> 15 ^ x >> 30;
    x *= 0x1D69E2A5u;
    x ^= x >> 16;
    return x;
}

TEST(Hash32, IsTheInvertibleLowbias32) {
    // Zero maps to itself, so it is kept out of the list below, which demands a changed value.
    EXPECT_EQ(hash32(0), 0u);
    for (uint32_t x : {1u, 2u, 0x80000000u, 0xFFFFFFFFu, 0x12345678u, 0xDEADBEEFu}) {
        EXPECT_NE(hash32(x), x);
        EXPECT_EQ(unhash32(hash32(x)), x) << x;
    }
    for (uint32_t x = 0; x < 1u << 20; x += 13) ASSERT_EQ(unhash32(hash32(x)), x);
}

TEST(Hash3, DependsOnEveryArgumentAndItsPlace) {
    const uint32_t base = hash3(3, 4, 5);
    EXPECT_NE(hash3(4, 3, 5), base);
    EXPECT_NE(hash3(3, 5, 4), base);
    EXPECT_NE(hash3(3, 4, 6), base);
    EXPECT_EQ(hash3(static_cast<uint32_t>(-1), 0, 0), hash3(0xFFFFFFFFu, 0, 0));
    EXPECT_EQ(hash3(0, 0, 0), 0u);  // lowbias32 keeps 0, and 0 * anything is 0
}

}  // namespace
