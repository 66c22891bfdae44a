// Accented capitals: base letters and accent kinds, the 24 slots, and the dots drawn above
// the letter in each drawing mode.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "text/accents.hpp"
#include "text_fixture.hpp"

namespace {

struct Owned {
    TextLayout tl;
    explicit Owned(int capacity) { text_layout_init(tl, capacity); }
    ~Owned() {
        release_accents(tl);
        text_layout_free(tl);
    }
};

TEST(Accents, CapitalsBecomeTheirBaseLetters) {
    const FontContext& fc = scene_fonts().medium;
    Owned a(64);
    // The fifteen accented capitals, then three letters that keep their own glyph.
    layout_text_accented(a.tl, fc, "ÄÉÖÜÁÂÀÊËÈÎÏÔÛÙÍÇé", 0, 0, 320, align_left);
    ASSERT_EQ(a.tl.count, 18);
    const char* bases = "AEOUAAAEEEIIOUU";
    const int kinds[] = {accent_diaeresis,  accent_acute,     accent_diaeresis,  accent_diaeresis,  accent_acute,
                         accent_circumflex, accent_grave,     accent_circumflex, accent_diaeresis,  accent_grave,
                         accent_circumflex, accent_diaeresis, accent_circumflex, accent_circumflex, accent_grave};
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(a.tl.glyphs[i].ch, bases[i]) << i;
        EXPECT_EQ(layout_accent(a.tl, i), kinds[i]) << i;
    }
    const uint8_t kept[] = {0xD6, 0x80, 0x82};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.tl.glyphs[15 + i].ch, kept[i]);
        EXPECT_EQ(layout_accent(a.tl, 15 + i), accent_none);
    }
    // The layout was measured with the accented codes.
    Owned plain(64);
    text_layout(plain.tl, fc, "\x8E\x90", 0, 0, 320, align_left);
    EXPECT_EQ(a.tl.glyphs[1].x, plain.tl.glyphs[1].x);
}

TEST(Accents, OnlyTheFirst160GlyphsCarryAccents) {
    const FontContext& fc = scene_fonts().small;
    std::string text;
    for (int i = 0; i < 170; ++i) text += "É";
    Owned a(200);
    layout_text_accented(a.tl, fc, text.c_str(), 0, 0, 10000, align_left);
    ASSERT_EQ(a.tl.count, 170);
    for (int i = 0; i < 170; ++i) {
        EXPECT_EQ(a.tl.glyphs[i].ch, i < 160 ? 'E' : 0x90) << i;
        EXPECT_EQ(layout_accent(a.tl, i), i < 160 ? accent_acute : accent_none) << i;
    }
}

TEST(Accents, TwentyFourSlots) {
    const FontContext& fc = scene_fonts().small;
    std::vector<std::unique_ptr<Owned>> layouts;
    for (int i = 0; i < 25; ++i) {
        layouts.push_back(std::make_unique<Owned>(8));
        layout_text_accented(layouts.back()->tl, fc, "À", 0, 0, 320, align_left);
    }
    // The 25th took slot 0: the first layout lost its accents, the others kept theirs.
    EXPECT_EQ(layout_accent(layouts[0]->tl, 0), accent_none);
    for (int i = 1; i < 25; ++i) EXPECT_EQ(layout_accent(layouts[i]->tl, 0), accent_grave) << i;

    // A released slot is the next one taken, so nobody else loses theirs.
    release_accents(layouts[7]->tl);
    EXPECT_EQ(layout_accent(layouts[7]->tl, 0), accent_none);
    Owned newcomer(8);
    layout_text_accented(newcomer.tl, fc, "Ô", 0, 0, 320, align_left);
    EXPECT_EQ(layout_accent(newcomer.tl, 0), accent_circumflex);
    for (int i = 1; i < 25; ++i) {
        if (i == 7) continue;
        EXPECT_EQ(layout_accent(layouts[i]->tl, 0), accent_grave) << i;
    }

    // Laying out again reuses the layout's own slot and forgets the old accents.
    layout_text_accented(layouts[3]->tl, fc, "AÉ", 0, 0, 320, align_left);
    EXPECT_EQ(layout_accent(layouts[3]->tl, 0), accent_none);
    EXPECT_EQ(layout_accent(layouts[3]->tl, 1), accent_acute);
    EXPECT_EQ(layout_accent(layouts[4]->tl, 0), accent_grave);
}

