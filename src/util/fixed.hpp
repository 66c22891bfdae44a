// Fixed-point arithmetic: 16.16 numbers (0x10000 = 1.0) that wrap like plain 32-bit
// integers, angles in 1024ths of a turn, and the integer helpers built on them. Nothing
// here touches floating point, so motion and noise are the same on every machine.
#pragma once

#include <cstdint>

constexpr int32_t fx_one = 0x10000;

// floor(a * b / 65536), wrapped to 32 bits, built from 16-bit halves (no 64-bit product).
int32_t fx_mul(int32_t a, int32_t b);
// Angle 0..1023 of the vector (x, y), from +x towards +y; (0, 0) gives 0.
int32_t fx_atan2(int32_t y, int32_t x);
// floor(sqrt(v)).
uint32_t isqrt(uint32_t v);
// 2^-x in 16.16 for a 16.16 x >= 0 (a negative x is taken as 0).
int32_t fx_exp2_neg(int32_t x);
// t^2 (3 - 2t) in 16.16.
int32_t fx_smoothstep(int32_t t);
