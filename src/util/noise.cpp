// Value noise with a per-seed cache of the last lattice cell.
#include "util/noise.hpp"

#include "util/fixed.hpp"
#include "util/random.hpp"

namespace {

struct CellCache {
    bool valid = false;
    int32_t xi = 0;
    int32_t yi = 0;
    uint32_t seed = 0;
    int32_t c00 = 0, c10 = 0, c01 = 0, c11 = 0;
};

// Slot seed & 15: a slot is reused only for its own seed and cell, so it never needs a reset.
struct NoiseState {
    CellCache cells[16];
};
NoiseState noise;

int32_t corner(int32_t xi, int32_t yi, uint32_t seed) {
    return static_cast<int32_t>(hash3(static_cast<uint32_t>(xi), static_cast<uint32_t>(yi), seed) & 0x1FFFFu) - 0x10000;
}

}  // namespace

int32_t value_noise_2d(int32_t x, int32_t y, uint32_t seed) {
    const int32_t u = fx_smoothstep(x & 0xFFFF);
    const int32_t v = fx_smoothstep(y & 0xFFFF);
    const int32_t xi = x >> 16;
    const int32_t yi = y >> 16;
    CellCache& slot = noise.cells[seed & 15];
    if (!slot.valid || slot.xi != xi || slot.yi != yi || slot.seed != seed) {
        // xi and yi are 16-bit cell numbers, so xi + 1 cannot overflow.
        slot.c00 = corner(xi, yi, seed);
        slot.c10 = corner(xi + 1, yi, seed);
        slot.c01 = corner(xi, yi + 1, seed);
        slot.c11 = corner(xi + 1, yi + 1, seed);
        slot.xi = xi;
        slot.yi = yi;
        slot.seed = seed;
        slot.valid = true;
    }
    const int32_t a = slot.c00 + fx_mul(slot.c10 - slot.c00, u);
    const int32_t b = slot.c01 + fx_mul(slot.c11 - slot.c01, u);
    return a + fx_mul(b - a, v);
}

int32_t fractal_noise_2d(int32_t x, int32_t y, int octaves, uint32_t seed) {
    if (octaves < 1) octaves = 1;
    if (octaves > 8) octaves = 8;
    int32_t amplitude = fx_one;
    int32_t sum = 0;
    uint32_t ux = static_cast<uint32_t>(x);
    uint32_t uy = static_cast<uint32_t>(y);
    for (int i = 0; i < octaves; ++i) {
        sum += fx_mul(value_noise_2d(static_cast<int32_t>(ux), static_cast<int32_t>(uy), seed), amplitude);
        amplitude >>= 1;
        ux *= 2u;
        uy *= 2u;
        seed += 101u;
    }
    // The amplitudes add up to (2^octaves - 1) / 2^(octaves - 1).
    return ((1 << (octaves - 1)) * sum) / ((1 << octaves) - 1);
}
