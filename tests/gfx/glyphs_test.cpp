// Glyph sets: the telling rows of the three bitmaps, slots after the builders, storing
// rules, the rules of the 16x16 face, and the exit when a set cannot be allocated.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gfx/glyphs.hpp"
#include "platform/display.hpp"
#include "support/allocation_failures.hpp"

namespace {

void build_all() {
    if (!font_8x8().glyphs) build_font_8x8();
    if (!font_8x16().glyphs) build_font_8x16();
    if (!font_16x16().glyphs) build_font_16x16();
}

// Row r of code's glyph in a built set: a byte, or the 16-bit word for the 16x16 set.
unsigned row_of(const Font& font, int code, int r) {
    const GlyphSet& set = *font.glyphs;
    const uint8_t* g = set.data + set.slot_of_code[code] * set.glyph_bytes;
    return set.kind == 2 ? (g[2 * r] << 8) | g[2 * r + 1] : g[r];
}

struct TellingRows {
    const Font* font;
    int code;
    std::vector<unsigned> rows;
};

TEST(Glyphs, TellingRows) {
    build_all();
    const TellingRows cases[] = {
        {&font_8x8(), 0x01, {0x7E, 0x81, 0xA5, 0x81, 0xBD, 0x99, 0x81, 0x7E}},
        {&font_8x8(), 0x41, {0x38, 0x6C, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0x00}},
        {&font_8x8(), 0x30, {0x38, 0x6C, 0xC6, 0xD6, 0xC6, 0x6C, 0x38, 0x00}},
        {&font_8x8(), 0xB7, {0x18, 0x0C, 0x38, 0x6C, 0xC6, 0xFE, 0xC6, 0x00}},
        {&font_8x16(),
         0x41,
         {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00}},
        {&font_8x16(),
         0x61,
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x78, 0x0C, 0x7C, 0xCC, 0xCC, 0xCC, 0x76, 0x00, 0x00, 0x00, 0x00}},
        {&font_8x16(),
         0x90,
         {0x0C, 0x18, 0x00, 0xFE, 0x66, 0x62, 0x68, 0x78, 0x68, 0x62, 0x66, 0xFE, 0x00, 0x00, 0x00, 0x00}},
        {&font_16x16(),
         0x01,
         {0x0000, 0x0000, 0x3FFC, 0x6006, 0xC003, 0xCC33, 0xC003, 0xC003, 0xCFF3, 0xC3C3, 0xC003, 0x6006, 0x3FFC,
          0x0000, 0x0000, 0x0000}},
        {&font_16x16(),
         0x48,
         {0x0000, 0x0000, 0x3C1E, 0x3C1E, 0x3C1E, 0x3C1E, 0x3C1E, 0x3FFE, 0x3C1E, 0x3C1E, 0x3C1E, 0x3C1E, 0x3C1E,
          0x0000, 0x0000, 0x0000}},
    };
    for (const TellingRows& c : cases) {
        for (size_t r = 0; r < c.rows.size(); ++r)
            EXPECT_EQ(row_of(*c.font, c.code, static_cast<int>(r)), c.rows[r]) << "code " << c.code << " row " << r;
    }
}

TEST(Glyphs, BuildersFillEverySlotInCodeOrder) {
    build_all();
    const struct {
        const Font* font;
        int kind;
        int bytes;
        int advance;
    } sets[] = {{&font_8x8(), 0, 8, 8}, {&font_8x16(), 1, 16, 8}, {&font_16x16(), 2, 32, 16}};
    for (const auto& s : sets) {
        const GlyphSet& set = *s.font->glyphs;
        EXPECT_EQ(s.font->kind, 1);
        EXPECT_EQ(s.font->advance, s.advance);
        EXPECT_EQ(set.kind, s.kind);
        EXPECT_EQ(set.glyph_bytes, s.bytes);
        EXPECT_EQ(set.used, 256);
        EXPECT_EQ(set.capacity, 256);
        for (int code = 0; code < 256; ++code) EXPECT_EQ(set.slot_of_code[code], code);
    }
}

