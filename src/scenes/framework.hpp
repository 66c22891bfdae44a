// What every scene shares: the driver with its render cadence, the one-time initialisation
// of fonts, sounds and imagery, the shared fonts and seed, the per-scene seed constants, and
// the film finish that ends every frame.
//
// How a scene file uses it (scene0_leader.cpp is a complete example):
//
//     namespace {
//     SceneDriverState driver_state;
//     Rng rng;
//     GradingParams grading;
//
//     void scene_init() {
//         scene_init_begin(3, rng, &melody);    // first use, film damage reset, seeds
//         ... own set-up: background_get, layouts, grading (grading_defaults, apply_grading),
//             flags and next-event ticks, cue_loop_start ...
//         scene_init_end();                     // black frame, scene clock restarted
//     }
//     void scene_render(uint32_t elapsed, int phase, uint32_t progress) {
//         int dx, dy;
//         film_frame_start(rng, 150, dx, dy, 1);   // shake drawn, cache advanced
//         ... draw from elapsed alone ...
//         film_shake(dx, dy, 2);                   // when the scene shakes by copying
//         grading.brightness = ...;
//         film_finish(rng, grading, {damage, tone, vignette, flicker});  // ends with present
//     }
//     void scene_cleanup() { ... free per-run memory, fade what the scene leaves on ... }
//     constexpr SceneSteps steps{scene_init, scene_render, scene_cleanup};  // cleanup may be nullptr
//     }  // namespace
//
//     void scene3_driver() { run_scene_driver(driver_state, scene_duration_ticks[3], steps); }
//
// The driver calls init on the first call, then render at most once every 3 ticks with the
// ticks elapsed since the scene started, and after the duration cleanup and scene_finished.
#pragma once

#include <cstdint>

#include "audio/cues.hpp"
#include "gfx/grading.hpp"
#include "text/font_context.hpp"
#include "util/random.hpp"

// The three steps a scene gives the shared driver.
using SceneInitFn = void (*)();
using SceneRenderFn = void (*)(uint32_t elapsed, int phase, uint32_t progress);
using SceneCleanupFn = void (*)();

struct SceneSteps {
    SceneInitFn init;
    SceneRenderFn render;
    SceneCleanupFn cleanup;  // nullptr when the scene has nothing to release
};

// One per scene, kept by the scene file.
struct SceneDriverState {
    bool scene_running = false;   // initialised and not yet ended
    uint32_t last_frame_tick = 0; // tick assigned to the last rendered frame
};

// Ticks between two rendered frames.
constexpr uint32_t scene_frame_ticks = 3;

// One call per main-loop pass: initialise, render on the 3-tick cadence, or end the scene.
void run_scene_driver(SceneDriverState& state, uint32_t duration, const SceneSteps& steps);

// Fonts shared by every scene: 8x16 spacing 1, 8x8 spacing 1 with line gap 3, 16x16
// spacing 2, all proportional.
extern FontContext font_medium;
extern FontContext font_small;
extern FontContext font_large;

// Seeds, fonts, sounds, scratch buffers, imagery tables and the photograph model, once for
// the program; every later call does nothing.
void scenes_first_use_init();

// Scene k seeds its Rng with scene_seed ^ rng and, when it plays a random melody, its
// Melody with scene_seed ^ melody from the start degree within low..high. Only the low
// 16 bits are touched, so all scenes stay tied to the one photograph's seed.
struct SceneSeedConstants {
    uint32_t rng;
    bool has_melody;
    uint32_t melody;
    int melody_start;
    int melody_low;
    int melody_high;
};

// Scene number -> its seed constants.
inline constexpr SceneSeedConstants scene_seed_constants[9] = {
    {0xA0A0, false, 0, 0, 0, 0},     // 0 film leader
    {0x1111, true, 0x2222, 4, 0, 11}, // 1 title
    {0x2D2D, true, 0x3E3E, 0, -3, 7}, // 2 the posing
    {0x3333, true, 0x3434, 2, -2, 9}, // 3 the developing tray
    {0x4444, true, 0x4545, 0, -4, 6}, // 4 the portraits
    {0x5555, true, 0x5656, 4, -7, 7}, // 5 the photograph wears away
    {0x6666, false, 0, 0, 0, 0},     // 6 the genealogy
    {0x7777, false, 0, 0, 0, 0},     // 7 the photograph burns
    {0x8888, false, 0, 0, 0, 0},     // 8 closing lines and credits
};

// The first steps of every scene_init: the first-use initialisation, a new photograph when
// scene 0 starts, the film damage cleared, the scene's Rng seeded and, when melody is given
// and the scene has one, its Melody started.
void scene_init_begin(int scene, Rng& rng, Melody* melody);
// The last steps of every scene_init: one black frame, then the scene clock restarts so
// that the time the initialisation took is not part of the timeline.
void scene_init_end();

// Start of a frame: the shake of this frame (dx moves a third as often as dy) and
// cache_steps steps of the background cache (0 for none).
void film_frame_start(Rng& rng, int jitter, int& dx, int& dy, int cache_steps);
// Shakes a finished drawing by copying the back buffer to scratch buffer 4 and drawing it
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
