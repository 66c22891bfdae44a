// Reproducible randomness: the xoshiro128** generator with its seeding and ranged draws,
// one program-wide generator, and integer hashes for per-item choices (which pixel gets
// grain, which glyph flickers) that must not depend on the order of drawing.
#pragma once

#include <cstdint>

// xoshiro128** state. Embed one wherever a reproducible stream is needed.
struct Rng {
    uint32_t s0 = 0;
    uint32_t s1 = 0;
    uint32_t s2 = 0;
    uint32_t s3 = 0;
};

// Fills the state from a 32-bit seed (golden-ratio steps through the MurmurHash3 finaliser).
void rng_seed(Rng& rng, uint32_t seed);
// One xoshiro128** step.
uint32_t rng_next(Rng& rng);
// Uniform in [0, n) by a multiply, not a division; n = 0 gives 0 and draws nothing.
uint32_t rng_below(Rng& rng, uint32_t n);
// Uniform in [lo, hi], both included; hi <= lo gives lo and draws nothing.
int32_t rng_range(Rng& rng, int32_t lo, int32_t hi);
// The next value of the program-wide generator (fixed starting state, never reseeded).
uint32_t random_next();

// lowbias32.
uint32_t hash32(uint32_t x);
// A hash of three integers (coordinates and a seed, typically); negative values are
// taken modulo 2^32.
uint32_t hash3(uint32_t x, uint32_t y, uint32_t z);
