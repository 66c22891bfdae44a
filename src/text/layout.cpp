// Line breaking, justification and the drawing of laid-out text.
#include "text/layout.hpp"

#include <cstddef>
#include <new>

#include "gfx/draw.hpp"

namespace {

// Breaks text into lines greedily, then places and draws it. For each line text_layout gets a
// span, word count and ink extent from measure_line, turns them into a starting pen and
// justification slack, and walks the span again to store glyphs. The drawing functions work from
// those stored glyphs, so they need the FontContext used for layout. A fade is draw_layout_fx with
// fade_effect as callback, which takes each colour from layout_fade_colour.
bool is_space(uint8_t c) { return c == ' '; }
bool ends_word(uint8_t c) { return c == 0 || c == ' ' || c == '\n'; }

// Stops at a line feed or the terminator, so paragraph breaks survive.
const uint8_t* skip_spaces(const uint8_t* p) {
    while (is_space(*p)) ++p;
    return p;
}

// One line as measured before its glyphs are placed.
struct Line {
    const uint8_t* start;  // first character of the first word
    const uint8_t* end;    // just after the last character taken
    int words;
    int sum;      // ink extent of the line, from its first pen x
    bool broken;  // its only word was cut
};

// Takes words while they fit. A first word wider than the line keeps its longest prefix
// that fits, at least one character.
Line measure_line(const FontContext& fc, const uint8_t* p, int width, int gap) {
    Line line{p, p, 0, 0, false};
    for (;;) {
        const uint8_t* q = skip_spaces(p);
        if (*q == 0 || *q == '\n') break;
        int advances = 0;
        const uint8_t* r = q;
        while (!ends_word(*r)) advances += glyph_advance(fc, *r++);
        // Each advance ends with the spacing, which the last glyph's ink does not need: three
        // advances of 6 with spacing 1 give 17.
        const int w = advances - fc.spacing;
        // Only a line's first word is cut; a later one that does not fit is left to open the next
        // line.
        if (line.words == 0 && w > width) {
            int taken = 0;
            const uint8_t* s = q;
            for (; s < r; ++s) {
                const int a = glyph_advance(fc, *s);
                // The s > q test takes one character whatever its width, so text_layout moves
                // forward on every pass.
                if (s > q && taken + a - fc.spacing > width) break;
                taken += a;
            }
            line.start = q;
            line.end = s;
            line.words = 1;
            line.sum = taken - fc.spacing;
            line.broken = true;
            break;
        }
        if (line.words == 0) {
            line.start = q;
            line.sum = w;
        } else if (line.sum + gap + w <= width) {
            line.sum += gap + w;
        } else {
            break;
        }
        ++line.words;
        line.end = r;
        p = r;
    }
    return line;
}

struct FadeParams {
    int steps;
    int elapsed;
    int delay;
    int duration;
};

// state.colour arrives holding the base colour of the ramp and leaves holding the faded one.
void fade_effect(const PlacedGlyph& glyph, GlyphEffect& state, void* data) {
    const auto& f = *static_cast<const FadeParams*>(data);
    int colour = 0;
    if (layout_fade_colour(glyph.index, state.colour, f.steps, f.elapsed, f.delay, f.duration, colour))
        state.colour = colour;
    else
        state.visible = 0;
}

}  // namespace

// Overwrites tl without deleting an array it already holds, so free a used layout first. A
// capacity of zero or less succeeds with no array.
int text_layout_init(TextLayout& tl, int capacity) {
    tl = TextLayout{};
    if (capacity <= 0) return 1;
    tl.glyphs = new (std::nothrow) PlacedGlyph[static_cast<size_t>(capacity)];
    tl.capacity = tl.glyphs ? capacity : 0;
    return tl.glyphs ? 1 : 0;
}

void text_layout_free(TextLayout& tl) {
    delete[] tl.glyphs;
    tl.glyphs = nullptr;
    tl.capacity = 0;
    tl.count = 0;
}

