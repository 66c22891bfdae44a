// Font contexts: ink widths measured against the bitmaps, advances and widths, and glyphs
// drawn into the frame compared pixel by pixel with their bitmaps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/glyphs_data.hpp"
#include "text/cp850.hpp"
#include "text_fixture.hpp"

namespace {

// Ink of the constant bitmaps, independently of the glyph sets.
bool bitmap_ink(int kind, int code, int x, int y) {
    switch (kind) {
    case 0: return glyph_rows_8x8[code][y] & (0x80 >> x);
    case 1: return glyph_rows_8x16[code][y] & (0x80 >> x);
    default: return glyph_rows_16x16[code][y] & (0x8000 >> x);
    }
}

TEST(FontContext, CellsAndSpaces) {
    const SceneFonts& f = scene_fonts();
    const struct {
        const FontContext* fc;
        int w, h, space;
    } cases[] = {{&f.small, 8, 8, 3}, {&f.medium, 8, 16, 3}, {&f.large, 16, 16, 6}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.fc->cell_width, c.w);
        EXPECT_EQ(c.fc->cell_height, c.h);
        EXPECT_EQ(c.fc->space_width, c.space);
        EXPECT_EQ(c.fc->scale, 256);
        EXPECT_EQ(c.fc->proportional, 1);
    }
}

TEST(FontContext, InkWidthsFollowTheBitmaps) {
    const SceneFonts& f = scene_fonts();
    const FontContext* contexts[] = {&f.small, &f.medium, &f.large};
    for (int kind = 0; kind < 3; ++kind) {
        const FontContext& fc = *contexts[kind];
        for (int code = 0; code < 256; ++code) {
            int first = -1, last = -1;
            for (int x = 0; x < fc.cell_width; ++x)
                for (int y = 0; y < fc.cell_height; ++y)
                    if (bitmap_ink(kind, code, x, y)) {
                        if (first < 0) first = x;
                        last = x;
                    }
            EXPECT_EQ(fc.left[code], first < 0 ? 0 : first) << kind << " " << code;
            EXPECT_EQ(fc.width[code], first < 0 ? 0 : last - first + 1) << kind << " " << code;
            for (int y = 0; y < fc.cell_height; ++y)
                for (int x = 0; x < fc.cell_width; ++x)
                    ASSERT_EQ(glyph_pixel(fc, code, x, y), bitmap_ink(kind, code, x, y) ? 15 : -1);
        }
    }
}

TEST(FontContext, GlyphPixelOutsideTheCellOrWithoutGlyph) {
    const FontContext& fc = scene_fonts().medium;
    const int full = 0xDB;  // full block: ink everywhere in the cell
    EXPECT_EQ(glyph_pixel(fc, full, 0, 0), 15);
    EXPECT_EQ(glyph_pixel(fc, full, 7, 15), 15);
    for (auto [x, y] : {std::pair{-1, 0}, {8, 0}, {0, -1}, {0, 16}}) EXPECT_EQ(glyph_pixel(fc, full, x, y), -1);
    EXPECT_EQ(glyph_pixel(fc, 256, 0, 0), -1);

    Font unbuilt{1, nullptr, 8};
    FontContext none;
    font_context_init(none, unbuilt, 1);
    EXPECT_EQ(glyph_pixel(none, full, 0, 0), -1);
    EXPECT_EQ(none.width[full], 0);
}

TEST(FontContext, Widths) {
    const FontContext& fc = scene_fonts().medium;
    EXPECT_EQ(text_width(fc, "il"), fc.width['i'] + 1 + fc.width['l']);
    EXPECT_EQ(text_width(fc, ""), 0);
    EXPECT_EQ(text_width(fc, "\nil"), 0);
    EXPECT_EQ(text_width(fc, "il\nmore"), text_width(fc, "il"));
    EXPECT_EQ(text_width(fc, "a b"), fc.width['a'] + 1 + 3 + 1 + fc.width['b']);
    EXPECT_EQ(line_height(fc), 16);
    EXPECT_EQ(line_height(scene_fonts().small), 11);

    FontContext big = fc;
    big.scale = 512;
    big.spacing = 4;
    EXPECT_EQ(glyph_advance(big, 'A'), 2 * fc.width['A'] + 4);
    EXPECT_EQ(glyph_advance(big, ' '), 6 + 4);
    EXPECT_EQ(line_height(big), 32);
}

