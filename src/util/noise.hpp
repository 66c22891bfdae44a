// Smooth 2-D value noise on the integer lattice, single and multi-octave, in 16.16.
// Corner values come from hash3, so the noise is a pure function of (x, y, seed); a small
// cache only spares re-hashing the same cell while a row of pixels is scanned.
#pragma once

#include <cstdint>

// x and y in 16.16; returns -0x10000..0xFFFF at lattice points and stays within -1..+1
// between them.
int32_t value_noise_2d(int32_t x, int32_t y, uint32_t seed);
// Sum of 1..8 octaves (octaves clamped to that range), each at twice the frequency and
// half the amplitude of the one before and seed + 101, normalised back to -1..+1.
int32_t fractal_noise_2d(int32_t x, int32_t y, int octaves, uint32_t seed);
