// Accented capitals drawn as the plain capital plus small marks above it. The glyph sets
// squeeze an accented capital into its cell; a layout made with layout_text_accented
// instead draws the base letter and adds the accent as dots above the letter's top row.
//
// The accents of a layout are kept in one of 24 slots (one accent kind for each of its
// first 160 glyphs); when all are taken the newest layout takes slot 0 from its owner.
#pragma once

#include "text/layout.hpp"

enum AccentKind { accent_none = 0, accent_acute = 1, accent_grave = 2, accent_circumflex = 3, accent_diaeresis = 4 };

// The plain capital and accent of an accented capital of code page 850; false for any
// other code.
bool accented_capital(int ch, uint8_t& base, int& kind);

// text_layout of utf8_to_cp850(utf8), then the accented capitals among the first 160
// glyphs become their base letters and their accents are recorded. Returns the glyph count.
int layout_text_accented(TextLayout& tl, const FontContext& fc, const char* utf8, int x, int y, int width, int align);

// Frees the layout's slot, if it has one (before the layout is freed or reused).
void release_accents(const TextLayout& tl);

// The three ways of drawing a layout, followed by the accent marks of the glyphs shown.
void draw_layout_accented(const TextLayout& tl, const FontContext& fc, int colour);
int draw_layout_typed_accented(const TextLayout& tl, const FontContext& fc, int colour, int elapsed,
                               int ticks_per_glyph, int cursor_colour);
void draw_layout_fade_accented(const TextLayout& tl, const FontContext& fc, int colour, int steps, int elapsed,
                               int delay, int duration);

// For tests: the accent kind recorded for glyph i of the layout (0 when none or no slot).
int layout_accent(const TextLayout& tl, int i);
