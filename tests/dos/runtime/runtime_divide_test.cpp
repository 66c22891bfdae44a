// The 64-bit division and bit-count helpers of the DOS runtime against the host's own
// 64-bit arithmetic, on the values where shift-and-subtract division goes wrong if it does.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/dos/runtime/rt_divide.hpp"

namespace {

// Checks the runtime's division and bit-count helpers by comparing them with the compiler's own
// operators and builtins. One shared list of operands, fixed edge cases followed by reproducible
// pseudo-random numbers, feeds all the tests, and the division tests pair each value with each
// other one. Operands for which the host's operation is undefined are skipped in the comparison,
// and the helpers' own results for them are checked separately where they define one.
std::vector<uint64_t> edge_values() {
    std::vector<uint64_t> v = {0,
                               1,
                               2,
                               3,
                               7,
                               10,
                               1000000000,
                               0x7FFFFFFF,
                               0x80000000,
                               0xFFFFFFFF,
                               0x100000000,
                               0x100000001,
                               0x123456789ABCDEF0,
                               0x7FFFFFFFFFFFFFFF,
                               0x8000000000000000,
                               0x8000000000000001,
                               0xFFFFFFFF00000000,
                               0xFFFFFFFFFFFFFFFE,
                               0xFFFFFFFFFFFFFFFF};
    uint64_t state = 12345;
    for (int i = 0; i < 40; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        v.push_back(state >> (i % 64));  // every magnitude
    }
    return v;
}

TEST(RuntimeDivide, UnsignedMatchesTheHost) {
    const std::vector<uint64_t> values = edge_values();
    for (uint64_t n : values)
        for (uint64_t d : values) {
            // Division by zero is undefined on the host, so there is nothing to compare with.
            if (d == 0) continue;
            const RtUDivMod64 r = rt_udivmod64(n, d);
            ASSERT_EQ(r.quotient, n / d) << n << " / " << d;
            ASSERT_EQ(r.remainder, n % d) << n << " % " << d;
        }
}

TEST(RuntimeDivide, SignedTruncatesTowardsZeroAsTheHost) {
    const std::vector<uint64_t> values = edge_values();
    for (uint64_t un : values)
        for (uint64_t ud : values) {
            // Negated in unsigned arithmetic, so that INT64_MIN stays itself.
            const auto n = static_cast<int64_t>(un), d = static_cast<int64_t>(ud);
            const auto minus_n = static_cast<int64_t>(0 - un), minus_d = static_cast<int64_t>(0 - ud);
            // Values with the top bit set are already negative as int64_t, so pairs with both
            // signs negative occur without a fourth combination.
            for (const auto& [a, b] : {std::pair{n, d}, std::pair{minus_n, d}, std::pair{n, minus_d}}) {
                // INT64_MIN / -1 overflows, which is undefined in C++; the helper's answer is
                // checked after the loops.
                if (b == 0 || (a == INT64_MIN && b == -1)) continue;
                const RtDivMod64 r = rt_divmod64(a, b);
                // Truncation means -7 / 2 is -3 with remainder -1, not -4 with remainder 1.
                ASSERT_EQ(r.quotient, a / b) << a << " / " << b;
                ASSERT_EQ(r.remainder, a % b) << a << " % " << b;
            }
        }
    // The one overflowing case wraps, as the processor's idiv would not (it traps).
    EXPECT_EQ(rt_divmod64(INT64_MIN, -1).quotient, INT64_MIN);
    EXPECT_EQ(rt_divmod64(INT64_MIN, -1).remainder, 0);
}

TEST(RuntimeDivide, BitCountsMatchTheBuiltins) {
    for (uint64_t v : edge_values()) {
        EXPECT_EQ(rt_popcount64(v), __builtin_popcountll(v)) << v;
        // The builtins are undefined for 0 when counting leading or trailing zeros, though not for
        // popcount. The helpers define it as 64, checked below.
        if (v == 0) continue;
        EXPECT_EQ(rt_count_leading_zeros64(v), __builtin_clzll(v)) << v;
        EXPECT_EQ(rt_count_trailing_zeros64(v), __builtin_ctzll(v)) << v;
    }
    EXPECT_EQ(rt_count_leading_zeros64(0), 64);
    EXPECT_EQ(rt_count_trailing_zeros64(0), 64);
}

}  // namespace
