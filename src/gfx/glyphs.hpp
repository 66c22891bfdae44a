// Glyph sets: the bitmaps of the three fonts (8x8, 8x16, 16x16), built in memory once from
// constant data, and the Font records through which text reaches them.
//
// A set has 256 slots; slot_of_code maps a code page 850 code to its slot (-1: no glyph).
// Rows are stored top first: one byte per row for 8-pixel glyphs (bit 7 leftmost), two bytes
// (high byte first, bit 15 of the word leftmost) for 16-pixel glyphs. A set bit is ink.
#pragma once

#include <cstdint>

struct GlyphSet {
    uint8_t kind = 0;  // 0: 8x8, 1: 8x16, 2: 16x16
    int used = 0;
    int capacity = 0;
    int glyph_bytes = 0;
    int slot_of_code[256] = {};
    uint8_t* data = nullptr;  // capacity * glyph_bytes bytes
};

struct Font {
    uint8_t kind;      // 1: a glyph set
    GlyphSet* glyphs;  // null until the set is built
    int advance;       // fixed advance: 8, 8 or 16
};

// The three glyph sets; a set's glyphs stay null until its build_font_* has run.
const Font& font_8x8();
const Font& font_8x16();
const Font& font_16x16();

// Capacity 256, nothing used, every code without a slot, data zero-filled. Returns 1, or 0
// when the data cannot be allocated (capacity and data are then 0 and null).
int glyph_set_init(GlyphSet& set, int kind);
// Releases the data of a set made by glyph_set_init.
void glyph_set_free(GlyphSet& set);

// Storing gives a new code the next free slot (dropped when the set is full) and overwrites
// the bitmap of a code stored before. Rows beyond the set's glyph size are not stored.
void glyph_set_put8(GlyphSet& set, int code, const uint8_t (&rows)[8]);
void glyph_set_put16(GlyphSet& set, int code, const uint8_t (&rows)[16]);
void glyph_set_put_wide(GlyphSet& set, int code, const uint16_t (&rows)[16]);

// Each builds its set from the constant tables, codes 0..255 in order, and makes its Font
// refer to it (a set built before is released). Without memory the program cannot show any
// text: it goes back to text mode and ends with exit code 1, without the run report.
void build_font_8x8();
void build_font_8x16();
void build_font_16x16();
