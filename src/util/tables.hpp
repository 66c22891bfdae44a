// The two trigonometric tables of the fixed-point code, computed by the compiler.
//
// Angles are 1024ths of a full turn. sin_table[a & 1023] is the sine of angle a in 16.16;
// the table runs a quarter turn past the full turn so that sin_table[(a & 1023) + 256] is
// the cosine without a second mask. atan_table[i] is the angle whose tangent is i / 256.
#pragma once

#include <array>
#include <cstdint>

namespace tables_detail {

constexpr double pi = 3.14159265358979323846264338327950288;

// Taylor series; callers keep |x| <= pi / 4, where 24 terms are far below double precision.
constexpr double sin_series(double x) {
    double term = x, sum = x;
    for (int n = 1; n < 24; ++n) {
        term *= -x * x / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

constexpr double cos_series(double x) {
    double term = 1.0, sum = 1.0;
    for (int n = 1; n < 24; ++n) {
        term *= -x * x / ((2 * n - 1) * (2 * n));
        sum += term;
    }
    return sum;
}

// Euler's series, atan(x) = sum 2^2n (n!)^2 / (2n+1)! * x^(2n+1) / (1+x^2)^(n+1); for
// 0 <= x <= 1 each term is at most half the one before.
constexpr double atan_series(double x) {
    const double q = x * x / (1.0 + x * x);
    double term = x / (1.0 + x * x), sum = term;
    for (int n = 1; n < 80; ++n) {
        term *= q * (2.0 * n) / (2.0 * n + 1.0);
        sum += term;
    }
    return sum;
}

constexpr int32_t round_nearest(double v) {
    return v >= 0 ? static_cast<int32_t>(v + 0.5) : -static_cast<int32_t>(-v + 0.5);
}

// Sine of angle i (0..1023) in 1024ths of a turn, folded into the first quarter.
constexpr double sine_of_angle(int i) {
    const int quarter = i & 255;
    const int which = (i >> 8) & 3;
    const int in_quarter = (which & 1) ? 256 - quarter : quarter;  // 0..256, rising to the peak
    const double value =
        in_quarter <= 128 ? sin_series(pi * in_quarter / 512.0) : cos_series(pi * (256 - in_quarter) / 512.0);
    return which >= 2 ? -value : value;
}

constexpr std::array<int32_t, 1280> make_sin_table() {
    std::array<int32_t, 1280> table{};
    for (int i = 0; i < 1280; ++i) table[i] = round_nearest(65536.0 * sine_of_angle(i & 1023));
    return table;
}

constexpr std::array<uint8_t, 257> make_atan_table() {
    std::array<uint8_t, 257> table{};
    for (int i = 0; i <= 256; ++i)
        table[i] = static_cast<uint8_t>(round_nearest(atan_series(i / 256.0) * 1024.0 / (2.0 * pi)));
    return table;
}

}  // namespace tables_detail

// Entry i: 65536 x sin(2 pi i / 1024), rounded to nearest, for i = 0..1279.
inline constexpr std::array<int32_t, 1280> sin_table = tables_detail::make_sin_table();
// Entry i: atan(i / 256) in 1024ths of a turn, rounded to nearest, for i = 0..256 (0..128).
inline constexpr std::array<uint8_t, 257> atan_table = tables_detail::make_atan_table();

static_assert(sin_table[0] == 0 && sin_table[256] == 65536 && sin_table[512] == 0 && sin_table[768] == -65536 &&
              sin_table[1024] == 0 && sin_table[1279] == sin_table[255]);
static_assert(atan_table[0] == 0 && atan_table[256] == 128);