class AccentDrawing : public DrawingTest {
protected:
    // Pixels of the given colour outside the glyph cells of the layout.
    static std::vector<std::pair<int, int>> marks(const TextLayout& tl, const FontContext& fc, int colour) {
        std::vector<std::pair<int, int>> found;
        const int cw = (fc.cell_width * fc.scale) >> 8, ch = (fc.cell_height * fc.scale) >> 8;
        for (int y = 0; y < screen_height; ++y)
            for (int x = 0; x < screen_width; ++x) {
                if (back_buffer()[y * screen_width + x] != colour) continue;
                bool in_glyph = false;
                for (int i = 0; i < tl.count; ++i) {
                    const int gx = tl.glyphs[i].x - ((fc.left[tl.glyphs[i].ch] * fc.scale) >> 8);
                    if (x >= gx && x < gx + cw && y >= tl.glyphs[i].y && y < tl.glyphs[i].y + ch) {
                        // inside the cell: a mark only where the glyph has no ink
                        const int c = (x - gx) * 256 / fc.scale, r = (y - tl.glyphs[i].y) * 256 / fc.scale;
                        in_glyph = in_glyph || glyph_pixel(fc, tl.glyphs[i].ch, c, r) >= 0;
                    }
                }
                if (!in_glyph) found.emplace_back(x - tl.glyphs[0].x, y - tl.glyphs[0].y);
            }
        return found;
    }
};

TEST_F(AccentDrawing, AcuteAboveTheFirstLetter) {
    // In the 8x16 set E is 7 columns of ink from row 2: m = 3, t = 2.
    const FontContext& fc = scene_fonts().medium;
    ASSERT_EQ(fc.width['E'], 7);
    Owned a(16);
    layout_text_accented(a.tl, fc, "École", 0, 100, 320, align_centre);
    ASSERT_EQ(a.tl.glyphs[0].ch, 'E');
    draw_layout_accented(a.tl, fc, 60);
    const std::vector<std::pair<int, int>> want = {{4, -1}, {5, -1}, {3, 0}, {4, 0}};
    EXPECT_EQ(marks(a.tl, fc, 60), want);
    // The letter itself is the plain E (row 0 holds the lower dots).
    for (int r = 1; r < 16; ++r)
        for (int c = 0; c < 7; ++c)
            EXPECT_EQ(at(a.tl.glyphs[0].x + c, 100 + r) == 60, glyph_pixel(fc, 'E', c + fc.left['E'], r) >= 0);
}

TEST_F(AccentDrawing, DotsOfEachKind) {
    const FontContext& fc = scene_fonts().medium;
    const struct {
        const char* text;
        std::vector<std::pair<int, int>> dots;
    } cases[] = {
        {"È", {{2, -1}, {3, -1}, {3, 0}, {4, 0}}},
        {"Ê", {{3, -1}, {2, 0}, {4, 0}}},
        {"Ë", {{1, 0}, {5, 0}}},
    };
    for (const auto& c : cases) {
        std::memset(back_buffer(), background, screen_bytes);
        Owned a(4);
        layout_text_accented(a.tl, fc, c.text, 0, 100, 320, align_left);
        draw_layout_accented(a.tl, fc, 60);
        EXPECT_EQ(marks(a.tl, fc, 60), c.dots) << c.text;
    }
}

TEST_F(AccentDrawing, DotsGrowWithTheScale) {
    FontContext title = scene_fonts().medium;
    title.scale = 512;
    title.spacing = 4;
    Owned a(4);
    layout_text_accented(a.tl, title, "É", 0, 100, 320, align_left);
    draw_layout_accented(a.tl, title, 60);
    // Squares of side 2 at twice the offsets: (4, -1) -> (8, -2), and so on.
    const std::vector<std::pair<int, int>> want = {{8, -2},  {9, -2},  {10, -2}, {11, -2}, {8, -1}, {9, -1},
                                                   {10, -1}, {11, -1}, {6, 0},   {7, 0},   {8, 0},  {9, 0},
                                                   {6, 1},   {7, 1},   {8, 1},   {9, 1}};
    EXPECT_EQ(marks(a.tl, title, 60), want);
}

TEST_F(AccentDrawing, TypedAndFadedShowMarksWithTheirGlyphs) {
    const FontContext& fc = scene_fonts().medium;
    Owned a(16);
    layout_text_accented(a.tl, fc, "AÉ", 0, 100, 320, align_left);
    draw_layout_typed_accented(a.tl, fc, 60, 3, 3, -1);  // only the A
    EXPECT_TRUE(marks(a.tl, fc, 60).empty());
    EXPECT_EQ(draw_layout_typed_accented(a.tl, fc, 60, 6, 3, -1), 1);
    EXPECT_EQ(marks(a.tl, fc, 60).size(), 4u);

    // Fading: glyph 1 starts at tick 5; its marks take its colour on the ramp.
    std::memset(back_buffer(), background, screen_bytes);
    draw_layout_fade_accented(a.tl, fc, 100, 10, 4, 5, 20);
    EXPECT_TRUE(marks(a.tl, fc, 100 + 2).empty());
    std::memset(back_buffer(), background, screen_bytes);
    draw_layout_fade_accented(a.tl, fc, 100, 10, 15, 5, 20);  // glyph 1: k = 10 * 10 / 20 = 5
    EXPECT_EQ(marks(a.tl, fc, 105).size(), 4u);
    EXPECT_EQ(at(a.tl.glyphs[1].x, 111), 105);  // the foot of the E
}

}  // namespace
