// Scene 5, the photograph wears away: what the tests reach beyond the driver.
#pragma once

#include <cstdint>

#include "gfx/particles.hpp"
#include "util/random.hpp"

// The front runs from 0 (nothing worn) to erosion_front_end over the order values of the
// distance image; dust lifts only from pixels the front has just passed.
constexpr int erosion_front_end = 272;
constexpr int rim_width = 3;
constexpr int fresh_width = 6;
constexpr int dust_front_limit = 262;
constexpr int dust_colour_limit = 120;
constexpr int dust_capacity = 1400;
constexpr int dust_tries = 90;

struct ErosionTables {
    // Palette index -> the flat pale tone of worn picture (the grey ramp folded into the top
    // of the highlight ramp, highlights kept, everything else one light highlight).
    uint8_t dust[256];
    // Palette index -> the same index a little darker within its ramp: the rim ahead of the
    // front.
    uint8_t rim[256];
};
// Built at each start of the scene (the same every time).
void build_erosion_tables();
const ErosionTables& erosion_tables();

// Progress of the front at tick e (16.16, 0 before tick 350, 1 from tick 2800) and the front
// itself, eased in (cubic) over 0..272.
int32_t erosion_progress(uint32_t e);
int erosion_front(uint32_t e);

// Back buffer = the photograph worn down to front along the order image: dust where the
// order value k satisfies k + 3 < front, the darkened rim where k < front <= k + 3, the
// picture elsewhere. A missing image leaves a black frame.
void erode_picture(const uint8_t* photo, const uint8_t* order, int front);

// While 0 < front < 262: 90 tries at random pixels; each that the front has just passed
// (k < front <= k + 6) and whose picture colour is below 120 lets a grain of its colour lift
// off. Stops when the pool is full. Returns the grains added; draws nothing outside the range.
int emit_dust(ParticleSystem* dust, Rng& rng, const uint8_t* photo, const uint8_t* order, int front);

// The dark ovals around the eight heads between ticks 2870 and 3290: darkening over 140
// ticks, then fading over 280.
void draw_head_rings(uint32_t e);

// Whether this run's dust pool could be allocated, and the pool itself.
bool erosion_dust_on();
const ParticleSystem& erosion_dust();
