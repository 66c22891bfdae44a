// A small pool of point particles in 16.16 fixed point with shared physics (gravity, wind,
// lift, random jitter, damping, a floor to bounce on, a box that kills or wraps), optional
// start delay, lifetime and a colour that runs linearly over the life. Each system owns
// its own Rng, so a scene's particles come out the same on every run.
#pragma once

#include <cstdint>

#include "util/random.hpp"

struct Particle {
    int32_t x, y;        // position in pixels, 16.16
    int32_t vx, vy;      // velocity in pixels per step, 16.16
    uint16_t life;       // steps it lives; 0 = for ever
    uint16_t age;        // steps lived
    int16_t delay;       // steps to wait before moving (counts down)
    uint8_t colour;      // palette index at age 0
    int8_t colour_span;  // palette indices added over the whole life
    uint8_t size;        // side of the drawn square; 1 = one pixel
};

struct ParticleSystem {
    Particle* particles;
    int capacity;     // 0 when the pool could not be allocated
    int count;        // live particles, densely from index 0
    int32_t gravity;  // 16.16, added to vy every step
    int32_t wind;     // 16.16, added to vx every step
    int32_t lift;     // 16.16, also added to vy every step
    int damping;      // velocity factor per step in 256ths; 256 = none
    int jitter;       // random velocity kick range, 16.16 (negative: a steady push of -jitter)
    int floor_y;      // pixel row of the floor; negative = none
    int bounce;       // vertical velocity factor at the floor, 256ths
    int bound_x0, bound_y0, bound_x1, bound_y1;  // box in pixels, x1 and y1 excluded
    int wrap;                                    // 0: leaving the box kills; else wraps
    const uint8_t* blend;                        // 256x256, blend[colour * 256 + old pixel]; null for none
    Rng rng;
};

// 0 on success; 1 when the pool cannot be allocated (capacity 0, nothing can be added).
int particles_init(ParticleSystem* ps, int capacity);
void particles_free(ParticleSystem* ps);
void particles_set_bounds(ParticleSystem* ps, int x0, int y0, int x1, int y1, int wrap);
// The new particle, or null when the pool is full.
Particle* particle_add(ParticleSystem* ps, int32_t x, int32_t y, int32_t vx, int32_t vy, int life, int colour,
                       int colour_span);
int particles_update(ParticleSystem* ps, int steps);
void particles_draw(const ParticleSystem* ps);
int particle_colour(const Particle* p);
