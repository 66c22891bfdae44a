// Particle pool: stepping in 16.16 fixed point, swap-with-last removal, drawing into the
// back buffer as pixels or small squares, optionally through a blend table.
#include "gfx/particles.hpp"

#include <algorithm>
#include <new>

#include "platform/display.hpp"

namespace {

// A particle may stray this far outside the frame before the default box kills it.
constexpr int default_margin = 32;

// Products and sums wrap modulo 2^32 like the 32-bit registers the motion was tuned on.
int32_t wrap_mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// v * damping / 256 from the high and low bytes, so that the product cannot overflow for
// any velocity a scene uses.
int32_t damp(int32_t v, int damping) {
    return wrap_add(wrap_mul(v >> 8, damping), static_cast<int32_t>(((v & 0xFF) * damping) >> 8));
}

bool step_particle(ParticleSystem* ps, Particle* p) {
    if (p->delay > 0) {
        --p->delay;
        return true;
    }
    if (p->life != 0) {
        if (p->age >= p->life) return false;
        ++p->age;
    }
    p->vx = wrap_add(p->vx, ps->wind);
    p->vy = wrap_add(p->vy, wrap_add(ps->gravity, ps->lift));
    const int j = ps->jitter;
    if (j > 0) {
        p->vx = wrap_add(p->vx, rng_range(ps->rng, -j, j));
        p->vy = wrap_add(p->vy, rng_range(ps->rng, -j, j));
    } else if (j < 0) {
        const int32_t push = static_cast<int32_t>(0u - static_cast<uint32_t>(j));
        p->vx = wrap_add(p->vx, push);
        p->vy = wrap_add(p->vy, push);
    }
    if (ps->damping != 256) {
        p->vx = damp(p->vx, ps->damping);
        p->vy = damp(p->vy, ps->damping);
    }
    p->x = wrap_add(p->x, p->vx);
    p->y = wrap_add(p->y, p->vy);
    if (ps->floor_y >= 0 && p->y > wrap_mul(ps->floor_y, 65536) && p->vy > 0) {
        p->y = wrap_mul(ps->floor_y, 65536);
        p->vy = -wrap_mul(p->vy >> 8, ps->bounce);
        p->vx = wrap_mul(ps->bounce / 2 + 128, p->vx >> 8);
    }
    const int px = p->x >> 16;
    const int py = p->y >> 16;
    if (px >= ps->bound_x0 && px < ps->bound_x1 && py >= ps->bound_y0 && py < ps->bound_y1) return true;
    if (ps->wrap == 0) return false;
    // The box sides in 16.16 are kept in 64 bits so that a box near the int range cannot
    // turn the wrap loops into endless ones.
    const int64_t x0 = int64_t{ps->bound_x0} * 65536;
    const int64_t x1 = int64_t{ps->bound_x1} * 65536;
    const int64_t y0 = int64_t{ps->bound_y0} * 65536;
    const int64_t y1 = int64_t{ps->bound_y1} * 65536;
    const int64_t w = x1 - x0;
    const int64_t h = y1 - y0;
    if (w <= 0 || h <= 0) return false;
    int64_t x = p->x;
    int64_t y = p->y;
    while (x < x0) x += w;
    while (x >= x1) x -= w;
    while (y < y0) y += h;
    while (y >= y1) y -= h;
    p->x = static_cast<int32_t>(x);
    p->y = static_cast<int32_t>(y);
    return true;
}

void plot(const ParticleSystem* ps, int x, int y, uint8_t colour) {
    uint8_t& pixel = back_buffer()[y * screen_width + x];
    pixel = ps->blend ? ps->blend[colour * 256 + pixel] : colour;
}

}  // namespace

int particles_init(ParticleSystem* ps, int capacity) {
    ps->particles = capacity > 0 ? new (std::nothrow) Particle[static_cast<size_t>(capacity)] : nullptr;
    ps->capacity = ps->particles ? capacity : 0;
    ps->count = 0;
    ps->gravity = 0;
    ps->wind = 0;
    ps->lift = 0;
    ps->damping = 256;
    ps->jitter = 0;
    ps->floor_y = -1;
    ps->bounce = 0;
    particles_set_bounds(ps, -default_margin, -default_margin, screen_width + default_margin,
                         screen_height + default_margin, 0);
    ps->blend = nullptr;
    rng_seed(ps->rng, 1);
    return (capacity > 0 && !ps->particles) ? 1 : 0;
}

void particles_free(ParticleSystem* ps) {
    delete[] ps->particles;
    ps->particles = nullptr;
    ps->capacity = 0;
    ps->count = 0;
}

void particles_set_bounds(ParticleSystem* ps, int x0, int y0, int x1, int y1, int wrap) {
    ps->bound_x0 = x0;
    ps->bound_y0 = y0;
    ps->bound_x1 = x1;
    ps->bound_y1 = y1;
    ps->wrap = wrap;
}

Particle* particle_add(ParticleSystem* ps, int32_t x, int32_t y, int32_t vx, int32_t vy, int life, int colour,
                       int colour_span) {
    if (ps->count >= ps->capacity) return nullptr;
    Particle* p = &ps->particles[ps->count++];
    p->x = x;
    p->y = y;
    p->vx = vx;
    p->vy = vy;
    // The field holds 16 bits: a longer life would otherwise wrap to a short one.
    p->life = static_cast<uint16_t>(std::clamp(life, 0, 65535));
    p->age = 0;
    p->delay = 0;
    p->colour = static_cast<uint8_t>(colour);
    p->colour_span = static_cast<int8_t>(std::clamp(colour_span, -128, 127));
    p->size = 1;
    return p;
}

int particles_update(ParticleSystem* ps, int steps) {
    for (int s = 0; s < steps; ++s) {
        int i = 0;
        while (i < ps->count) {
            if (step_particle(ps, &ps->particles[i])) {
                ++i;
            } else {
                // The last particle takes the dead one's slot and is stepped at once there.
                ps->particles[i] = ps->particles[--ps->count];
            }
        }
    }
    return steps;
}

int particle_colour(const Particle* p) {
    if (p->life == 0) return p->colour;
    return (p->colour + p->colour_span * p->age / p->life) & 0xFF;
}

void particles_draw(const ParticleSystem* ps) {
    for (int i = 0; i < ps->count; ++i) {
        const Particle& p = ps->particles[i];
        const int x = p.x >> 16;
        const int y = p.y >> 16;
        const uint8_t colour = static_cast<uint8_t>(particle_colour(&p));
        if (p.size <= 1) {
            if (x >= 0 && x < screen_width && y >= 0 && y < screen_height) plot(ps, x, y, colour);
            continue;
        }
        const int s = p.size;
        const int left = std::max(x - s / 2, 0);
        const int right = std::min(x - s / 2 + s - 1, screen_width - 1);
        const int top = std::max(y - s / 2, 0);
        const int bottom = std::min(y - s / 2 + s - 1, screen_height - 1);
        for (int row = top; row <= bottom; ++row)
            for (int col = left; col <= right; ++col) plot(ps, col, row, colour);
    }
}
