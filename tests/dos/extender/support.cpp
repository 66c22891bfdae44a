// The two routines the compiler may call on its own in freestanding code.
#include <cstdint>

extern "C" void* memset(void* d, int c, uint32_t n) {
    auto* p = static_cast<volatile uint8_t*>(d);
    for (uint32_t i = 0; i < n; ++i) p[i] = uint8_t(c);
    return d;
}

extern "C" void* memcpy(void* d, const void* s, uint32_t n) {
    auto* p = static_cast<volatile uint8_t*>(d);
    const auto* q = static_cast<const uint8_t*>(s);
    for (uint32_t i = 0; i < n; ++i) p[i] = q[i];
    return d;
}
