// Layout: line breaking, alignment and justification, capacity, and the typed, per-glyph
// and faded ways of drawing a layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/allocation_failures.hpp"
#include "text/accents.hpp"
#include "text/layout.hpp"
#include "text_fixture.hpp"

namespace {

// Ties a layout's glyph storage to a scope. The constructor ignores the result of
// text_layout_init, so a test can build one while allocations fail and then inspect the empty
// layout. The destructor gives back the accent slot before the storage goes, while the layout it
// belongs to is still intact, and does so for layouts that were never accented too.
struct Owned {
    TextLayout tl;
    explicit Owned(int capacity) { text_layout_init(tl, capacity); }
    ~Owned() {
        release_accents(tl);
        text_layout_free(tl);
    }
};

// Picks glyphs by their line number, in sequence order. Spaces are never placed as glyphs, so a
// line laid out from "abc abc" reads back as "abcabc", and a blank line gives an empty string.
std::string line_text(const TextLayout& tl, int line) {
    std::string s;
    for (int i = 0; i < tl.count; ++i)
        if (tl.glyphs[i].line == line) s += static_cast<char>(tl.glyphs[i].ch);
    return s;
}

// Text made of spaces still counts as one line, while the empty string has none.
TEST(TextLayout, EmptyTexts) {
    const FontContext& fc = scene_fonts().small;  // line height 11 with a gap of 3
    Owned a(16);
    EXPECT_EQ(text_layout(a.tl, fc, "    ", 5, 6, 100, align_left), 0);
    EXPECT_EQ(a.tl.lines, 1);
    // One line of 11 less the gap of 3 below it: the last line's gap is not part of the height.
    EXPECT_EQ(a.tl.height, 8);
    EXPECT_EQ(a.tl.x, 5);
    EXPECT_EQ(a.tl.width, 0);
    EXPECT_EQ(text_layout(a.tl, fc, "", 5, 6, 100, align_left), 0);
    EXPECT_EQ(a.tl.lines, 0);
    EXPECT_EQ(a.tl.height, 0);
}

// A line feed ends a paragraph. Two in a row leave an empty line that takes its full height, but
// one at the very end of the text opens no further line.
TEST(TextLayout, ParagraphsAndLines) {
    const FontContext& fc = scene_fonts().small;
    Owned a(32);
    text_layout(a.tl, fc, "ab\n\ncd", 0, 10, 200, align_left);
    EXPECT_EQ(a.tl.lines, 3);  // the empty line between the paragraphs stays
    EXPECT_EQ(a.tl.words, 2);
    EXPECT_EQ(line_text(a.tl, 0), "ab");
    EXPECT_EQ(line_text(a.tl, 1), "");
    EXPECT_EQ(line_text(a.tl, 2), "cd");
    EXPECT_EQ(a.tl.glyphs[2].y, 10 + 2 * 11);
    EXPECT_EQ(a.tl.height, 3 * 11 - 3);

    text_layout(a.tl, fc, "ab\n", 0, 10, 200, align_left);
    EXPECT_EQ(a.tl.lines, 1);

    // Sequence, word and line numbers; spaces are not placed.
    text_layout(a.tl, fc, "  un deux\ntrois ", 0, 0, 200, align_left);
    ASSERT_EQ(a.tl.count, 11);
    // Word numbers run on across the line feed instead of starting again on each line: "un" is 0,
    // "deux" is 1 and "trois" is 2.
    const int words[] = {0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(a.tl.glyphs[i].index, i);
        EXPECT_EQ(a.tl.glyphs[i].word, words[i]) << i;
        EXPECT_EQ(a.tl.glyphs[i].line, i < 6 ? 0 : 1) << i;
    }
}

TEST(TextLayout, WordsThatDoNotFitMoveToTheNextLine) {
    const FontContext& fc = scene_fonts().medium;
    const int w = text_width(fc, "abc");
    // From the end of one word's ink to the start of the next: the spacing after the last letter,
    // then the space with its own spacing. With a space of 3 and a spacing of 1 that makes 5
    // pixels.
    const int gap = glyph_advance(fc, ' ') + fc.spacing;
    Owned a(32);
    text_layout(a.tl, fc, "abc abc abc", 0, 0, 2 * w + gap, align_left);  // exactly two per line
    EXPECT_EQ(a.tl.lines, 2);
    EXPECT_EQ(line_text(a.tl, 0), "abcabc");
    EXPECT_EQ(a.tl.glyphs[3].x, w + gap);
    // One pixel short of two words, so every word gets a line of its own.
    text_layout(a.tl, fc, "abc abc abc", 0, 0, 2 * w + gap - 1, align_left);
    EXPECT_EQ(a.tl.lines, 3);
}

// A word wider than the line is split between characters. The pieces must each fit in the width
// and, joined in order, give the word back with nothing lost or doubled.
TEST(TextLayout, LongWordsAreCut) {
    const FontContext& fc = scene_fonts().medium;
    Owned a(64);
    const char* word = "anticonstitutionnellement";
    text_layout(a.tl, fc, word, 0, 0, 40, align_left);
    EXPECT_GT(a.tl.lines, 2);
    std::string all;
    for (int line = 0; line < a.tl.lines; ++line) {
        const std::string s = line_text(a.tl, line);
        ASSERT_FALSE(s.empty()) << line;
        EXPECT_LE(text_width(fc, s.c_str()), 40) << s;
        all += s;
    }
    EXPECT_EQ(all, word);

    // The ink of a W is 7 pixels wide, far more than the line, yet each line still takes one
    // character; otherwise the breaking could not advance.
    text_layout(a.tl, fc, "WWW", 0, 0, 0, align_left);  // width 0 counts as 1: one character a line
    EXPECT_EQ(a.tl.lines, 3);

    text_layout(a.tl, fc, "ab anticonstitutionnellement", 0, 0, 60, align_left);
    EXPECT_EQ(line_text(a.tl, 0), "ab");
    EXPECT_EQ(a.tl.glyphs[2].x, 0);  // the long word starts its own line
}

TEST(TextLayout, Alignments) {
    const FontContext& fc = scene_fonts().medium;
    // The text fits on one line of 101 pixels, so the slack to share out is 101 - sum. The
    // expected x values follow from it: half of it for centring, all of it for right alignment.
    // Justified text stays at the left because its only line is also its last, and the unknown
    // value 7 acts as left.
    const int sum = text_width(fc, "il y a");
    const struct {
        int align;
        int x;
    } cases[] = {{align_left, 10},
                 {align_centre, 10 + (101 - sum) / 2},
                 {align_right, 10 + 101 - sum},
                 {align_justify, 10},
                 {7, 10}};
    Owned a(16);
    for (const auto& c : cases) {
        text_layout(a.tl, fc, "il y a", 10, 0, 101, c.align);
        EXPECT_EQ(a.tl.glyphs[0].x, c.x) << c.align;
        // The layout's own x and width describe the placed text, not the area it was given.
        EXPECT_EQ(a.tl.x, c.x) << c.align;
        EXPECT_EQ(a.tl.width, sum) << c.align;
    }
    // Centring a glyph wider than the line: (2 - 7) / 2 truncates toward zero.
    ASSERT_EQ(fc.width['W'], 7);
    text_layout(a.tl, fc, "W", 50, 0, 2, align_centre);
    // -5 / 2 gives -2, so the W starts at 48; rounding down would put it at 47.
    EXPECT_EQ(a.tl.glyphs[0].x, 50 - 2);
}

TEST(TextLayout, JustificationSpreadsTheSlack) {
    const FontContext& fc = scene_fonts().small;
    const int w = text_width(fc, "aa");
    const int gap = glyph_advance(fc, ' ') + fc.spacing;
    const int full = 4 * w + 3 * gap;
    Owned a(32);
    // The width holds four words plus 7 spare pixels, and the fifth word wraps. This makes the
    // first line one that does not end its paragraph, the kind that gets stretched.
    text_layout(a.tl, fc, "aa aa aa aa aa", 0, 0, full + 7, align_justify);
    ASSERT_EQ(a.tl.lines, 2);
    // Seven pixels over three gaps: 3, 2 and 2.
    EXPECT_EQ(a.tl.glyphs[0].x, 0);
    // Each word is moved by the sum of the extra pixels before it: 3, then 3 + 2 = 5, then 3 + 2 +
    // 2 = 7, which brings the last word flush with the right edge.
    EXPECT_EQ(a.tl.glyphs[2].x, w + gap + 3);
    EXPECT_EQ(a.tl.glyphs[4].x, 2 * (w + gap) + 5);
    EXPECT_EQ(a.tl.glyphs[6].x, 3 * (w + gap) + 7);
    EXPECT_EQ(a.tl.glyphs[8].x, 0);  // the paragraph's last line is not stretched

    // One-word lines stay left even when the paragraph goes on.
    text_layout(a.tl, fc, "aaaa aaaa", 0, 0, text_width(fc, "aaaa") + 2, align_justify);
    ASSERT_EQ(a.tl.lines, 2);
    EXPECT_EQ(a.tl.glyphs[0].x, 0);
    EXPECT_EQ(a.tl.glyphs[4].x, 0);
    // A line ending its paragraph at a line feed is not stretched either.
    text_layout(a.tl, fc, "aa aa\naa aa", 0, 0, 200, align_justify);
    // The second word keeps its natural place although the line has plenty of room left.
    EXPECT_EQ(a.tl.glyphs[2].x, w + gap);
}

// Running out of glyph room must only limit what is stored. Words, lines and extent are still
// measured over the whole text, so a centred text keeps its position when its tail is dropped.
TEST(TextLayout, CapacityAndAllocation) {
    const FontContext& fc = scene_fonts().medium;
    Owned full(64), short_of_room(4);
    text_layout(full.tl, fc, "abc def ghi", 0, 0, 320, align_centre);
    // The return value is the number of glyphs stored: a, b, c and d, out of nine.
    EXPECT_EQ(text_layout(short_of_room.tl, fc, "abc def ghi", 0, 0, 320, align_centre), 4);
    EXPECT_EQ(short_of_room.tl.words, 3);
    EXPECT_EQ(short_of_room.tl.glyphs[3].x, full.tl.glyphs[3].x);  // the unplaced still take room
    EXPECT_EQ(short_of_room.tl.lines, 1);
    EXPECT_EQ(short_of_room.tl.x, full.tl.x);  // and the extent covers the whole text
    EXPECT_EQ(short_of_room.tl.width, full.tl.width);

    // Failure is switched on just around the constructor, so the layout calls that follow run with
    // working allocations on a layout without storage.
    nothrow_allocations_fail_after(0);
    Owned none(40);
    allocations_work();
    EXPECT_EQ(none.tl.capacity, 0);
    EXPECT_EQ(none.tl.glyphs, nullptr);
    EXPECT_EQ(text_layout(none.tl, fc, "Ne bougez plus.", 0, 170, 320, align_centre), 0);
    // The text is still measured into a line even though no glyph could be kept.
    EXPECT_EQ(none.tl.lines, 1);
    TextLayout failed;
    nothrow_allocations_fail_after(0);
    EXPECT_EQ(text_layout_init(failed, 10), 0);
    allocations_work();
}

class LayoutDrawing : public DrawingTest {};

// A layout whose storage could not be allocated must pass through the accented layout and the
// drawing calls without touching the frame.
TEST_F(LayoutDrawing, FailedLayoutDrawsNothing) {
    const FontContext& fc = scene_fonts().medium;
    nothrow_allocations_fail_after(0);
    Owned none(40);
    allocations_work();
    layout_text_accented(none.tl, fc, "Élan", 0, 170, 320, align_centre);
    draw_layout(none.tl, fc, 3);
    draw_layout_accented(none.tl, fc, 3);
    draw_layout_fade_accented(none.tl, fc, 3, 4, 100, 1, 1);
    // With no glyphs to wait for, the typing counts as finished and the result is 1. A cursor
    // colour of -1 means no cursor, which would otherwise be drawn here.
    EXPECT_EQ(draw_layout_typed_accented(none.tl, fc, 3, 100, 1, -1), 1);
    EXPECT_EQ(drawn_pixels(), 0);
}

// The number of glyphs shown is elapsed / ticks_per_glyph, so at 40 ticks each, elapsed 35 shows
// none and 70 shows one. The cursor alternates on its own period: on at 0, off at 35, on again at
// 70.
TEST_F(LayoutDrawing, TypedCursorBlinks) {
    const FontContext& fc = scene_fonts().medium;
    Owned a(16);
    text_layout(a.tl, fc, "Qui", 100, 92, 320, align_left);
    // Elapsed 0: no glyph yet, only the cursor (4 x 16) at the first glyph.
    EXPECT_EQ(draw_layout_typed(a.tl, fc, 112, 0, 40, 80), 0);
    EXPECT_EQ(drawn_pixels(), 4 * 16);
    EXPECT_EQ(at(100, 92), 80);
    EXPECT_EQ(at(103, 107), 80);
    // Elapsed 35: the cursor is off for 35 ticks.
    std::memset(back_buffer(), background, screen_bytes);
    draw_layout_typed(a.tl, fc, 112, 35, 40, 80);
    EXPECT_EQ(drawn_pixels(), 0);
    // Elapsed 70: one glyph, and the cursor after its ink, one pixel past the spacing.
    std::memset(back_buffer(), background, screen_bytes);
    draw_layout_typed(a.tl, fc, 112, 70, 40, 80);
    const int cx = 100 + fc.width['Q'] + fc.spacing + 1;
    EXPECT_EQ(at(cx, 92), 80);
    // The columns just before and just after the cursor are clear, which pins its width to 4.
    EXPECT_EQ(at(cx - 1, 92), background);
    EXPECT_EQ(at(cx + 4, 92), background);
    // All shown: 1, also with ticks_per_glyph 0 (counts as 1) and without a cursor.
    EXPECT_EQ(draw_layout_typed(a.tl, fc, 112, 3, 0, -1), 1);
    // Two of the three glyphs are out, so the typing is not finished.
    EXPECT_EQ(draw_layout_typed(a.tl, fc, 112, 2, 1, -1), 0);

    Owned empty(4);
    text_layout(empty.tl, fc, "", 30, 40, 320, align_left);
    std::memset(back_buffer(), background, screen_bytes);
    // An empty text is complete at once, but its cursor still shows, at the layout's own position
    // because there is no glyph to follow.
    EXPECT_EQ(draw_layout_typed(empty.tl, fc, 112, 0, 4, 80), 1);
    EXPECT_EQ(at(30, 40), 80);
}

// Glyphs are revealed at their final places in the centred text, so nothing shifts as more appear.
// The space is not a glyph and takes no typing time: the seventh glyph is the a of "aussi".
TEST_F(LayoutDrawing, TypedShowsTheFirstGlyphs) {
    const FontContext& fc = scene_fonts().small;
    Owned a(16);
    text_layout(a.tl, fc, "Effac\x82 aussi.", 0, 100, 320, align_centre);
    draw_layout_typed(a.tl, fc, 84, 2 * 7 + 1, 2, -1);  // seven glyphs
    const std::vector<uint8_t> typed(back_buffer(), back_buffer() + screen_bytes);
    std::memset(back_buffer(), background, screen_bytes);
    for (int i = 0; i < 7; ++i) draw_glyph(fc, a.tl.glyphs[i].x, a.tl.glyphs[i].y, a.tl.glyphs[i].ch, 84, 256, nullptr);
    EXPECT_EQ(typed, std::vector<uint8_t>(back_buffer(), back_buffer() + screen_bytes));
}

// Counts its calls through data and changes glyphs by index: odd ones are moved, recoloured,
// doubled in size (256 is natural size) and turned into an X, and glyph 2 is hidden.
void odd_glyphs_shifted(const PlacedGlyph& g, GlyphEffect& state, void* data) {
    ++*static_cast<int*>(data);
    if (g.index % 2) {
        state.dx = 1;
        state.dy = -2;
        state.colour = 50;
        state.size = 512;
        state.ch = 'X';
    } else if (g.index == 2) {
        state.visible = 0;
    }
}

TEST_F(LayoutDrawing, EffectChangesEachGlyph) {
    const FontContext& fc = scene_fonts().medium;
    Owned a(16);
    text_layout(a.tl, fc, "abcd", 40, 60, 320, align_left);
    int calls = 0;
    draw_layout_fx(a.tl, fc, 9, odd_glyphs_shifted, &calls, nullptr);
    // The hidden glyph is counted too, since the effect itself is what hides it.
    EXPECT_EQ(calls, 4);
    const std::vector<uint8_t> fx(back_buffer(), back_buffer() + screen_bytes);
    std::memset(back_buffer(), background, screen_bytes);
    const PlacedGlyph* g = a.tl.glyphs;
    draw_glyph(fc, g[0].x, g[0].y, 'a', 9, 256, nullptr);
    draw_glyph(fc, g[1].x + 1, g[1].y - 2, 'X', 50, 512, nullptr);
    // Glyph 3 shows although glyph 2 was hidden just before and the effect never sets visible
    // back, so that flag starts afresh for each glyph.
    draw_glyph(fc, g[3].x + 1, g[3].y - 2, 'X', 50, 512, nullptr);
    EXPECT_EQ(fx, std::vector<uint8_t>(back_buffer(), back_buffer() + screen_bytes));

    std::memset(back_buffer(), background, screen_bytes);
    draw_layout_fx(a.tl, fc, 9, nullptr, nullptr, nullptr);  // no effect: the plain layout
    const std::vector<uint8_t> plain(back_buffer(), back_buffer() + screen_bytes);
    std::memset(back_buffer(), background, screen_bytes);
    draw_layout(a.tl, fc, 9);
    EXPECT_EQ(plain, std::vector<uint8_t>(back_buffer(), back_buffer() + screen_bytes));
}

// The one colour of glyph i's ink, background when it is not drawn, -1 when mixed.
int glyph_colour(const TextLayout& tl, const FontContext& fc, int i) {
    // A placed glyph's x is its first ink column, so the scan covers the ink width and not the
    // whole cell. The glyph must lie fully on the screen, as the frame is read without clipping.
    const PlacedGlyph& g = tl.glyphs[i];
    int colour = background;
    for (int y = g.y; y < g.y + fc.cell_height; ++y)
        for (int x = g.x; x < g.x + fc.width[g.ch]; ++x) {
            const int v = back_buffer()[y * screen_width + x];
            if (v == background) continue;
            if (colour != background && colour != v) return -1;
            colour = v;
        }
    return colour;
}

// Glyph i starts at i * delay and takes colour 100 + k, with k = steps * age / duration held to
// steps - 1. In the first case the ages at elapsed 7 are 7, 5, 3, 1 and -1: k is 35 / 10 = 3, then
// 2, 1 and 0, and the last glyph has not started and is not drawn.
TEST_F(LayoutDrawing, FadeClimbsTheRamp) {
    const FontContext& fc = scene_fonts().medium;
    Owned a(16);
    text_layout(a.tl, fc, "abcde", 0, 80, 320, align_centre);
    const struct {
        int steps, elapsed, delay, duration;
        int colours[5];
    } cases[] = {
        {5, 7, 2, 10, {103, 102, 101, 100, background}},
        {5, 100, 2, 10, {104, 104, 104, 104, 104}},
        {5, 3, 1, 0, {104, 104, 104, 104, background}},  // no duration: at once
        {0, 9, 2, 10, {100, 100, 100, 100, 100}},        // steps 0 counts as 1
        {5, -1, 2, 10, {background, background, background, background, background}},
    };
    for (const auto& c : cases) {
        // The frame is cleared for each case, because a glyph that is not drawn would otherwise
        // show the colour left by the case before.
        std::memset(back_buffer(), background, screen_bytes);
        draw_layout_fade(a.tl, fc, 100, c.steps, c.elapsed, c.delay, c.duration);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(glyph_colour(a.tl, fc, i), c.colours[i]) << c.elapsed << " glyph " << i;
    }
}

}  // namespace
