// Scene 4, the portraits and the names: what the tests and tools reach beyond the driver.
#pragma once

#include <cstdint>

#include "audio/cues.hpp"
#include "gfx/grading.hpp"
#include "imagery/renderer.hpp"
#include "scenes/scene4_texts.hpp"
#include "text/layout.hpp"
#include "util/random.hpp"

// Timeline, in ticks: the question, then eight portraits (the last runs on to the end).
constexpr uint32_t opening_ticks = 210;
constexpr uint32_t portrait_ticks = 770;
constexpr int glimpse_count = 4;
constexpr int band_shade_levels = 7;

// A glimpse of the face's features, start and length in ticks into the portrait; a start
// of -1000 switches it off.
struct Glimpse {
    int start;
    int length;
    int strength;
    int dx, dy;
    int gaze;
    int bend;
    int variation;
};

// The scene's state, all of it rebuilt at each start (read-only outside the scene).
struct PortraitScene {
    Rng rng;  // shared by the choices, the glimpses' notes, the sparks and the film finish
    Melody melody;
    GradingParams grading;
    int shake_dx = 0;  // this frame's shake, drawn when the frame starts
    int shake_dy = 0;

    int portrait_order[portrait_count];  // figure numbers
    View portrait_view[portrait_count];
    int caption_choice[portrait_count];
    char name_question[portrait_count][name_question_bytes];
    uint8_t band_shade_tables[band_shade_levels][256];

    RenderJob job;               // renders the image of the portrait after the current one
    int pending_portrait = -1;   // the portrait the job renders, -1 when none
    int prepared_portrait = -1;  // the last portrait whose job completed
    int current_portrait = -1;

    TextLayout question, description, names, caption;
    int question_typed = 0;
    int description_typed = 0;
    int names_typed = 0;
    int caption_typed = 0;

    Glimpse glimpses[glimpse_count];
    int name_tick = 0;  // when the features start to rise, in ticks into the portrait
};

const PortraitScene& portrait_scene();

// The image shown for portrait p: the cache's two portrait images for 0 and 1, then the
// even and odd portrait scratch buffers in turn, each rendered during the portrait before.
uint8_t* portrait_image(int p);
// Starts portrait p: its texts laid out, its glimpses and the rise of its features drawn,
// its piano note, no sparks.
void setup_portrait(int p);
// Portrait p's picture at t ticks into it: the slowly zooming image, the glimpses and the
// features rising and being wiped. Drawing only: the notes, the whoosh, the murmur and the
// sparks that go with it are the scene's update's.
void draw_portrait_picture(int p, int t);
// The texts under the current portrait at t ticks into it, as typed and struck out so far,
// without the dark edge the scene gives their letters.
void draw_portrait_texts(int t);
