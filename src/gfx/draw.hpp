// Drawing primitives into the back buffer, all clipped to the 320x200 frame, and the six
// frame-sized scratch buffers that scenes use as off-screen images (what each holds is named
// by the scenes that use it).
// A colour is a palette index; only the low 8 bits of the argument count.
#pragma once

#include <cstdint>

void clear_back_buffer(int colour);
void put_pixel(int x, int y, int colour);
void draw_line(int x0, int y0, int x1, int y1, int colour);
void draw_rect(int x0, int y0, int x1, int y1, int colour);
void fill_rect(int x0, int y0, int x1, int y1, int colour);
void fill_circle(int cx, int cy, int radius, int colour);

constexpr int scratch_buffer_count = 6;

// Index 0..5: a screen_bytes buffer, zero-filled on first request and kept for the
// program's life; any other index, or a failed allocation, gives nullptr.
uint8_t* scratch_buffer(int index);
