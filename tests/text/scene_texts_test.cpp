// Every text of the scenes, in the context and place each scene shows it: it converts to
// code page 850 without losing a letter, every character has a glyph, and it fits where
// the scene puts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "scene_texts.hpp"
#include "text/accents.hpp"
#include "text/cp850.hpp"
#include "text_fixture.hpp"

namespace {

// Hands back a copy, so the scale and spacing set for the title and the countdown never reach the
// shared contexts of scene_fonts(). 256 counts as life size here: 1280 draws the 16-pixel cell
// five times as large, 80 pixels high.
FontContext context_of(SceneFont font) {
    const SceneFonts& f = scene_fonts();
    FontContext fc;
    switch (font) {
    case scene_font_small: return f.small;
    case scene_font_medium: return f.medium;
    case scene_font_large: return f.large;
    case scene_font_title:
        fc = f.medium;
        fc.scale = 512;
        fc.spacing = 4;
        return fc;
    case scene_font_countdown:
        fc = f.large;
        fc.scale = 1280;
        fc.spacing = 0;
        return fc;
    }
    return fc;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a letter counts once
// however many bytes it takes: "René" has 5 bytes and gives 4. Expects valid, zero-terminated
// UTF-8.
int code_points(const char* utf8) {
    int n = 0;
    for (const char* p = utf8; *p; ++p) n += (static_cast<uint8_t>(*p) & 0xC0) != 0x80;
    return n;
}

TEST(SceneTexts, ConvertWithEveryLetter) {
    for (const SceneText& t : scene_texts) {
        const std::string cp850 = utf8_to_cp850(t.utf8);
        const std::string utf8 = t.utf8;
        // One code page 850 character per letter, and no "?" but those of the text.
        EXPECT_EQ(static_cast<int>(cp850.size()), code_points(t.utf8)) << t.utf8;
        // A letter replaced by "?" leaves the size right, so the size check alone would miss it.
        // The count is compared with the source because many texts hold question marks of their
        // own.
        EXPECT_EQ(std::count(cp850.begin(), cp850.end(), '?'), std::count(utf8.begin(), utf8.end(), '?')) << t.utf8;
        const FontContext fc = context_of(t.font);
        for (char c : cp850) {
            // char may be signed: without the cast 0x82 would index the width table at -126.
            const auto ch = static_cast<uint8_t>(c);
            if (ch == ' ' || ch == '\n') continue;
            EXPECT_GT(fc.width[ch], 0) << t.utf8 << ": code " << int(ch);
        }
    }
}

// Pins the exact bytes, which the test above cannot: a letter mapped to the wrong glyph would
// still pass its counts. A hex escape swallows every hex digit after it, so "ray\x82" is closed
// before the "e" that follows.
TEST(SceneTexts, AccentsOfTheFrenchLetters) {
    const struct {
        const char* utf8;
        const char* cp850;
    } cases[] = {
        {"Qui étaient-ils ?", "Qui \x82taient-ils ?"},
        {"l'homme à la chemise rayée",
         "l'homme \x85 la chemise ray\x82"
         "e"},
        {"le garçon à la cravate", "le gar\x87on \x85 la cravate"},
        {"la grand-mère, au centre", "la grand-m\x8Are, au centre"},
        {"Avait peur de l'eau, paraît-il.", "Avait peur de l'eau, para\x8Ct-il."},
        {"8 arrière-grands-parents", "8 arri\x8Are-grands-parents"},
        {"Émile", "\x90mile"},
        {"Hélène", "H\x82l\x8Ane"},
        {"Gisèle", "Gis\x8Ale"},
        {"Un après-midi, ils ont posé.", "Un apr\x8As-midi, ils ont pos\x82."},
        {"Ne tenait pas en place, dit-on.\nSauf ce jour-là.", "Ne tenait pas en place, dit-on.\nSauf ce jour-l\x85."},
    };
    for (const auto& c : cases) EXPECT_STREQ(utf8_to_cp850(c.utf8), c.cp850);
}

// Adds nothing to DrawingTest but a suite name; the back buffer is allocated and filled by the
// inherited SetUp.
class SceneTextDrawing : public DrawingTest {};

TEST_F(SceneTextDrawing, FitWhereTheScenesShowThem) {
    for (const SceneText& t : scene_texts) {
        const FontContext fc = context_of(t.font);
        // SetUp runs once per test, not per text, so the frame is refilled here. Otherwise
        // drawn_pixels() would count what earlier texts left and a text that draws nothing would
        // pass.
        std::memset(back_buffer(), background, screen_bytes);
        if (t.width == 0) {
            const char* text = utf8_to_cp850(t.utf8);
            const int w = text_width(fc, text);
            EXPECT_LE(w, screen_width) << t.utf8;
            EXPECT_LE(t.y + line_height(fc), screen_height) << t.utf8;
            draw_text_centered(fc, t.y, text, 10);
            EXPECT_GT(drawn_pixels(), 0) << t.utf8;
            continue;
        }
        TextLayout tl;
        ASSERT_EQ(text_layout_init(tl, t.capacity), 1);
        layout_text_accented(tl, fc, t.utf8, t.x, t.y, t.width, align_centre);
        const std::string utf8 = t.utf8;
        // Spaces and line breaks take no glyph in the layout. "Qui étaient-ils ?" has 17 code
        // points and 2 spaces, so 15 glyphs are expected.
        const int letters = code_points(t.utf8) - static_cast<int>(std::count(utf8.begin(), utf8.end(), ' ')) -
                            static_cast<int>(std::count(utf8.begin(), utf8.end(), '\n'));
        EXPECT_EQ(tl.count, letters) << t.utf8 << ": room for every glyph";
        const bool caption = t.scene == 4 && t.y == 180;  // captions may wrap onto a second line
        if (!caption) {
            // One line plus one per "\n": a text of the table wrapped by its band would give more
            // and fail.
            EXPECT_EQ(tl.lines, 1 + std::count(utf8.begin(), utf8.end(), '\n')) << t.utf8 << ": not cut";
        }
        // The laid-out box must stay inside the band: a guessed name at x 60, width 200, may cover
        // 60 to 260 and no more.
        EXPECT_GE(tl.x, t.x) << t.utf8;
        EXPECT_LE(tl.x + tl.width, t.x + t.width) << t.utf8;
        EXPECT_LE(tl.y + tl.height, screen_height) << t.utf8;
        draw_layout_accented(tl, fc, 10);
        EXPECT_GT(drawn_pixels(), 0) << t.utf8;
        // Accents go first, while the layout they are released from is still allocated.
        release_accents(tl);
        text_layout_free(tl);
    }
}

TEST_F(SceneTextDrawing, FirstNamesKeepTheirAccents) {
    const FontContext& fc = scene_fonts().medium;
    for (const char* name : scene_first_names) {
        TextLayout tl;
        ASSERT_EQ(text_layout_init(tl, 80), 1);
        layout_text_accented(tl, fc, name, 60, 157, 200, align_centre);
        const std::string cp850 = utf8_to_cp850(name);
        // Must stop the test on a mismatch, since the loop reads cp850[i] for each glyph. The
        // names hold no spaces, so glyph i stands for byte i.
        ASSERT_EQ(tl.count, static_cast<int>(cp850.size())) << name;
        for (int i = 0; i < tl.count; ++i) {
            const auto ch = static_cast<uint8_t>(cp850[i]);
            if (ch == 0x90) {  // É: a plain E with an acute accent above
                EXPECT_EQ(tl.glyphs[i].ch, 'E');
                EXPECT_EQ(layout_accent(tl, i), accent_acute);
            } else {
                EXPECT_EQ(tl.glyphs[i].ch, ch) << name;
            }
        }
        release_accents(tl);
        text_layout_free(tl);
    }
}

TEST_F(SceneTextDrawing, CountdownDigitsAreEightyPixelsHigh) {
    const FontContext fc = context_of(scene_font_countdown);
    for (char digit = '2'; digit <= '8'; ++digit) {
        const char text[2] = {digit, 0};
        std::memset(back_buffer(), background, screen_bytes);
        draw_text_centered(fc, 60, text, 10);
        // Starts as an inside-out box, so the first pixel found sets all four sides and a blank
        // frame fails the checks below.
        int top = screen_height, bottom = -1, left = screen_width, right = -1;
        for (int y = 0; y < screen_height; ++y)
            for (int x = 0; x < screen_width; ++x)
                if (at(x, y) == 10) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        // Rows 2..12 of the cell, five times: 55 rows from row 70.
        EXPECT_EQ(top, 60 + 10) << digit;
        // Row 12 ends 13 * 5 = 65 rows below the top of the cell, so the last inked row is 60 + 64
        // = 124.
        EXPECT_EQ(bottom, 60 + 65 - 1) << digit;
        // left + right is twice the centre, and 0 + 319 is that sum for a 320-pixel row. A
        // difference of 5 allows the ink to sit 2.5 pixels off, as digits need not be symmetric in
        // their cell.
        EXPECT_LE(std::abs((left + right) - 319), 5) << digit << ": centred";
    }
}

}  // namespace