TEST(Glyphs, BlankCodesExistWithoutInk) {
    build_all();
    for (const Font* font : {&font_8x8(), &font_8x16(), &font_16x16()}) {
        for (int code : {0x00, 0x20, 0xFF}) {
            ASSERT_GE(font->glyphs->slot_of_code[code], 0);
            for (int r = 0; r < 16 && r < font->glyphs->glyph_bytes; ++r) EXPECT_EQ(row_of(*font, code, r), 0u);
        }
        // Every visible character of the upper half has ink (nothing left undrawn).
        for (int code = 0x21; code < 0xFF; ++code) {
            unsigned ink = 0;
            const int rows = font->glyphs->kind == 0 ? 8 : 16;
            for (int r = 0; r < rows; ++r) ink |= row_of(*font, code, r);
            EXPECT_NE(ink, 0u) << "code " << code << " of set " << int(font->glyphs->kind);
        }
    }
}

TEST(Glyphs, InitAndStoring) {
    GlyphSet set;
    ASSERT_EQ(glyph_set_init(set, 1), 1);
    EXPECT_EQ(set.kind, 1);
    EXPECT_EQ(set.used, 0);
    EXPECT_EQ(set.capacity, 256);
    EXPECT_EQ(set.glyph_bytes, 16);
    for (int code = 0; code < 256; ++code) EXPECT_EQ(set.slot_of_code[code], -1);
    for (int i = 0; i < 256 * 16; ++i) ASSERT_EQ(set.data[i], 0);

    const uint8_t rows_a[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t rows_b[16] = {0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
    glyph_set_put16(set, 'z', rows_a);
    glyph_set_put16(set, 'a', rows_a);
    glyph_set_put16(set, 'z', rows_b);  // again: same slot, new bitmap
    EXPECT_EQ(set.used, 2);
    EXPECT_EQ(set.slot_of_code['z'], 0);
    EXPECT_EQ(set.slot_of_code['a'], 1);
    EXPECT_EQ(set.data[0], 0xFF);
    EXPECT_EQ(set.data[15], 0x80);
    EXPECT_EQ(set.data[16], 1);

    // A full set drops new codes; codes outside 0..255 are ignored.
    set.capacity = 2;
    glyph_set_put16(set, 'q', rows_a);
    glyph_set_put16(set, 256, rows_a);
    glyph_set_put16(set, -1, rows_a);
    EXPECT_EQ(set.used, 2);
    EXPECT_EQ(set.slot_of_code['q'], -1);
    set.capacity = 256;
    glyph_set_free(set);
    EXPECT_EQ(set.data, nullptr);
}

TEST(Glyphs, MismatchedRowsStayInsideTheGlyph) {
    // An 8-row glyph stored into a 16-row set clears the rows it does not give; a 16-row
    // glyph stored into an 8-row set keeps only its first 8 rows (the next slot is untouched).
    GlyphSet tall;
    ASSERT_EQ(glyph_set_init(tall, 1), 1);
    const uint8_t sixteen[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    const uint8_t eight[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    glyph_set_put16(tall, 'x', sixteen);
    glyph_set_put8(tall, 'x', eight);
    for (int r = 0; r < 16; ++r) EXPECT_EQ(tall.data[r], r < 8 ? 1 : 0);
    glyph_set_free(tall);

    GlyphSet small;
    ASSERT_EQ(glyph_set_init(small, 0), 1);
    glyph_set_put8(small, 'a', eight);
    glyph_set_put8(small, 'b', eight);
    glyph_set_put16(small, 'a', sixteen);
    for (int r = 0; r < 8; ++r) EXPECT_EQ(small.data[r], 9);
    for (int r = 8; r < 16; ++r) EXPECT_EQ(small.data[r], 1);
    const uint16_t wide[16] = {0xABCD};
    glyph_set_put_wide(small, 'b', wide);
    EXPECT_EQ(small.data[8], 0xAB);
    EXPECT_EQ(small.data[9], 0xCD);
    glyph_set_free(small);
}

// Rows 0..15 of a 16x16 glyph that hold ink.
std::vector<int> ink_rows(int code) {
    std::vector<int> rows;
    for (int r = 0; r < 16; ++r)
        if (row_of(font_16x16(), code, r)) rows.push_back(r);
    return rows;
}

TEST(Glyphs, BoldFaceLayout) {
    build_all();
    // Capitals and digits stand on rows 2..12 (Q's tail goes below).
    for (int code = 'A'; code <= 'Z'; ++code) {
        const std::vector<int> rows = ink_rows(code);
        EXPECT_EQ(rows.front(), 2) << char(code);
        EXPECT_EQ(rows.back(), code == 'Q' ? 13 : 12) << char(code);
    }
    for (int code = '0'; code <= '9'; ++code) {
        EXPECT_EQ(ink_rows(code).front(), 2) << char(code);
        EXPECT_EQ(ink_rows(code).back(), 12) << char(code);
    }
    // Vertical strokes four pixels wide: the left stem of these capitals.
    for (int code : {'B', 'D', 'E', 'F', 'H', 'K', 'L', 'N', 'P', 'R'})
        for (int r = 4; r <= 10; ++r) EXPECT_EQ(row_of(font_16x16(), code, r) & 0xFC00, 0x3C00u) << char(code) << r;
    // Descenders reach row 14; the other lower-case letters sit on row 12.
    for (int code = 'a'; code <= 'z'; ++code) {
        const bool descends = code == 'g' || code == 'j' || code == 'p' || code == 'q' || code == 'y';
        EXPECT_EQ(ink_rows(code).back(), descends ? 14 : 12) << char(code);
    }
    // Accented capitals: accent on rows 0..2, a free row, the letter on rows 4..12.
    for (int code : {0x8E, 0x8F, 0x90, 0x99, 0x9A, 0xA5, 0xB5, 0xB6, 0xB7, 0xC7, 0xD2, 0xD3, 0xD4,
                     0xD6, 0xD7, 0xD8, 0xDE, 0xE0, 0xE2, 0xE3, 0xE5, 0xE9, 0xEA, 0xEB, 0xED}) {
        const std::vector<int> rows = ink_rows(code);
        EXPECT_LE(rows.front(), 1) << code;
        EXPECT_EQ(row_of(font_16x16(), code, 3), 0u) << code;
        EXPECT_NE(row_of(font_16x16(), code, 4), 0u) << code;
        EXPECT_EQ(rows.back(), 12) << code;
    }
}

TEST(Glyphs, InitFailsCleanlyWithoutMemory) {
    GlyphSet set;
    nothrow_allocations_fail_after(0);
    EXPECT_EQ(glyph_set_init(set, 2), 0);
    allocations_work();
    EXPECT_EQ(set.capacity, 0);
    EXPECT_EQ(set.data, nullptr);
    const uint16_t rows[16] = {0xFFFF};
    glyph_set_put_wide(set, 'A', rows);  // nothing to store into, nothing written
    EXPECT_EQ(set.used, 0);
}

void announce_cleanup() { std::fputs("cleanup ran\n", stderr); }

TEST(GlyphsDeathTest, BuilderWithoutMemoryEndsTheProgram) {
    // The child runs afresh (threadsafe style), so nothing else of this process is in it.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Without the set itself, and with the set but without room for its bitmaps.
    for (int succeed : {0, 1}) {
        EXPECT_EXIT(
            {
                set_fatal_cleanup(announce_cleanup);
                nothrow_allocations_fail_after(succeed);
                build_font_16x16();
            },
            ::testing::ExitedWithCode(1), "cleanup ran")
            << succeed;
    }
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
