// Text layout: code page 850 text broken into lines inside a width (left, centred, right or
// justified), every glyph's position recorded, and the layout drawn whole, typed out glyph by
// glyph behind a blinking cursor, through a per-glyph effect, or faded in along a ramp of
// palette indices.
#pragma once

#include <cstdint>

#include "text/font_context.hpp"

struct PlacedGlyph {
    int16_t x;      // pen x where the glyph's ink starts
    int16_t y;      // top row of the glyph's line
    uint8_t ch;     // code page 850 character
    uint8_t line;   // line number from 0
    int16_t index;  // sequence number in the layout from 0
    int16_t word;   // word number in the layout from 0
};

struct TextLayout {
    PlacedGlyph* glyphs = nullptr;
    int count = 0;
    int capacity = 0;
    int lines = 0;
    int words = 0;
    int x = 0;      // left edge of the ink after layout
    int y = 0;      // top
    int width = 0;  // ink width
    int height = 0;
};

enum TextAlign { align_left = 0, align_centre = 1, align_right = 2, align_justify = 3 };

// Room for capacity glyphs; returns nonzero on success, and leaves capacity 0 (a layout
// that places nothing) when the memory cannot be had.
int text_layout_init(TextLayout& tl, int capacity);
void text_layout_free(TextLayout& tl);

// Lays text out from (x, y) inside width pixels; returns the number of glyphs placed.
// Spaces separate words, a line feed ends a paragraph, a word wider than the line is cut.
// Glyphs beyond the capacity are not stored but still take their room.
int text_layout(TextLayout& tl, const FontContext& fc, const char* text, int x, int y, int width, int align);

void draw_layout(const TextLayout& tl, const FontContext& fc, int colour);

// Shows the first elapsed / ticks_per_glyph glyphs and, when cursor_colour >= 0, a block
// cursor after them that blinks with a period of 70 ticks. Returns 1 once all are shown.
int draw_layout_typed(const TextLayout& tl, const FontContext& fc, int colour, int elapsed, int ticks_per_glyph,
                      int cursor_colour);

// What an effect may change for one glyph before it is drawn.
struct GlyphEffect {
    int dx;
    int dy;
    int colour;
    int size;  // 256ths
    int visible;
    uint8_t ch;
};
using GlyphEffectFn = void (*)(const PlacedGlyph& glyph, GlyphEffect& state, void* effect_data);

void draw_layout_fx(const TextLayout& tl, const FontContext& fc, int colour, GlyphEffectFn effect, void* effect_data,
                    const uint8_t* blend);

// Glyph i appears at tick i * delay and climbs from colour through steps palette indices
// over duration ticks (at once when duration <= 0).
void draw_layout_fade(const TextLayout& tl, const FontContext& fc, int colour, int steps, int elapsed, int delay,
                      int duration);

// The colour the fade gives glyph index at elapsed; false while the glyph is not shown yet.
bool layout_fade_colour(int index, int colour, int steps, int elapsed, int delay, int duration, int& out);
