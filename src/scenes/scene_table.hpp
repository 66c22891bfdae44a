// The scene table: the one place that knows which scenes the demo has, in which order,
// how long each lasts, how it seeds its random choices and which cached images it needs.
//
// Adding a scene is one new file (a scene file that defines its SceneSteps, see
// framework.hpp) and one row here; the sequencer, the playlist and the framework take
// their counts and durations from this table.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>

#include "imagery/background_cache.hpp"

// The steps a scene gives the shared driver.
struct SceneSteps {
    void (*init)(int scene);           // builds the scene's state and shows one black frame
    void (*update)(uint32_t elapsed);  // decides what happens: cues and state changes (may be null)
    void (*draw)(uint32_t elapsed);    // draws one frame from elapsed and presents it
    void (*cleanup)();                 // releases per-run memory, fades sounds (may be null)
};

// Scene k seeds its Rng with scene_seed ^ rng and, when it plays a random melody, its
// Melody with scene_seed ^ melody from the start degree within low..high. Only the low
// 16 bits are touched, so all scenes stay tied to the one photograph's seed.
struct SceneSeedConstants {
    uint32_t rng;
    bool has_melody = false;
    uint32_t melody = 0;
    int melody_start = 0;
    int melody_low = 0;
    int melody_high = 0;
};

// The cached images a scene uses, completed at its start in this order (scene_image hands
// them to the scene).
struct SceneImages {
    std::array<BackgroundImage, 5> ids{};
    int count = 0;
};

struct SceneDescription {
    const SceneSteps* steps;
    uint32_t duration;  // ticks
    SceneSeedConstants seeds;
    SceneImages images;
    bool new_photograph = false;  // each start draws a new photograph (a new scene_seed)
};

// Defined by the scene files.
extern const SceneSteps scene0_steps;  // film leader
extern const SceneSteps scene1_steps;  // title
extern const SceneSteps scene2_steps;  // the posing
extern const SceneSteps scene3_steps;  // the developing tray
extern const SceneSteps scene4_steps;  // the portraits and the names
extern const SceneSteps scene5_steps;  // the photograph wears away
extern const SceneSteps scene6_steps;  // the genealogy
extern const SceneSteps scene7_steps;  // the photograph burns
extern const SceneSteps scene8_steps;  // closing lines and credits

// Scene number -> description; demo_ticks() adds the durations up (28385 ticks, 405.5 s, for these nine).
inline constexpr SceneDescription scene_table[] = {
    {&scene0_steps, 735, {.rng = 0xA0A0}, {}, true},
    {&scene1_steps,
     1190,
     {.rng = 0x1111, .has_melody = true, .melody = 0x2222, .melody_start = 4, .melody_low = 0, .melody_high = 11},
     {}},
    {&scene2_steps,
     3640,
     {.rng = 0x2D2D, .has_melody = true, .melody = 0x3E3E, .melody_start = 0, .melody_low = -3, .melody_high = 7},
     {{image_picture, image_picture_identity, image_empty_picture, image_grain, image_card}, 5}},
    {&scene3_steps,
     3220,
     {.rng = 0x3333, .has_melody = true, .melody = 0x3434, .melody_start = 2, .melody_low = -2, .melody_high = 9},
     {{image_card_far, image_border_mask}, 2}},
    {&scene4_steps,
     6580,
     {.rng = 0x4444, .has_melody = true, .melody = 0x4545, .melody_start = 0, .melody_low = -4, .melody_high = 6},
     {{image_portrait_first, image_portrait_second}, 2}},
    {&scene5_steps,
     3500,
     {.rng = 0x5555, .has_melody = true, .melody = 0x5656, .melody_start = 4, .melody_low = -7, .melody_high = 7},
     {{image_picture, image_face_distance}, 2}},
    {&scene6_steps, 3640, {.rng = 0x6666}, {}},
    {&scene7_steps, 3500, {.rng = 0x7777}, {{image_card, image_card_identity, image_edge_field}, 3}},
    {&scene8_steps, 2380, {.rng = 0x8888}, {}},
};

inline constexpr int scene_count = static_cast<int>(std::size(scene_table));

constexpr uint32_t scene_duration(int scene) { return scene_table[scene].duration; }

// The ticks of the whole demo, every scene once in order.
constexpr uint32_t demo_ticks() {
    uint32_t ticks = 0;
    for (const SceneDescription& d : scene_table) ticks += d.duration;
    return ticks;
}
// The frames of a recording of the whole demo: one per tick, and each scene's black start
// frame.
constexpr uint32_t demo_recorded_frames() { return demo_ticks() + scene_count; }