int text_layout(TextLayout& tl, const FontContext& fc, const char* text, int x, int y, int width, int align) {
    tl.count = tl.lines = tl.words = tl.width = tl.height = 0;
    tl.x = x;
    tl.y = y;
    if (width <= 0) width = 1;
    int left = 32767;
    int right = -32768;
    // Word extents leave out their last spacing, so the gap adds it back: a space advance of 4 and
    // spacing 1 give 5.
    const int gap = glyph_advance(fc, ' ') + fc.spacing;
    const int lh = line_height(fc);

    const auto* p = reinterpret_cast<const uint8_t*>(text);
    while (*p) {
        const Line line = measure_line(fc, skip_spaces(p), width, gap);
        // Spaces at a break are swallowed here, so they neither indent the next line nor open an
        // empty one.
        const uint8_t* after = skip_spaces(line.end);
        const bool last_of_paragraph = !line.broken && (*after == '\n' || *after == 0);

        int pen = x;
        if (align == align_centre) pen = x + (width - line.sum) / 2;
        if (align == align_right) pen = x + width - line.sum;
        // Never negative, since a line of two or more words was only accepted while it fitted. A
        // paragraph's last line keeps its natural gaps.
        const int slack = (align == align_justify && line.words >= 2 && !last_of_paragraph) ? width - line.sum : 0;

        const uint8_t* q = line.start;
        for (int k = 0; k < line.words; ++k) {
            q = skip_spaces(q);
            // The line.end test stops a cut word at its cut; the remainder is laid out on the next
            // pass.
            for (; q < line.end && !ends_word(*q); ++q) {
                if (tl.count < tl.capacity) {
                    tl.glyphs[tl.count] = PlacedGlyph{static_cast<int16_t>(pen),
                                                      static_cast<int16_t>(y + tl.lines * lh),
                                                      *q,
                                                      static_cast<uint8_t>(tl.lines),
                                                      static_cast<int16_t>(tl.count),
                                                      static_cast<int16_t>(tl.words)};
                    ++tl.count;
                }
                // Glyphs beyond the capacity still count in the extent: it covers the whole text.
                if (pen < left) left = pen;
                const int ink_right = pen + ((fc.width[*q] * fc.scale) >> 8);
                if (ink_right > right) right = ink_right;
                pen += glyph_advance(fc, *q);
            }
            ++tl.words;
            // The last glyph's advance already added one spacing, which gap contains too.
            pen += gap - fc.spacing;
            if (slack != 0 && k < line.words - 1) {
                const int gaps = line.words - 1;
                // The first gaps take the remainder, so the line ends exactly at width: slack 7
                // over 3 gaps adds 3, 2 and 2.
                pen += slack / gaps + (k < slack % gaps ? 1 : 0);
            }
        }
        ++tl.lines;
        p = after;
        // Takes one line feed only, so two in a row leave an empty line that counts in the height,
        // while a single one at the end of the text adds none.
        if (*p == '\n') ++p;
    }
    // With nothing stored, left and right may still be the starting extremes, so x and the zero
    // width stand.
    if (tl.count > 0) {
        tl.x = left;
        tl.width = right - left;
    }
    tl.height = tl.lines > 0 ? tl.lines * lh - fc.line_gap : 0;
    return tl.count;
}

void draw_layout(const TextLayout& tl, const FontContext& fc, int colour) {
    for (int i = 0; i < tl.count; ++i)
        draw_glyph(fc, tl.glyphs[i].x, tl.glyphs[i].y, tl.glyphs[i].ch, colour, 256, nullptr);
}

int draw_layout_typed(const TextLayout& tl, const FontContext& fc, int colour, int elapsed, int ticks_per_glyph,
                      int cursor_colour) {
    if (ticks_per_glyph <= 0) ticks_per_glyph = 1;
    int shown = elapsed / ticks_per_glyph;
    if (shown > tl.count) shown = tl.count;
    if (shown < 0) shown = 0;
    for (int i = 0; i < shown; ++i)
        draw_glyph(fc, tl.glyphs[i].x, tl.glyphs[i].y, tl.glyphs[i].ch, colour, 256, nullptr);

    // On for ticks 0 to 34, off for 35 to 69.
    if (cursor_colour >= 0 && (elapsed / 35) % 2 == 0) {
        int cx = tl.x;
        int cy = tl.y;
        if (shown > 0) {
            const PlacedGlyph& g = tl.glyphs[shown - 1];
            // One pixel beyond where the next glyph would start.
            cx = g.x + ((fc.width[g.ch] * fc.scale) >> 8) + fc.spacing + 1;
            cy = g.y;
        } else if (tl.count > 0) {
            cx = tl.glyphs[0].x;
            cy = tl.glyphs[0].y;
        }
        int w = ((fc.cell_width * fc.scale) >> 8) / 2;
        if (w < 2) w = 2;
        const int h = (fc.cell_height * fc.scale) >> 8;
        if (h > 0) fill_rect(cx, cy, cx + w - 1, cy + h - 1, cursor_colour);
    }
    // An empty layout counts as fully shown at once.
    return shown >= tl.count ? 1 : 0;
}

void draw_layout_fx(const TextLayout& tl, const FontContext& fc, int colour, GlyphEffectFn effect, void* effect_data,
                    const uint8_t* blend) {
    for (int i = 0; i < tl.count; ++i) {
        const PlacedGlyph& g = tl.glyphs[i];
        // These defaults draw the glyph unchanged, which is what a null effect gives. The effect
        // edits this copy, not the stored glyph.
        GlyphEffect state{0, 0, colour, 256, 1, g.ch};
        if (effect) effect(g, state, effect_data);
        if (state.visible) draw_glyph(fc, g.x + state.dx, g.y + state.dy, state.ch, state.colour, state.size, blend);
    }
}

bool layout_fade_colour(int index, int colour, int steps, int elapsed, int delay, int duration, int& out) {
    if (steps <= 0) steps = 1;
    const int64_t start = static_cast<int64_t>(index) * delay;
    if (elapsed < start) return false;
    // With index 4, delay 5, steps 8 and duration 16, start is 20; elapsed 26 gives 6 * 8 / 16 =
    // 3. From tick 36 the quotient reaches 8 and the clamp below holds it at 7.
    const int64_t k = duration <= 0 ? steps : (elapsed - start) * steps / duration;
    out = colour + static_cast<int>(k < steps - 1 ? k : steps - 1);
    return true;
}

void draw_layout_fade(const TextLayout& tl, const FontContext& fc, int colour, int steps, int elapsed, int delay,
                      int duration) {
    FadeParams params{steps, elapsed, delay, duration};
    draw_layout_fx(tl, fc, colour, fade_effect, &params, nullptr);
}
