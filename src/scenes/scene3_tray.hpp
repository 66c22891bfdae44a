// Scene 3, the developing tray: what the tests reach beyond the driver.
#pragma once

#include <cstdint>

#include "util/random.hpp"

// Development levels: 0 paper white .. 50 developed .. 63 over-developed.
constexpr int development_levels = 64;
// Row `level` of the development table: entry i is the index that palette index i of the
// finished print shows at that level.
const uint8_t* develop_table_row(int level);
// Each index moved 0.09 up its ramp: the faint light of the ripple rings.
const uint8_t* lighten_table();
// Fills both tables.
void build_develop_tables();

// Development level 0..63 at tick e.
int development_level(uint32_t e);

// 1 on the print (the card of the close-up view, corners curved with radius 4), 0 on the
// tray; screen_bytes bytes. Returns false without the scratch buffer.
bool build_print_mask(uint8_t* mask);

// Rows y0..y1 shifted sideways along a sine of amplitude pixels and period rows; with wrap
// the rows rotate, without it the uncovered end repeats the row's edge pixel.
void row_wave(int y0, int y1, int amplitude, int period, int phase, bool wrap);
// A ring wave of radius R around (cx, cy), read from scratch_frame_copy (a copy of the frame
// before any ripple).
void ripple(int cx, int cy, int amplitude, int phase, int radius);
// A faint light ring of radius r: the point at every sixth 1024th of a turn moved one
// lighten_table() step (points that fall on the same pixel move it again).
void draw_ring(int cx, int cy, int r);

// The drops falling into the bath: five slots, start -1 when free.
struct DropSlot {
    int x = 0;
    int y = 0;
    int32_t start = -1;
};
struct Drops {
    DropSlot slots[5];
    int32_t next_drop_tick = 0;
};
constexpr int drop_window_end = 2170;
// When a drop is due at tick e: into the first free slot, if there is one, with its sound;
// the next drop time is drawn whether or not a slot was free.
void new_drop(Drops& drops, Rng& rng, uint32_t e);
