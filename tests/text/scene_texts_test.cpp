// Every text of the scenes, in the context and place each scene shows it: it converts to
// code page 850 without losing a letter, every character has a glyph, and it fits where
// the scene puts it. The fixed texts come from the scenes' own table; the texts the scenes
// put together are made by the scenes' own functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "scenes/scene4_texts.hpp"
#include "scenes/scene6_genealogy.hpp"
#include "scenes/scene8_credits.hpp"
#include "scenes/scene_table.hpp"
#include "scenes/scene_texts.hpp"
#include "text/accents.hpp"
#include "text/cp850.hpp"
#include "text_fixture.hpp"

namespace {

// Gathers the texts of the scenes into one list and runs it through conversion, glyph and layout
// checks. shown_texts builds the list once, from the scenes' table and from the functions that
// compose name questions, captions and the build line; the tests then walk it. Each entry carries
// its place, whose font context_of turns into the context to measure and draw with. The drawing
// tests share one back buffer, which must be cleared before each text whose pixels are counted.
FontContext context_of(SceneFont font) {
    const SceneFonts& f = scene_fonts();
    FontContext fc;
    switch (font) {
    case scene_font_small: return f.small;
    case scene_font_medium: return f.medium;
    case scene_font_large: return f.large;
    case scene_font_title:
        // The assignment copies the shared context, so the new scale and spacing stay local to the
        // caller's text.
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

// A text to check: the table's, or one a scene put together (kept in `made`).
struct Shown {
    int scene;
    // Owns its characters because composed texts come from a buffer that the next one overwrites.
    std::string utf8;
    ScenePlace place;
};

// Guessed names as the scene composes them: three names of one gender that fit the line.
// Each name in turn leads a triple with the two after it; a triple too wide for the line is
// one the scene draws again, so it is not shown.
void add_name_questions(std::vector<Shown>& all) {
    const FontContext& medium = scene_fonts().medium;
    for (const auto* names : {male_first_names, female_first_names})
        for (int i = 0; i < first_name_count; ++i) {
            char line[name_question_bytes];
            std::snprintf(line, sizeof line, name_question_format, names[i], names[(i + 1) % first_name_count],
                          names[(i + 2) % first_name_count]);
            if (text_width(medium, utf8_to_cp850(line)) <= name_question_max_width)
                all.push_back({4, line, name_question_place});
        }
}

const std::vector<Shown>& shown_texts() {
    // Built on first use and kept for later tests, so the references handed out stay valid until
    // the program ends.
    static const std::vector<Shown> all = [] {
        std::vector<Shown> texts;
        for_each_scene_text([&](const SceneText& t) { texts.push_back({t.scene, t.utf8, t.place}); });
        add_name_questions(texts);
        char line[128];
        for (int g = 4; g <= 9; ++g) {
            generation_caption(g, line, sizeof line);
            texts.push_back({6, line, generation_place});
        }
        // None, a few and all of the ancestors: 2 + 4 + ... + 512 = 1022.
        for (int found : {0, 7, 1022}) {
            found_caption(found, line, sizeof line);
            texts.push_back({6, line, found_place});
        }
        // This is the layout of the compiler's __DATE__, which pads a day below ten with a space,
        // hence the two spaces before the 5.
        format_build_line("Mar  5 2027", "09:07:00", line, sizeof line);
        texts.push_back({8, line, build_line_place});
        return texts;
    }();
    return all;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). For é, stored as C3 A9, C3
// counts and A9 does not, so the letter counts once.
int code_points(const char* utf8) {
    int n = 0;
    for (const char* p = utf8; *p; ++p) n += (static_cast<uint8_t>(*p) & 0xC0) != 0x80;
    return n;
}

TEST(SceneTexts, EveryKindOfTextIsChecked) {
    // Indexed by scene number, so each text's scene must be below scene_count.
    int per_scene[scene_count] = {};
    for (const Shown& t : shown_texts()) ++per_scene[t.scene];
    for (int scene : {0, 1, 2, 3, 4, 6, 8}) EXPECT_GT(per_scene[scene], 0) << scene;
    int questions = 0;
    // A question is recognised by its row alone within scene 4; another text of that scene placed
    // on the same row would be counted too.
    for (const Shown& t : shown_texts()) questions += t.place.y == name_question_place.y && t.scene == 4;
    EXPECT_GE(questions, 10) << "most triples fit the line";
}

TEST(SceneTexts, ConvertWithEveryLetter) {
    for (const Shown& t : shown_texts()) {
        const std::string cp850 = utf8_to_cp850(t.utf8.c_str());
        const std::string& utf8 = t.utf8;
        // One code page 850 character per letter, and no "?" but those of the text.
        EXPECT_EQ(static_cast<int>(cp850.size()), code_points(utf8.c_str())) << utf8;
        // Counting '?' in raw UTF-8 works because the bytes of a multi-byte letter are all 0x80 or
        // above and cannot match it.
        EXPECT_EQ(std::count(cp850.begin(), cp850.end(), '?'), std::count(utf8.begin(), utf8.end(), '?')) << utf8;
        const FontContext fc = context_of(t.place.font);
        for (char c : cp850) {
            // Accented letters have codes from 0x80 up, which would be negative indices where char
            // is signed.
            const auto ch = static_cast<uint8_t>(c);
            if (ch == ' ' || ch == '\n') continue;
            EXPECT_GT(fc.width[ch], 0) << utf8 << ": code " << int(ch);
        }
    }
}

TEST(SceneTexts, AccentsOfTheFrenchLetters) {
    // The expected "rayée" is split after \x82 because a hex escape swallows the hex digits that
    // follow it, and the next letter, e, is one.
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

class SceneTextDrawing : public DrawingTest {};

TEST_F(SceneTextDrawing, FitWhereTheScenesShowThem) {
    for (const Shown& t : shown_texts()) {
        const ScenePlace& at = t.place;
        const char* utf8 = t.utf8.c_str();
        const FontContext fc = context_of(at.font);
        // SetUp clears the buffer only once per test; without this, pixels of the previous text
        // would satisfy the drawn_pixels check.
        std::memset(back_buffer(), background, screen_bytes);
        if (at.width == 0) {
            const char* text = utf8_to_cp850(utf8);
            const int w = text_width(fc, text);
            EXPECT_LE(w, screen_width) << utf8;
            EXPECT_LE(at.y + line_height(fc), screen_height) << utf8;
            draw_text_centered(fc, at.y, text, 10);
            EXPECT_GT(drawn_pixels(), 0) << utf8;
            continue;
        }
        TextLayout tl;
        ASSERT_EQ(text_layout_init(tl, at.capacity), 1);
        layout_text_accented(tl, fc, utf8, at.x, at.y, at.width, align_centre);
        const std::string& text = t.utf8;
        // Spaces and line breaks take no glyph in the layout: "Qui étaient-ils ?" has 17 code
        // points and 2 spaces, so 15 glyphs are expected.
        const int letters = code_points(utf8) - static_cast<int>(std::count(text.begin(), text.end(), ' ')) -
                            static_cast<int>(std::count(text.begin(), text.end(), '\n'));
        EXPECT_EQ(tl.count, letters) << utf8 << ": room for every glyph";
        // Captions may wrap onto a second line.
        const bool caption = t.scene == 4 && at.y == portrait_caption_place.y;
        if (!caption) {
            // One line more than the text's own breaks means the band's width forced no wrap.
            EXPECT_EQ(tl.lines, 1 + std::count(text.begin(), text.end(), '\n')) << utf8 << ": not cut";
        }
        EXPECT_GE(tl.x, at.x) << utf8;
        EXPECT_LE(tl.x + tl.width, at.x + at.width) << utf8;
        EXPECT_LE(tl.y + tl.height, screen_height) << utf8;
        draw_layout_accented(tl, fc, 10);
        EXPECT_GT(drawn_pixels(), 0) << utf8;
        // Each pass initialises its own layout, so its accents and then the layout itself are
        // released before the next text.
        release_accents(tl);
        text_layout_free(tl);
    }
}

TEST_F(SceneTextDrawing, FirstNamesKeepTheirAccents) {
    const FontContext& fc = scene_fonts().medium;
    const ScenePlace& at = name_question_place;
    std::vector<const char*> names(std::begin(male_first_names), std::end(male_first_names));
    names.insert(names.end(), std::begin(female_first_names), std::end(female_first_names));
    for (const char* name : names) {
        TextLayout tl;
        ASSERT_EQ(text_layout_init(tl, at.capacity), 1);
        layout_text_accented(tl, fc, name, at.x, at.y, at.width, align_centre);
        const std::string cp850 = utf8_to_cp850(name);
        // Stops the test on a mismatch, because the loop below pairs glyph i with byte i of the
        // converted name.
        ASSERT_EQ(tl.count, static_cast<int>(cp850.size())) << name;
        for (int i = 0; i < tl.count; ++i) {
            const auto ch = static_cast<uint8_t>(cp850[i]);
            if (ch == 0x90) {  // É: a plain E with an acute accent above
                EXPECT_EQ(tl.glyphs[i].ch, 'E');
                EXPECT_EQ(layout_accent(tl, i), accent_acute);
            } else {
                // Other letters, lowercase accented ones included, keep their own code page 850
                // glyph.
                EXPECT_EQ(tl.glyphs[i].ch, ch) << name;
            }
        }
        release_accents(tl);
        text_layout_free(tl);
    }
}

TEST_F(SceneTextDrawing, CountdownDigitsAreEightyPixelsHigh) {
    const FontContext fc = context_of(leader_digit_place.font);
    for (const char* digit : leader_digits) {
        std::memset(back_buffer(), background, screen_bytes);
        draw_text_centered(fc, leader_digit_place.y, digit, 10);
        // The bounds start inside out, so a digit that draws nothing leaves top at screen_height
        // and fails below.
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
        EXPECT_EQ(top, leader_digit_place.y + 10) << digit;
        // The cell's first 13 rows, scaled by five, span 65 pixels; the last of them is at offset
        // 64.
        EXPECT_EQ(bottom, leader_digit_place.y + 65 - 1) << digit;
        // On columns 0 to 319 a perfectly centred digit has left + right = 319. One blank cell
        // column more on one side shifts the sum by 5, which is the tolerance.
        EXPECT_LE(std::abs((left + right) - 319), 5) << digit << ": centred";
    }
}

}  // namespace
