// Font contexts: a glyph set seen through a scale, a letter spacing, a line gap and
// proportional glyph widths measured from the ink of each glyph; measuring and drawing
// one line of code page 850 text into the back buffer.
#pragma once

#include <cstdint>

#include "gfx/glyphs.hpp"

struct FontContext {
    const Font* font = nullptr;
    int cell_width = 8;
    int cell_height = 8;
    int proportional = 1;     // glyphs advance by their ink width
    int scale = 256;          // size in 256ths
    int spacing = 1;          // pixels after every character
    int line_gap = 0;         // pixels between lines
    int space_width = 3;      // ink width given to the space
    uint8_t left[256] = {};   // first ink column of each glyph, 0 when empty
    uint8_t width[256] = {};  // ink columns of each glyph, 0 when empty
};

// Cell from the glyph set's kind, scale 256, spacing 1, no line gap, space 3 (8-pixel cells)
// or 6 (16-pixel cells) wide, and the ink extent of every glyph. Contexts are always
// proportional, whatever is asked.
void font_context_init(FontContext& fc, const Font& font, int proportional);

// 15 where glyph ch has ink at column x, row y of its cell; -1 elsewhere, outside the
// cell, or when ch has no glyph.
int glyph_pixel(const FontContext& fc, int ch, int x, int y);

// Scaled ink width (the space's own width for a space) plus the spacing.
int glyph_advance(const FontContext& fc, int ch);

// Sum of the advances up to the end or the first line feed, minus one spacing; 0 when empty.
int text_width(const FontContext& fc, const char* text);

int line_height(const FontContext& fc);

// Draws glyph ch with its ink starting at column x and its cell's top row at y, clipped to
// the frame. colour < 0 draws the glyph's own colour 15. size is in 256ths on top of the
// context's scale. With a blend table (256 x 256) an ink pixel becomes
// blend[old pixel + colour * 256].
void draw_glyph(const FontContext& fc, int x, int y, int ch, int colour, int size, const uint8_t* blend);

// One line of code page 850 text from x, up to the end or a line feed.
void draw_text(const FontContext& fc, int x, int y, const char* text, int colour);
void draw_text_centered(const FontContext& fc, int y, const char* text, int colour);
