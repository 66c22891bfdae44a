// 64-bit division on a 32-bit processor without a C library: the cores behind libgcc's
// __udivdi3 family (libgcc.cpp), kept under their own names so that a host test can check
// them against the host's own 64-bit arithmetic.
#pragma once

#include <cstdint>

struct RtUDivMod64 {
    uint64_t quotient;
    uint64_t remainder;
};
struct RtDivMod64 {
    int64_t quotient;
    int64_t remainder;
};

// Division by zero gives quotient all ones and remainder n (there is no trap to raise);
// the compiler's code never asks for it, as C leaves it undefined.
RtUDivMod64 rt_udivmod64(uint64_t n, uint64_t d);
// Truncating towards zero, remainder with the sign of n, as C's / and %. INT64_MIN / -1 wraps.
RtDivMod64 rt_divmod64(int64_t n, int64_t d);

// Bit counts that i486 has no single instruction for on 64 bits. Zero input: 64.
int rt_count_leading_zeros64(uint64_t x);
int rt_count_trailing_zeros64(uint64_t x);
int rt_popcount64(uint64_t x);
