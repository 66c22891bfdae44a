// Glyph sets built from the constant bitmaps of glyphs_*_data.cpp.
#include "gfx/glyphs.hpp"

#include <cstring>
#include <new>

#include "gfx/glyphs_data.hpp"
#include "platform/display.hpp"

namespace {

// Turns the constant bitmap tables into three glyph sets on the heap and hands out the Font
// records that point to them. Each build_font_* function fills a fresh set and only then swaps it
// in with install, releasing the one before. The Font records are static, so references to them
// stay valid across a rebuild, while the glyphs pointer inside changes.
struct GlyphState {
    Font font_8x8{1, nullptr, 8};
    Font font_8x16{1, nullptr, 8};
    Font font_16x16{1, nullptr, 16};
};
GlyphState glyphs;

// One slot for each possible code, so a set cannot fill up before every code has its bitmap.
constexpr int set_capacity = 256;
// Bytes per glyph by kind: 8 rows of one byte, 16 rows of one byte, 16 rows of two bytes.
constexpr int bytes_of_kind[3] = {8, 16, 32};

// The slot a code's bitmap goes to, taking a new one on first use; null when the code is
// out of range or the set is full.
uint8_t* slot_for(GlyphSet& set, int code) {
    if (code < 0 || code > 255 || !set.data) return nullptr;
    // Slots follow the order of first use, not the code: if 65 is stored first, it gets slot 0.
    int slot = set.slot_of_code[code];
    if (slot < 0) {
        if (set.used >= set.capacity) return nullptr;
        slot = set.used++;
        set.slot_of_code[code] = slot;
    }
    return set.data + slot * set.glyph_bytes;
}

void put_bytes(GlyphSet& set, int code, const uint8_t* bytes, int count) {
    uint8_t* dst = slot_for(set, code);
    if (!dst) return;
    const int n = count < set.glyph_bytes ? count : set.glyph_bytes;
    std::memcpy(dst, bytes, static_cast<size_t>(n));
    // Clears what a short bitmap leaves over, so no rows of an overwritten glyph remain: 8 rows
    // put into an 8x16 set are followed by 8 zero bytes.
    std::memset(dst + n, 0, static_cast<size_t>(set.glyph_bytes - n));
}

GlyphSet* new_set(int kind) {
    GlyphSet* set = new (std::nothrow) GlyphSet;
    if (!set || !glyph_set_init(*set, kind)) {
        delete set;
        fatal_exit(1);
    }
    return set;
}

void install(Font& font, GlyphSet* set) {
    if (font.glyphs) {
        // GlyphSet has no destructor, so its data must go before the record itself.
        glyph_set_free(*font.glyphs);
        delete font.glyphs;
    }
    font.glyphs = set;
}

}  // namespace

int glyph_set_init(GlyphSet& set, int kind) {
    // An unknown kind becomes 8x8, which also keeps the table index below in range.
    if (kind < 0 || kind > 2) kind = 0;
    set.kind = static_cast<uint8_t>(kind);
    set.used = 0;
    set.glyph_bytes = bytes_of_kind[kind];
    for (int& slot : set.slot_of_code) slot = -1;
    // Data the set already holds is not released here; call glyph_set_free before initialising a
    // set again.
    set.data = new (std::nothrow) uint8_t[set_capacity * set.glyph_bytes]();
    set.capacity = set.data ? set_capacity : 0;
    return set.data ? 1 : 0;
}

void glyph_set_free(GlyphSet& set) {
    delete[] set.data;
    set.data = nullptr;
    set.capacity = 0;
    set.used = 0;
    // With no slots and null data, later stores are dropped and a second free does nothing.
    for (int& slot : set.slot_of_code) slot = -1;
}

void glyph_set_put8(GlyphSet& set, int code, const uint8_t (&rows)[8]) { put_bytes(set, code, rows, 8); }

void glyph_set_put16(GlyphSet& set, int code, const uint8_t (&rows)[16]) { put_bytes(set, code, rows, 16); }

void glyph_set_put_wide(GlyphSet& set, int code, const uint16_t (&rows)[16]) {
    uint8_t bytes[32];
    for (int r = 0; r < 16; ++r) {
        // Splitting by shifts gives the same byte order on any machine: 0x8001 is stored as 0x80,
        // 0x01.
        bytes[2 * r] = static_cast<uint8_t>(rows[r] >> 8);
        bytes[2 * r + 1] = static_cast<uint8_t>(rows[r] & 0xFF);
    }
    put_bytes(set, code, bytes, 32);
}

void build_font_8x8() {
    GlyphSet* set = new_set(0);
    for (int code = 0; code < 256; ++code) glyph_set_put8(*set, code, glyph_rows_8x8[code]);
    install(glyphs.font_8x8, set);
}

void build_font_8x16() {
    GlyphSet* set = new_set(1);
    for (int code = 0; code < 256; ++code) glyph_set_put16(*set, code, glyph_rows_8x16[code]);
    install(glyphs.font_8x16, set);
}

void build_font_16x16() {
    GlyphSet* set = new_set(2);
    for (int code = 0; code < 256; ++code) glyph_set_put_wide(*set, code, glyph_rows_16x16[code]);
    install(glyphs.font_16x16, set);
}

const Font& font_8x8() { return glyphs.font_8x8; }
const Font& font_8x16() { return glyphs.font_8x16; }
const Font& font_16x16() { return glyphs.font_16x16; }
