// UTF-8 decoding and the conversion to code page 850 into eight rotating buffers.
#include "text/cp850.hpp"

namespace {

constexpr int buffer_count = 8;
constexpr int buffer_size = 512;
constexpr uint32_t replacement = 0xFFFD;

// The rotating result buffers and the one the next conversion writes.
struct Cp850State {
    char buffers[buffer_count][buffer_size] = {};
    int next_buffer = 0;
};
Cp850State cp850;

// Latin-1 code point U+00A0 + i -> its code page 850 code. U+00A0 (no-break space) is
// shown as a plain space rather than as 0xFF, the blank that code page 850 gives it.
constexpr uint8_t latin1_to_cp850[96] = {
    0x20, 0xAD, 0xBD, 0x9C, 0xCF, 0xBE, 0xDD, 0xF5,  // U+00A0..U+00A7
    0xF9, 0xB8, 0xA6, 0xAE, 0xAA, 0xF0, 0xA9, 0xEE,  // U+00A8..U+00AF
    0xF8, 0xF1, 0xFD, 0xFC, 0xEF, 0xE6, 0xF4, 0xFA,  // U+00B0..U+00B7
    0xF7, 0xFB, 0xA7, 0xAF, 0xAC, 0xAB, 0xF3, 0xA8,  // U+00B8..U+00BF
    0xB7, 0xB5, 0xB6, 0xC7, 0x8E, 0x8F, 0x92, 0x80,  // U+00C0..U+00C7
    0xD4, 0x90, 0xD2, 0xD3, 0xDE, 0xD6, 0xD7, 0xD8,  // U+00C8..U+00CF
    0xD1, 0xA5, 0xE3, 0xE0, 0xE2, 0xE5, 0x99, 0x9E,  // U+00D0..U+00D7
    0x9D, 0xEB, 0xE9, 0xEA, 0x9A, 0xED, 0xE8, 0xE1,  // U+00D8..U+00DF
    0x85, 0xA0, 0x83, 0xC6, 0x84, 0x86, 0x91, 0x87,  // U+00E0..U+00E7
    0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,  // U+00E8..U+00EF
    0xD0, 0xA4, 0x95, 0xA2, 0x93, 0xE4, 0x94, 0xF6,  // U+00F0..U+00F7
    0x9B, 0x97, 0xA3, 0x96, 0x81, 0xEC, 0xE7, 0x98,  // U+00F8..U+00FF
};

// The replacement of a code point outside ASCII and Latin-1; "?" when there is none.
const char* substitute(uint32_t cp) {
    switch (cp) {
    case 0x2009:  // thin space
    case 0x202F:  // narrow no-break space
        return " ";
    case 0x0152: return "OE";
    case 0x0153: return "oe";
    case 0x02BC:  // modifier letter apostrophe
    case 0x2018:
    case 0x2019: return "'";
    case 0x2013:
    case 0x2014:
    case 0x2212:  // minus sign
        return "-";
    case 0x201C:
    case 0x201D: return "\"";
    case 0x2026: return "...";
    case 0x20AC: return "EUR";
    default: return "?";
    }
}

}  // namespace

uint32_t utf8_decode(const char*& cursor) {
    const auto lead = static_cast<uint8_t>(*cursor++);
    if (lead < 0x80) return lead;
    int follow;
    uint32_t cp;
    if ((lead & 0xE0) == 0xC0) {
        follow = 1;
        cp = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        follow = 2;
        cp = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        follow = 3;
        cp = lead & 0x07u;
    } else {
        return replacement;
    }
    for (int i = 0; i < follow; ++i) {
        const auto next = static_cast<uint8_t>(*cursor);
        if ((next & 0xC0) != 0x80) return replacement;
        cp = (cp << 6) | (next & 0x3Fu);
        ++cursor;
    }
    return cp;
}

const char* utf8_to_cp850(const char* text) {
    char* out = cp850.buffers[cp850.next_buffer];
    cp850.next_buffer = (cp850.next_buffer + 1) % buffer_count;
    int n = 0;
    const char* p = text;
    while (*p && n < buffer_size - 1) {
        const uint32_t cp = utf8_decode(p);
        if (cp == 0x0D) continue;
        if (cp != 0 && cp < 0x80) {  // an overlong NUL would end the text early: "?"
            out[n++] = static_cast<char>(cp);
        } else if (cp >= 0xA0 && cp <= 0xFF) {
            out[n++] = static_cast<char>(latin1_to_cp850[cp - 0xA0]);
        } else {
            for (const char* s = substitute(cp); *s && n < buffer_size - 1; ++s) out[n++] = *s;
        }
    }
    out[n] = '\0';
    return out;
}
