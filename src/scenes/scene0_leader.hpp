// Scene 0, the film leader: what the tests reach beyond the driver.
#pragma once

#include <cstdint>

// Direction from the screen centre in 256ths of a turn (0 up, clockwise) and distance in
// pixels (at most 255) of every pixel, row-major; null until the first start that can
// allocate them. Built once and kept.
const uint8_t* leader_angle_map();
const uint8_t* leader_distance_map();

// Allocates the maps when missing and fills them once; true when both are ready.
bool leader_maps_prepare();
// The leader background at t ticks into the countdown: the disc with the sector swept so
// far this second, two rings and the cross hairs (a plain colour without the maps).
void draw_leader(uint32_t t);

// Test seam: the maps are freed and forgotten.
void leader_maps_release();
