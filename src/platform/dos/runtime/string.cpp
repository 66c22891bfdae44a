// <string.h> for the DOS build. The copies and fills are plain loops, a 32-bit word at a
// time once the destination is aligned: DOSBox's dynamic core stops its emulated clock in
// loops of back-to-back `rep movs`, and on a 486 a word loop is as fast anyway. This file
// is compiled with -fno-tree-loop-distribute-patterns, or GCC would turn these loops back
// into calls to themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Word access to bytes of any type and alignment (x86 allows unaligned loads).
using Word = uint32_t __attribute__((may_alias, aligned(1)));
using AlignedWord = uint32_t __attribute__((may_alias));

bool aligned4(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 3) == 0; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// <cstring> declares these four as const and non-const C++ overloads bound to the C names;
// the definitions take other names and the same assembler names.
extern "C" {
void* string_memchr(const void* data, int value, size_t n) __asm__("memchr");
char* string_strchr(const char* s, int c) __asm__("strchr");
char* string_strrchr(const char* s, int c) __asm__("strrchr");
char* string_strstr(const char* haystack, const char* needle) __asm__("strstr");
}

extern "C" {

void* memcpy(void* destination, const void* source, size_t n) {
    auto* d = static_cast<uint8_t*>(destination);
    const auto* s = static_cast<const uint8_t*>(source);
    if (n >= 8) {
        while (!aligned4(d)) {
            *d++ = *s++;
            --n;
        }
        for (; n >= 16; n -= 16, d += 16, s += 16) {
            const uint32_t a = reinterpret_cast<const Word*>(s)[0], b = reinterpret_cast<const Word*>(s)[1];
            const uint32_t c = reinterpret_cast<const Word*>(s)[2], e = reinterpret_cast<const Word*>(s)[3];
            reinterpret_cast<AlignedWord*>(d)[0] = a;
            reinterpret_cast<AlignedWord*>(d)[1] = b;
            reinterpret_cast<AlignedWord*>(d)[2] = c;
            reinterpret_cast<AlignedWord*>(d)[3] = e;
        }
        for (; n >= 4; n -= 4, d += 4, s += 4) *reinterpret_cast<AlignedWord*>(d) = *reinterpret_cast<const Word*>(s);
    }
    while (n--) *d++ = *s++;
    return destination;
}

void* memmove(void* destination, const void* source, size_t n) {
    auto* d = static_cast<uint8_t*>(destination);
    const auto* s = static_cast<const uint8_t*>(source);
    // Forward is safe unless the destination starts inside the source.
    if (d <= s || d >= s + n) return memcpy(destination, source, n);
    d += n;
    s += n;
    if (n >= 8) {
        while (!aligned4(d)) {
            *--d = *--s;
            --n;
        }
        // Each word is read before the lower one is written, so an overlap of less than a word
        // is still right.
        for (; n >= 4; n -= 4) {
            d -= 4;
            s -= 4;
            *reinterpret_cast<AlignedWord*>(d) = *reinterpret_cast<const Word*>(s);
        }
    }
    while (n--) *--d = *--s;
    return destination;
}

void* memset(void* destination, int value, size_t n) {
    auto* d = static_cast<uint8_t*>(destination);
    const uint8_t byte = static_cast<uint8_t>(value);
    if (n >= 8) {
        while (!aligned4(d)) {
            *d++ = byte;
            --n;
        }
        const uint32_t word = byte * 0x01010101u;
        for (; n >= 16; n -= 16, d += 16) {
            reinterpret_cast<AlignedWord*>(d)[0] = word;
            reinterpret_cast<AlignedWord*>(d)[1] = word;
            reinterpret_cast<AlignedWord*>(d)[2] = word;
            reinterpret_cast<AlignedWord*>(d)[3] = word;
        }
        for (; n >= 4; n -= 4, d += 4) *reinterpret_cast<AlignedWord*>(d) = word;
    }
    while (n--) *d++ = byte;
    return destination;
}

int memcmp(const void* a, const void* b, size_t n) {
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    for (; n >= 4 && *reinterpret_cast<const Word*>(x) == *reinterpret_cast<const Word*>(y); n -= 4) x += 4, y += 4;
    for (; n > 0; --n, ++x, ++y)
        if (*x != *y) return *x < *y ? -1 : 1;
    return 0;
}

void* string_memchr(const void* data, int value, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (; n > 0; --n, ++p)
        if (*p == static_cast<uint8_t>(value)) return const_cast<uint8_t*>(p);
    return nullptr;
}

size_t strlen(const char* s) {
    const char* p = s;
    while (*p) ++p;
    return static_cast<size_t>(p - s);
}

size_t strnlen(const char* s, size_t limit) {
    size_t n = 0;
    while (n < limit && s[n]) ++n;
    return n;
}

int strcmp(const char* a, const char* b) {
    for (; *a && *a == *b; ++a, ++b) {}
    return static_cast<uint8_t>(*a) - static_cast<uint8_t>(*b);
}

int strncmp(const char* a, const char* b, size_t n) {
    for (; n > 0; --n, ++a, ++b)
        if (*a != *b || !*a) return static_cast<uint8_t>(*a) - static_cast<uint8_t>(*b);
    return 0;
}

int strcasecmp(const char* a, const char* b) {
    for (; *a && lower(*a) == lower(*b); ++a, ++b) {}
    return static_cast<uint8_t>(lower(*a)) - static_cast<uint8_t>(lower(*b));
}

int strncasecmp(const char* a, const char* b, size_t n) {
    for (; n > 0; --n, ++a, ++b)
        if (lower(*a) != lower(*b) || !*a) return static_cast<uint8_t>(lower(*a)) - static_cast<uint8_t>(lower(*b));
    return 0;
}

char* strcpy(char* destination, const char* source) {
    char* d = destination;
    while ((*d++ = *source++)) {}
    return destination;
}

char* strncpy(char* destination, const char* source, size_t n) {
    size_t i = 0;
    for (; i < n && source[i]; ++i) destination[i] = source[i];
    for (; i < n; ++i) destination[i] = '\0';
    return destination;
}

char* string_strchr(const char* s, int c) {
    for (;; ++s) {
        if (*s == static_cast<char>(c)) return const_cast<char*>(s);
        if (!*s) return nullptr;
    }
}

char* string_strrchr(const char* s, int c) {
    const char* found = nullptr;
    for (;; ++s) {
        if (*s == static_cast<char>(c)) found = s;
        if (!*s) return const_cast<char*>(found);
    }
}

char* string_strstr(const char* haystack, const char* needle) {
    const size_t n = strlen(needle);
    for (; *haystack; ++haystack)
        if (strncmp(haystack, needle, n) == 0) return const_cast<char*>(haystack);
    return n == 0 ? const_cast<char*>(haystack) : nullptr;
}

char* strdup(const char* s) {
    const size_t n = strlen(s) + 1;
    auto* copy = static_cast<char*>(malloc(n));
    return copy ? static_cast<char*>(memcpy(copy, s, n)) : nullptr;
}

}  // extern "C"
