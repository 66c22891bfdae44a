// Easing curves and interval progress.
#include "util/easing.hpp"

#include "util/fixed.hpp"
#include "util/tables.hpp"

namespace {

int32_t sine_of(int32_t angle) { return sin_table[angle & 1023]; }
int32_t cosine_of(int32_t angle) { return sin_table[(angle & 1023) + 256]; }

int32_t cube(int32_t v) { return fx_mul(fx_mul(v, v), v); }

// 7.5625 s^2 + base, the parabola of one bounce.
int32_t bounce(int32_t s, int32_t base) { return fx_mul(0x79000, fx_mul(s, s)) + base; }

int32_t out_bounce(int32_t t) {
    // Break points 1/2.75, 2/2.75 and 2.5/2.75 in 16.16.
    if (t <= 23830) return fx_mul(0x79000, fx_mul(t, t));
    if (t < 47662) return bounce(t - 35746, 0xC000);
    if (t > 59577) return bounce(t - 62557, 0xFC00);
    return bounce(t - 53620, 61440);
}

int32_t out_elastic(int32_t t) {
    const int32_t s = 10 * t;
    // (s - 0.75) * 1024 / 3 in 1024ths of a turn is (10t - 0.75) * 2 pi / 3 in radians.
    const int32_t angle = ((s - 0xC000) * 1024 / 3) >> 16;
    return fx_mul(fx_exp2_neg(s), sine_of(angle)) + fx_one;
}

}  // namespace

int32_t ease(int curve, int32_t t) {
    if (t <= 0) return 0;
    if (t >= fx_one) return fx_one;
    const int32_t u = fx_one - t;
    switch (curve) {
    case ease_in_quad: return fx_mul(t, t);
    case ease_out_quad: return fx_one - fx_mul(u, u);
    case ease_in_out_cubic:
        if (t < 0x8000) return cube(t) * 4;
        return fx_one - cube(2 * u) / 2;
    case ease_in_cubic: return cube(t);
    case ease_out_cubic: return fx_one - cube(u);
    case ease_in_out_sine: return (fx_one - cosine_of((t << 9) >> 16)) / 2;
    case ease_out_back: {
        // Overshoot 1.70158: 1 + 2.70158 s^3 + 1.70158 s^2 with s = t - 1.
        const int32_t s = t - fx_one;
        const int32_t s2 = fx_mul(s, s);
        const int32_t s3 = fx_mul(s2, s);
        return fx_one + fx_mul(111514, s2) + fx_mul(177049, s3);
    }
    case ease_out_bounce: return out_bounce(t);
    case ease_out_elastic: return out_elastic(t);
    default: return t;
    }
}

int32_t fx_progress(uint32_t now, uint32_t start, uint32_t duration) {
    if (now < start) return 0;
    const uint32_t elapsed = now - start;
    // Compared as an elapsed span so that start + duration cannot wrap past the tick range.
    if (duration == 0 || elapsed >= duration) return fx_one;
    if (elapsed < 65536) return static_cast<int32_t>((elapsed << 16) / duration);
    return static_cast<int32_t>((static_cast<uint64_t>(elapsed) << 16) / duration);
}
