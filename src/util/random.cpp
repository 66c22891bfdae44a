// Random numbers and integer hashes.
#include "util/random.hpp"

namespace {

// Offers sequential generators, whose results depend on the order of calls, and stateless hashes,
// whose results depend on their arguments alone. Ranged draws all go through rng_next, and
// random_next advances the one state shared here.
Rng program_rng{0x7B1DCDAFu, 0xC2E4A1B3u, 0x3F5C9D21u, 0x91A6E07Du};

// k must be 1 to 31; 0 would shift by 32, which is undefined.
constexpr uint32_t rotl(uint32_t v, int k) { return (v << k) | (v >> (32 - k)); }

// Advances the caller's counter, so successive calls give different words.
uint32_t seed_word(uint32_t& counter) {
    counter += 0x9E3779B9u;
    uint32_t z = counter;
    z ^= z >> 16;
    z *= 0x85EBCA6Bu;
    z ^= z >> 13;
    z *= 0xC2B2AE35u;
    z ^= z >> 16;
    return z;
}

}  // namespace

void rng_seed(Rng& rng, uint32_t seed) {
    uint32_t counter = seed;
    rng.s0 = seed_word(counter);
    rng.s1 = seed_word(counter);
    rng.s2 = seed_word(counter);
    rng.s3 = seed_word(counter);
    // The all-zero state is the one state xoshiro never leaves.
    if ((rng.s0 | rng.s1 | rng.s2 | rng.s3) == 0) rng.s0 = 1;
}

uint32_t rng_next(Rng& rng) {
    // Both result and t need s1 as it was before the mixing below.
    const uint32_t result = rotl(rng.s1 * 5u, 7) * 9u;
    const uint32_t t = rng.s1 << 9;
    rng.s2 ^= rng.s0;
    rng.s3 ^= rng.s1;
    rng.s1 ^= rng.s2;
    rng.s0 ^= rng.s3;
    rng.s2 ^= t;
    rng.s3 = rotl(rng.s3, 11);
    return result;
}

uint32_t rng_below(Rng& rng, uint32_t n) {
    if (n == 0) return 0;
    // Keeps the product's high half: a draw of 0x80000000 with n = 10 gives 5.
    return static_cast<uint32_t>((static_cast<uint64_t>(rng_next(rng)) * n) >> 32);
}

int32_t rng_range(Rng& rng, int32_t lo, int32_t hi) {
    if (hi <= lo) return lo;
    const uint32_t span = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo) + 1u;
    // span wraps to 0 only for the full 32-bit range, where every value is allowed.
    const uint32_t offset = span == 0 ? rng_next(rng) : rng_below(rng, span);
    // Unsigned addition wraps back into range: lo -3 with offset 5 gives 2.
    return static_cast<int32_t>(static_cast<uint32_t>(lo) + offset);
}

uint32_t random_next() { return rng_next(program_rng); }

uint32_t hash32(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// y and z are hashed before x joins, so swapping coordinates generally changes the result.
uint32_t hash3(uint32_t x, uint32_t y, uint32_t z) { return hash32((x * 0x9E3779B1u) ^ hash32(y + z * 0x85EBCA77u)); }
