// TEMPORARY scenes: each lasts its real scene's duration, shows a plain frame every 3 ticks
// (a flat colour per scene with a bar that grows with the scene's progress) and reports the
// end. They let the spine be run and tested before the real scenes exist. Each scene's driver
// is in placeholder_scene<N>.cpp until its real file replaces it.
#include <cstring>

#include "driver/sequencer.hpp"
#include "gfx/draw.hpp"
#include "gfx/palette.hpp"
#include "platform/display.hpp"
#include "platform/frame_clock.hpp"
#include "scenes/placeholder_scenes.hpp"
#include "scenes/scene_drivers.hpp"

namespace {

struct PlaceholderState {
    bool running = false;
    uint32_t last_frame_tick = 0;
};

PlaceholderState placeholder[9];

void set_placeholder_palette() {
    Palette palette{};
    for (int i = 0; i < 256; ++i) {
        const auto level = static_cast<uint8_t>(i >> 2);
        palette[i * 3] = level;
        palette[i * 3 + 1] = static_cast<uint8_t>(level * 7 / 8);
        palette[i * 3 + 2] = static_cast<uint8_t>(level * 5 / 8);
    }
    set_palette(palette);
}

}  // namespace

void placeholder_driver(int scene) {
    PlaceholderState& state = placeholder[scene];
    const uint32_t duration = scene_duration_ticks[scene];
    const uint32_t now = ticks_now();
    if (!state.running) {
        state.running = true;
        set_placeholder_palette();
        clear_back_buffer(0);
        present_frame();
        scene_start_tick = ticks_now();
        state.last_frame_tick = scene_start_tick;
        return;
    }
    const uint32_t elapsed = ticks_between(scene_start_tick, now);
    if (elapsed >= duration) {
        state.running = false;
        scene_finished();
        return;
    }
    if (ticks_between(state.last_frame_tick, now) < 3) return;
    state.last_frame_tick += 3;
    if (ticks_between(state.last_frame_tick, now) >= 3) state.last_frame_tick = now;
    clear_back_buffer(40 + scene * 20);
    const int bar = static_cast<int>(elapsed * 300 / duration);
    fill_rect(10, 180, 10 + bar, 186, 255);
    present_frame();
}
