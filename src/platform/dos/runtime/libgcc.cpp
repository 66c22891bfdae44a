// The compiler's own helper functions that i386 code calls for what the processor has no
// instruction for. They are normally in libgcc.a, whose Debian 32-bit build contains
// endbr32, an instruction DOSBox does not know, so the DOS build never links it.
#include <cstdint>

#include "platform/dos/runtime/rt_divide.hpp"

extern "C" {

// uint64_t / uint64_t
uint64_t __udivdi3(uint64_t n, uint64_t d) { return rt_udivmod64(n, d).quotient; }
// uint64_t % uint64_t
uint64_t __umoddi3(uint64_t n, uint64_t d) { return rt_udivmod64(n, d).remainder; }
// int64_t / int64_t
int64_t __divdi3(int64_t n, int64_t d) { return rt_divmod64(n, d).quotient; }
// int64_t % int64_t
int64_t __moddi3(int64_t n, int64_t d) { return rt_divmod64(n, d).remainder; }
// a / and a % of the same uint64_t operands, merged into one call
uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t* remainder) {
    const RtUDivMod64 r = rt_udivmod64(n, d);
    if (remainder) *remainder = r.remainder;
    return r.quotient;
}
// the same for int64_t
int64_t __divmoddi4(int64_t n, int64_t d, int64_t* remainder) {
    const RtDivMod64 r = rt_divmod64(n, d);
    if (remainder) *remainder = r.remainder;
    return r.quotient;
}

// __builtin_ctzll, std::countr_zero on 64 bits (the result for 0 is undefined for the compiler)
int __ctzdi2(uint64_t x) { return rt_count_trailing_zeros64(x); }
// __builtin_clzll, std::countl_zero, std::bit_width on 64 bits
int __clzdi2(uint64_t x) { return rt_count_leading_zeros64(x); }
// __builtin_popcount and std::popcount: the 486 has no popcnt
int __popcountsi2(uint32_t x) { return rt_popcount64(x); }
int __popcountdi2(uint64_t x) { return rt_popcount64(x); }

// Conversions to uint64_t from floating point values at or above 2^63, which the x87's
// signed fistp cannot store. Written with signed conversions only, which are inline
// instructions; an unsigned one here would call itself.
uint64_t __fixunsxfdi(long double x) {
    constexpr long double two63 = 9223372036854775808.0L;
    if (!(x >= 0)) return 0;
    if (x < two63) return static_cast<uint64_t>(static_cast<int64_t>(x));
    return static_cast<uint64_t>(static_cast<int64_t>(x - two63)) + (uint64_t{1} << 63);
}
// double to uint64_t
uint64_t __fixunsdfdi(double x) { return __fixunsxfdi(x); }
// float to uint64_t
uint64_t __fixunssfdi(float x) { return __fixunsxfdi(x); }

}  // extern "C"