class DrawGlyph : public DrawingTest {};

// Checks that the glyph's ink, its column e at screen column x, row 0 at screen row y,
// is what the frame shows in the cell's rectangle, and nothing is drawn outside it.
void expect_glyph_at(const FontContext& fc, int kind, int code, int x, int y, uint8_t colour) {
    const int x0 = x - fc.left[code];
    int expected = 0;
    for (int r = 0; r < fc.cell_height; ++r) {
        for (int c = 0; c < fc.cell_width; ++c) {
            const int sx = x0 + c, sy = y + r;
            if (sx < 0 || sx >= screen_width || sy < 0 || sy >= screen_height) continue;
            const bool ink = bitmap_ink(kind, code, c, r);
            expected += ink;
            ASSERT_EQ(back_buffer()[sy * screen_width + sx], ink ? colour : background)
                << "column " << c << " row " << r;
        }
    }
    int drawn = 0;
    for (int i = 0; i < screen_bytes; ++i) drawn += back_buffer()[i] != background;
    EXPECT_EQ(drawn, expected);
}

TEST_F(DrawGlyph, NaturalSizeMatchesTheBitmaps) {
    const SceneFonts& f = scene_fonts();
    const struct {
        const FontContext* fc;
        int kind;
        int code;
    } cases[] = {{&f.small, 0, 'g'}, {&f.medium, 1, 0x90}, {&f.large, 2, '8'}, {&f.large, 2, 0x01}};
    for (const auto& c : cases) {
        std::memset(back_buffer(), background, screen_bytes);
        draw_glyph(*c.fc, 100, 50, c.code, 42, 256, nullptr);
        expect_glyph_at(*c.fc, c.kind, c.code, 100, 50, 42);
    }
}

TEST_F(DrawGlyph, ClippedAtTheEdges) {
    const SceneFonts& f = scene_fonts();
    const struct {
        const FontContext* fc;
        int kind;
        int x, y;
    } cases[] = {
        {&f.medium, 1, -3, 40},    // loses its first three ink columns
        {&f.medium, 1, 316, 40},   // right edge: nothing wraps onto the next row
        {&f.medium, 1, 100, 195},  // a 16-row cell at row 195 keeps five rows
        {&f.medium, 1, 100, -9},  {&f.large, 2, -3, 60}, {&f.large, 2, 310, 190}, {&f.small, 0, 318, 199},
    };
    for (const auto& c : cases) {
        std::memset(back_buffer(), background, screen_bytes);
        draw_glyph(*c.fc, c.x, c.y, 'W', 9, 256, nullptr);
        expect_glyph_at(*c.fc, c.kind, 'W', c.x, c.y, 9);
    }
    // The first three ink columns of W are gone: screen column 0 shows ink column 3.
    std::memset(back_buffer(), background, screen_bytes);
    draw_glyph(f.medium, -3, 40, 'W', 9, 256, nullptr);
    const int e = f.medium.left['W'];
    for (int r = 0; r < 16; ++r) EXPECT_EQ(at(0, 40 + r) == 9, bitmap_ink(1, 'W', e + 3, r)) << r;
    // At row 195 the rows 5..15 of the cell are not drawn (nor wrapped to the top).
    std::memset(back_buffer(), background, screen_bytes);
    draw_glyph(f.medium, 100, 195, 0xDB, 9, 256, nullptr);
    EXPECT_EQ(drawn_pixels(), 8 * 5);
}

TEST_F(DrawGlyph, ColourRules) {
    const FontContext& fc = scene_fonts().medium;
    draw_glyph(fc, 10, 10, 0xDB, -1, 256, nullptr);  // negative: the glyph's own colour 15
    EXPECT_EQ(at(10, 10), 15);
    draw_glyph(fc, 30, 10, 0xDB, 0x1FF, 256, nullptr);  // low 8 bits
    EXPECT_EQ(at(30, 10), 0xFF);

    // The blend table turns (old pixel, colour) into the written value.
    static uint8_t blend[256 * 256];
    for (int colour = 0; colour < 256; ++colour)
        for (int old = 0; old < 256; ++old) blend[old + colour * 256] = static_cast<uint8_t>(old + colour);
    back_buffer()[10 * screen_width + 50] = 100;
    draw_glyph(fc, 50, 10, 0xDB, 20, 256, blend);
    EXPECT_EQ(at(50, 10), 120);
    EXPECT_EQ(at(51, 10), background + 20);
    draw_glyph(fc, -2, 30, 0xDB, 20, 512, blend);  // the scaled path blends too
    EXPECT_EQ(at(0, 30), background + 20);
}

