// The 64-bit FNV-1a hash of a byte range: a short stand-in for a frame or a picture when a
// test keeps many of them to compare, or names one in a failure message.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint64_t fnv1a(const void* data, size_t n) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}
