// Scene 7, the photograph burns: what the tests reach beyond the driver.
#pragma once

#include <cstdint>

#include "gfx/particles.hpp"
#include "imagery/photo_model.hpp"
#include "imagery/renderer.hpp"
#include "util/random.hpp"

constexpr int crack_count = 7;
constexpr int crack_max_points = 90;

struct Crack {
    uint32_t start;  // tick from which the crack runs
    int count;       // points stored, 0..90
    int16_t x[crack_max_points];
    int16_t y[crack_max_points];
};

struct CrackSet {
    Crack cracks[crack_count];
    int sounded;  // cracks 0..sounded - 1 have knocked
};

// Seven cracks, in order, each from a random point of one of the card's four edges, walking
// inward about 2 pixels a step with a wandering heading until it leaves the card's inner
// rectangle (left + 2..right - 3, top + 2..bottom - 3) or has 90 points; crack m starts
// between ticks 105 + 98m and 160 + 98m. Clears the knocks.
void build_cracks(CrackSet& set, Rng& rng, int left, int top, int right, int bottom);
// Knocks once for each crack, in order, as it begins to show at tick e.
void knock_cracks(CrackSet& set, uint32_t e);
// Draws every crack that has started by tick e, two points every three ticks up to its
// point count.
void draw_cracks(const CrackSet& set, uint32_t e);

// Scorch table k maps colour c to c darkened by 0.028 k, for k = 0..13; built by
// build_scorch_tables before the first burn.
constexpr int scorch_steps = 14;
void build_scorch_tables();

// The flame front over the burn order at tick e: 0 until tick 840, easing (cubic in-out)
// to 252 at tick 2660.
int fire_front(uint32_t e);
// Burns the back buffer where the burn order (255 = never burns) is within reach of the
// front: scorched ahead of it, charred, a bright edge, cooling embers, dithered ash behind;
// j (0..2) flickers the edge and the embers.
void burn_picture(const uint8_t* order, int front, int j);
// Up to 110 tries at random pixels: flames rise from the edge of the front and flakes of
// ash from just behind it. Stops when the pool is full; returns the particles added.
int emit_fire(ParticleSystem* system, Rng& rng, const uint8_t* order, int front);

// A face cut out of the card: 56 x 64 palette indices (0 = transparent), top-left at (x, y).
// Particles the fire's pool holds.
constexpr int fire_capacity = 1600;
constexpr int face_count = photo_figure_count;
constexpr int face_block_width = 56;
constexpr int face_block_height = 64;
struct FaceCutout {
    uint8_t pixels[face_block_width * face_block_height];
    int x;
    int y;
};

// faces[f - 1] holds the face pixels of figure f (identity bit 7 set and figure number f)
// around the head centre of figure f in view.
void cut_out_faces(FaceCutout faces[face_count], const uint8_t* picture, const uint8_t* identity, const View& view);
// The figures 1..8 in the order their faces rise.
void shuffle_rise_order(int order[face_count], Rng& rng);

// From tick 2835 the faces rise one every 52 ticks, each with its falling music-box note
// played whatever the voices are busy with; next_note counts the notes played.
void play_rise_notes(int& next_note, uint32_t e);
// From tick 2835: the faces leave blank shapes of bare paper on the card (the face pixels
// of identity) and float up one every 52 ticks in `order`, ever faster (37 pixels in 150
// ticks), swaying and darkening: down their ramp, then to black in a random order of each
// face's own (from scene_seed) from 50 ticks, then crumbling away in the same order from
// 100 ticks until they are gone at 150.
void draw_rising_faces(const FaceCutout faces[face_count], const int order[face_count], const uint8_t* identity,
                       uint32_t e);

// The current run's cracks, rise order and fire particles.
const CrackSet& fire_cracks();
const int* fire_rise_order();
bool fire_particles_on();
const ParticleSystem& fire_particles();
