// The portrait scene's effects on a face and its names: the features wiped away in three
// glowing diagonal sweeps that shed sparks, and a pen stroke through a guessed name.
#pragma once

#include <cstdint>

#include "imagery/renderer.hpp"
#include "text/font_context.hpp"
#include "text/layout.hpp"
#include "util/random.hpp"

// The scratch buffer (gfx/draw.hpp) that holds the picture after a sweep; scene 4's others
// are named in scene4_portraits.cpp.
constexpr int scratch_wipe_after = 3;

constexpr int spark_count = 40;
constexpr int wipe_count = 3;
constexpr int wipe_ticks = 42;
// The features' strength before and after each sweep: each takes away a third or so.
constexpr int wipe_before_strength[wipe_count] = {150, 95, 45};
constexpr int wipe_after_strength[wipe_count] = {95, 45, 0};
// Sparks fall until they reach the darkened text band.
constexpr int spark_floor_row = 143;
// The features' own face, the same stamp for every frame of the rise and of the wipes:
// no gaze, a slight bend, and a variation of its own for each figure.
constexpr int features_bend = 40;
constexpr int features_variation_step = 977;

// Position in 1/256 pixel, speed in 1/256 pixel per step; life <= 0 marks a free record.
struct Spark {
    int32_t x, y;
    int32_t vx, vy;
    int life;
    int colour;
    bool shown;  // moved by the last step and still above the floor: drawn
};

// The 40 records, for inspection.
const Spark* sparks();
void free_sparks();
// Takes the first free record, if any, at pixel (x, y) with a random speed, life and colour.
void spawn_spark(Rng& rng, int x, int y);
// Moves every live spark one step under gravity; a spark that falls below the floor row
// dies, and is not shown.
void move_sparks();
// Draws each spark the last step showed as two pixels.
void draw_sparks();

// The features of the figure's face at the given strength (0..150), drawn over the frame.
void stamp_features(const View& view, int figure, int strength);

// The features of the figure's face in the view wiped away, t ticks after they finished
// rising (0..125): sweep t / 42 runs along the diagonal, forwards, backwards, forwards,
// leaving the weaker face of its after strength behind a band of light. (cx, cy, hw, hh)
// is the face's box on screen.
void face_wipe(const View& view, int figure, int t, int cx, int cy, int hw, int hh);
// The sparks the sweep at t sheds along its line, inside the face's ellipse: four tries,
// when face_wipe can draw that face box.
void shed_sparks(Rng& rng, int t, int cx, int cy, int hw, int hh);
// The wind's whoosh that goes with the wipe at t (0..125): played in the first 3 ticks of
// each sweep, higher for the forward sweeps.
void play_wipe_whoosh(int t);

// Crosses out word w of a laid-out line (words are separated by spaces) with a double pen
// stroke that grows over 10 ticks. The advances are those of fc.
void strike_word(const TextLayout& tl, const FontContext& fc, int w, int t, int colour);
