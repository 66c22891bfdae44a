// Fixed-point arithmetic.
#include "util/fixed.hpp"

#include "util/tables.hpp"

int32_t fx_mul(int32_t a, int32_t b) {
    // a = ah * 65536 + al with ah the arithmetic upper half and al the unsigned lower one;
    // the cross terms keep their sign through ah and bh. Unsigned arithmetic gives the wrap.
    const uint32_t ah = static_cast<uint32_t>(a >> 16);
    const uint32_t bh = static_cast<uint32_t>(b >> 16);
    const uint32_t al = static_cast<uint32_t>(a) & 0xFFFFu;
    const uint32_t bl = static_cast<uint32_t>(b) & 0xFFFFu;
    return static_cast<int32_t>(static_cast<uint32_t>(b) * ah + bh * al + ((al * bl) >> 16));
}

namespace {

uint32_t magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }

// n * 256 / d for n < 2^32, d > 0; 64-bit only when n * 256 would not fit.
uint32_t ratio256(uint32_t n, uint32_t d) {
    if (n < (1u << 24)) return (n << 8) / d;
    return static_cast<uint32_t>((static_cast<uint64_t>(n) << 8) / d);
}

}  // namespace

int32_t fx_atan2(int32_t y, int32_t x) {
    if (x == 0 && y == 0) return 0;
    const uint32_t ax = magnitude(x);
    const uint32_t ay = magnitude(y);
    int32_t a;
    if (ay > ax)
        a = 256 - atan_table[ratio256(ax, ay)];
    else
        a = atan_table[ratio256(ay, ax)];
    if (x < 0) a = 512 - a;
    if (y < 0) a = 1024 - a;
    return a & 1023;
}

uint32_t isqrt(uint32_t v) {
    uint32_t b = 1u << 30;
    while (b > v) b >>= 2;
    uint32_t r = 0;
    while (b != 0) {
        if (v >= r + b) {
            v -= r + b;
            r = (r >> 1) + b;
        } else {
            r >>= 1;
        }
        b >>= 2;
    }
    return r;
}

int32_t fx_exp2_neg(int32_t x) {
    if (x < 0) x = 0;  // a negative shift count would be undefined; 2^-0 is the nearest sound answer
    const int32_t k = x >> 16;
    if (k >= 30) return 0;
    const int32_t f = x & 0xFFFF;
    // 1 - 0.6565 f + 0.1565 f^2: exactly 0.5 at f = 1, so the pieces join at every integer.
    return (65536 - fx_mul(43024, f) + fx_mul(fx_mul(10256, f), f)) >> k;
}

int32_t fx_smoothstep(int32_t t) {
    const int32_t slope = static_cast<int32_t>(0x30000u - 2u * static_cast<uint32_t>(t));
    return fx_mul(fx_mul(t, t), slope);
}
