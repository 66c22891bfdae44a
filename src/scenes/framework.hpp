// What every scene shares: the driver with its render cadence and the scene clock, the
// one-time initialisation of fonts, sounds and imagery, the shared fonts, and the film
// finish that ends every frame.
//
// How a scene file uses it (scene0_leader.cpp is a complete example):
//
//     namespace {
//     struct Scene {                           // everything the scene keeps, reset at its start
//         Rng rng;
//         GradingParams grading;
//         int dx = 0, dy = 0;                  // this frame's shake
//         const uint8_t* picture = nullptr;    // a cached image of the scene's table row
//         ...
//     };
//     Scene run;
//
//     void scene_init(int scene) {            // the scene's number, its row in the table
//         run = {};
//         scene_init_begin(scene, run.rng, &run.melody);  // first use, images, film damage, seeds
//         run.picture = scene_image(scene, image_picture);
//         ... own set-up: layouts, grading (grading_defaults, apply_grading), next-event
//             ticks, cue_loop_start ...
//         scene_init_end();                     // black frame, scene clock restarted
//     }
//     void scene_update(uint32_t elapsed) {
//         film_frame_start(run.rng, 150, run.dx, run.dy, 1);  // shake drawn, cache advanced
//         ... cues and state changes due at elapsed ...
//     }
//     void scene_draw(uint32_t elapsed) {
//         ... draw from elapsed and the scene's state, texts from scene_texts.hpp ...
//         film_shake(run.dx, run.dy, 2);       // when the scene shakes by copying
//         film_finish(run.rng, run.grading, {.damage = .., .tone = .., .vignette = .., .flicker = ..});
//     }
//     void scene_cleanup() { ... free per-run memory, fade what the scene leaves on ... }
//     }  // namespace
//
//     extern const SceneSteps scene9_steps{scene_init, scene_update, scene_draw, scene_cleanup};
//
// and one row in scene_table.hpp (steps, duration, seeds, cached images). The driver calls
// init with the scene's number on the first call, then update and draw at most once every 3
// ticks with the ticks elapsed since the scene started, and after the duration cleanup; it
// then reports the scene finished to the sequencer. Update draws from the Rng before draw
// does: the order of the draws is the film's, so moving one between them changes it.
#pragma once

#include <cstdint>

#include "audio/cues.hpp"
#include "gfx/grading.hpp"
#include "scenes/scene_table.hpp"
#include "text/font_context.hpp"
#include "util/random.hpp"

// The scratch buffer (gfx/draw.hpp) that every scene may use for a copy of the finished frame
// (shake, ripple, sweep, ...). A scene names the others it uses in its own file; one scene
// runs at a time, so different scenes' names may share a number, never this one.
constexpr int scratch_frame_copy = 4;

// Ticks between two rendered frames.
constexpr uint32_t scene_frame_ticks = 3;

enum class SceneProgress { running, finished };

// A scene's driver state: initialised and not yet ended, and the tick of its last drawn frame.
struct SceneDriverState {
    bool running = false;
    uint32_t last_frame_tick = 0;
};
// The driver for any scene description with its own driver state; run_scene is this with
// the table's row and the framework's state for that scene.
SceneProgress drive_scene(SceneDriverState& state, const SceneDescription& description, int scene);

// One call per main-loop pass for the current scene: initialise it, update and draw it on
// the 3-tick cadence, or end it (cleanup, then finished: the caller starts the next one).
SceneProgress run_scene(int scene);

// The scene clock: the tick at which the current scene's timeline began. The driver sets
// it when a scene starts and scene_init_end sets it again; a scene whose set-up carries on
// into its timeline restarts it (scene_clock_restart) when that set-up is done.
uint32_t scene_start_tick();
void scene_clock_restart();

// Fonts shared by every scene: 8x16 spacing 1, 8x8 spacing 1 with line gap 3, 16x16
// spacing 2, all proportional.
const FontContext& font_medium();
const FontContext& font_small();
const FontContext& font_large();

// The seed input that demo_start hands over: /SEED n (given) puts n where the seed formula
// reads the calendar time and has the clock count seed ticks as a recording does, so that
// every run with the same options draws the same choices. Not given, the formula reads the
// calendar time and the live tick count.
void set_seed_input(bool given, uint32_t n);
// The seed of the current photograph and of every scene's random choices: drawn by the
// first-use initialisation and again at every start of a scene whose row of the table asks
// for a new photograph.
uint32_t scene_seed();

// Seeds, fonts, sounds, scratch buffers, imagery tables and the photograph model, once for
// the program; every later call does nothing.
void scenes_first_use_init();
// Whether the first-use initialisation ran; a test seam sets it back to run it again.
bool first_use_done();
void set_first_use_done(bool done);

// The first steps of every scene_init: the first-use initialisation, a new photograph when
// a scene whose row says so starts (the leader), the scene's cached images completed, the film damage cleared, the
// scene's Rng seeded and, when melody is given and the scene has one, its Melody started.
void scene_init_begin(int scene, Rng& rng, Melody* melody);
// One of the cached images of the scene's row of the table, completed by scene_init_begin;
// null for an image the row does not name (or that could not be allocated).
uint8_t* scene_image(int scene, BackgroundImage image);
// The last steps of every scene_init: one black frame, then the scene clock restarts so
// that the time the initialisation took is not part of the timeline.
void scene_init_end();

// Start of a frame: the shake of this frame (dx moves a third as often as dy) and
// cache_steps steps of the background cache (0 for none).
void film_frame_start(Rng& rng, int jitter, int& dx, int& dy, int cache_steps);
// Shakes a finished drawing by copying the back buffer to the frame-copy scratch buffer and drawing it
// back moved by (dx, dy); uncovered pixels get fill. Nothing when dx and dy are 0.
void film_shake(int dx, int dy, int fill);

struct FilmFinish {
    int damage;    // intensity of scratches, dust and hair
    int tone;      // grain strength 0..4
    int vignette;  // depth 0..15
    int flicker;   // amplitude of the brightness flicker
};
// End of a frame: film damage, photo filter, the palette graded with a flickering
// brightness, and the frame presented. grading.brightness is left as it was given.
void film_finish(Rng& rng, GradingParams& grading, const FilmFinish& finish);
// The flickering grading alone (for scenes that finish in their own order).
void apply_flickering_grading(Rng& rng, GradingParams& grading, int flicker);
