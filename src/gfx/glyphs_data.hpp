// The constant bitmaps behind the three glyph sets, indexed by code page 850 code.
// 8-pixel rows are one byte with bit 7 leftmost; 16-pixel rows one word with bit 15 leftmost.
#pragma once

#include <cstdint>

extern const uint8_t glyph_rows_8x8[256][8];
extern const uint8_t glyph_rows_8x16[256][16];
extern const uint16_t glyph_rows_16x16[256][16];