TEST_F(DrawGlyph, ScaledNearestNeighbour) {
    const SceneFonts& f = scene_fonts();
    FontContext twice = f.medium;
    twice.scale = 512;
    draw_glyph(twice, 100, 20, 0xDB, 5, 256, nullptr);
    EXPECT_EQ(drawn_pixels(), 16 * 32);
    EXPECT_EQ(at(100, 20), 5);
    EXPECT_EQ(at(115, 51), 5);

    // Each drawn pixel shows the glyph pixel at half its offset.
    std::memset(back_buffer(), background, screen_bytes);
    draw_glyph(twice, 100, 20, 'A', 5, 256, nullptr);
    const int x0 = 100 - f.medium.left['A'] * 2;
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 16; ++j)
            ASSERT_EQ(at(x0 + j, 20 + i) == 5, bitmap_ink(1, 'A', j / 2, i / 2)) << j << " " << i;

    // The countdown's digits: 16x16 at five times, 80 pixels high, clipped at the bottom.
    FontContext countdown = f.large;
    countdown.scale = 1280;
    std::memset(back_buffer(), background, screen_bytes);
    draw_glyph(countdown, 120, 60, 0xDB, 10, 256, nullptr);
    EXPECT_EQ(drawn_pixels(), 80 * 80);
    std::memset(back_buffer(), background, screen_bytes);
    draw_glyph(countdown, 280, 150, 0xDB, 10, 256, nullptr);
    EXPECT_EQ(drawn_pixels(), 40 * 50);

    std::memset(back_buffer(), background, screen_bytes);
    draw_glyph(f.medium, 100, 20, 'A', 5, 0, nullptr);  // m <= 0
    draw_glyph(f.medium, 100, 20, 'A', 5, -256, nullptr);
    EXPECT_EQ(drawn_pixels(), 0);
}

class DrawText : public DrawingTest {};

TEST_F(DrawText, LineStopsAtLineFeedAndSpacesOnlyAdvance) {
    const FontContext& fc = scene_fonts().medium;
    draw_text(fc, 20, 30, "A B\nC", 3);
    // Same picture as the two glyphs drawn one by one.
    std::vector<uint8_t> text(back_buffer(), back_buffer() + screen_bytes);
    std::memset(back_buffer(), background, screen_bytes);
    draw_glyph(fc, 20, 30, 'A', 3, 256, nullptr);
    draw_glyph(fc, 20 + glyph_advance(fc, 'A') + glyph_advance(fc, ' '), 30, 'B', 3, 256, nullptr);
    EXPECT_EQ(text, std::vector<uint8_t>(back_buffer(), back_buffer() + screen_bytes));
}

TEST_F(DrawText, CentredTruncatesTowardZero) {
    const FontContext& fc = scene_fonts().medium;
    for (const char* text : {"PALIMOREVANS", "il", "Qui \x82taient-ils ?"}) {
        std::memset(back_buffer(), background, screen_bytes);
        draw_text_centered(fc, 50, text, 3);
        int leftmost = screen_width;
        for (int y = 50; y < 66; ++y)
            for (int x = 0; x < screen_width; ++x)
                if (at(x, y) == 3 && x < leftmost) leftmost = x;
        EXPECT_EQ(leftmost, (320 - text_width(fc, text)) / 2) << text;
    }
    // A line wider than the screen: 36 full blocks 8 wide with a gap of 1 are 323 pixels,
    // so x = -3 / 2 = -1 (not -2): the first gap falls on column 7.
    const std::string blocks(36, '\xDB');
    ASSERT_EQ(text_width(fc, blocks.c_str()), 323);
    std::memset(back_buffer(), background, screen_bytes);
    draw_text_centered(fc, 50, blocks.c_str(), 3);
    EXPECT_EQ(at(6, 60), 3);
    EXPECT_EQ(at(7, 60), background);
    EXPECT_EQ(at(8, 60), 3);
}

}  // namespace
