// Shift-and-subtract division, with the cases a 32-bit divide can do on its own taken first.
//
// Nothing here may use a 64-bit / or %: on i386 the compiler turns those into calls to the
// very functions this file implements.
#include "platform/dos/runtime/rt_divide.hpp"

namespace {

int leading_zeros32(uint32_t x) {
    int n = 0;
    if (x == 0) return 32;
    while ((x & 0x80000000u) == 0) {
        x <<= 1;
        ++n;
    }
    return n;
}

int trailing_zeros32(uint32_t x) {
    int n = 0;
    if (x == 0) return 32;
    while ((x & 1u) == 0) {
        x >>= 1;
        ++n;
    }
    return n;
}

uint64_t magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

}  // namespace

int rt_count_leading_zeros64(uint64_t x) {
    const uint32_t high = static_cast<uint32_t>(x >> 32);
    return high != 0 ? leading_zeros32(high) : 32 + leading_zeros32(static_cast<uint32_t>(x));
}

int rt_count_trailing_zeros64(uint64_t x) {
    const uint32_t low = static_cast<uint32_t>(x);
    return low != 0 ? trailing_zeros32(low) : 32 + trailing_zeros32(static_cast<uint32_t>(x >> 32));
}

int rt_popcount64(uint64_t x) {
    int n = 0;
    const uint32_t halves[2] = {static_cast<uint32_t>(x), static_cast<uint32_t>(x >> 32)};
    for (uint32_t half : halves) {
        half = half - ((half >> 1) & 0x55555555u);
        half = (half & 0x33333333u) + ((half >> 2) & 0x33333333u);
        half = (half + (half >> 4)) & 0x0F0F0F0Fu;
        n += static_cast<int>((half * 0x01010101u) >> 24);
    }
    return n;
}

RtUDivMod64 rt_udivmod64(uint64_t n, uint64_t d) {
    if (d == 0) return {~uint64_t{0}, n};
    if (n < d) return {0, n};
    if ((n >> 32) == 0) {  // then d fits too: one 32-bit divide
        const uint32_t n32 = static_cast<uint32_t>(n), d32 = static_cast<uint32_t>(d);
        return {n32 / d32, n32 % d32};
    }
    // Line d up under n's top bit, then one subtract per bit of the quotient.
    const int shift = rt_count_leading_zeros64(d) - rt_count_leading_zeros64(n);
    uint64_t divisor = d << shift, quotient = 0, remainder = n;
    for (int i = 0; i <= shift; ++i) {
        quotient <<= 1;
        if (remainder >= divisor) {
            remainder -= divisor;
            quotient |= 1;
        }
        divisor >>= 1;
    }
    return {quotient, remainder};
}

RtDivMod64 rt_divmod64(int64_t n, int64_t d) {
    const RtUDivMod64 u = rt_udivmod64(magnitude(n), magnitude(d));
    const bool negative_quotient = (n < 0) != (d < 0);
    const uint64_t q = negative_quotient ? 0 - u.quotient : u.quotient;
    const uint64_t r = n < 0 ? 0 - u.remainder : u.remainder;
    return {static_cast<int64_t>(q), static_cast<int64_t>(r)};
}
