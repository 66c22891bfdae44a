// Film damage and projector unsteadiness: wandering scratches, dust, an occasional hair,
// the frame shake and the flicker of the lamp. Every random number comes from the scene's
// Rng in a fixed order, so a recorded run is the same every time.
#include <algorithm>
#include <cstdint>

#include "gfx/draw.hpp"
#include "imagery/photo_filter.hpp"
#include "platform/display.hpp"
#include "util/random.hpp"
#include "util/tables.hpp"

namespace {

// The damage on the film starts afresh with every scene; the lamp's flicker carries on
// from one scene into the next, so it stays out of the reset.
struct FilmDamage {
    FilmScratch scratches[3] = {};
    FilmHair hair = {};
};
struct FilmState {
    FilmDamage damage;
    int flicker_value = 1000;
};
FilmState film;

void draw_scratch(const FilmScratch& s) {
    const uint8_t* table = s.bright ? scratch_light_table() : scratch_dark_table();
    for (int y = 0; y < screen_height; ++y) {
        const uint32_t h = hash3(static_cast<uint32_t>(y >> 3), static_cast<uint32_t>(s.life), s.seed);
        // Gaps in 8-row pieces; the scratch wavers by one column.
        if ((h & 7) == 0) continue;
        uint8_t& pixel = back_buffer()[y * screen_width + s.x + static_cast<int>((h >> 8) & 1)];
        pixel = table[pixel];
    }
}

void update_scratch(Rng& rng, FilmScratch& s, int intensity) {
    if (s.life > 0) {
        --s.life;
        if (rng_below(rng, 3) == 0) s.x += s.drift;
        if (s.x < 1 || s.x > screen_width - 2) {
            s.life = 0;
            return;
        }
        draw_scratch(s);
        return;
    }
    if (rng_below(rng, 4000) < 3 * static_cast<int64_t>(intensity)) {
        s.x = static_cast<int>(rng_below(rng, 300)) + 10;
        s.life = static_cast<int>(rng_below(rng, 60)) + 8;
        s.bright = rng_below(rng, 3) != 0 ? 1 : 0;
        s.drift = rng_range(rng, -1, 1);
        s.seed = rng_next(rng);
    }
}

void draw_dust(Rng& rng, int intensity) {
    const uint32_t count = rng_below(rng, static_cast<uint32_t>(intensity / 28 + 1));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t k = rng_below(rng, 5);
        const uint32_t big = rng_below(rng, 6) != 0 ? 2 : 4;
        const int s = static_cast<int>(rng_below(rng, big)) + 1;
        const int y = static_cast<int>(rng_below(rng, screen_height));
        const int x = static_cast<int>(rng_below(rng, screen_width));
        const int colour = k != 0 ? 3 : 124;  // mostly black specks, now and then a light one
        if (s > 1) fill_circle(x, y, s - 1, colour);
        put_pixel(x + s - 1, y, colour);
    }
}

int sine(int a) { return sin_table[a & 1023]; }

void update_hair(Rng& rng, int intensity) {
    FilmHair& hair = film.damage.hair;
    if (hair.countdown <= 0 && rng_below(rng, 12000) < static_cast<int64_t>(intensity)) {
        hair.countdown = static_cast<int>(rng_below(rng, 30)) + 6;
        hair.x = static_cast<int>(rng_below(rng, 300)) + 10;
        hair.y = static_cast<int>(rng_below(rng, 180)) + 10;
        hair.sx = rng_range(rng, -40, 40);
        hair.sy = rng_range(rng, -40, 40);
    }
    if (hair.countdown <= 0) return;
    --hair.countdown;
    int px = hair.x;
    int py = hair.y;
    for (int t = 256; t <= 6144; t += 256) {
        const int d = t / 24;
        const int nx = ((sine(3 * d) * 12) >> 16) + d * hair.sx / 256 + hair.x;
        const int ny = ((sine(2 * d + 90) * 7) >> 16) + d * hair.sy / 256 + hair.y;
        draw_line(px, py, nx, ny, 2);
        px = nx;
        py = ny;
    }
}

}  // namespace

FilmScratch* film_scratches() { return film.damage.scratches; }
FilmHair* film_hair() { return &film.damage.hair; }

void film_damage_reset() { film.damage = FilmDamage{}; }

void draw_film_damage(Rng* rng, int intensity) {
    if (intensity <= 0) return;
    for (FilmScratch& s : film.damage.scratches) update_scratch(*rng, s, intensity);
    draw_dust(*rng, intensity);
    update_hair(*rng, intensity);
}

void frame_jitter(Rng* rng, int p, int* a, int* b) {
    *a = 0;
    *b = 0;
    if (static_cast<int64_t>(rng_below(*rng, 1000)) < p) *b = rng_range(*rng, -1, 1);
    if (static_cast<int64_t>(rng_below(*rng, 3000)) < p) *a = rng_range(*rng, -1, 1);
}

int flicker_level(Rng* rng, int amplitude) {
    // A negative amplitude would make the draw range wrap to nearly 2^32 and throw the
    // brightness far below zero; it means "no flicker".
    amplitude = std::max(amplitude, 0);
    const int64_t drop = rng_below(*rng, static_cast<uint32_t>(amplitude) + 1);
    film.flicker_value = static_cast<int>((film.flicker_value + 1000 - drop) / 2);
    return film.flicker_value;
}
