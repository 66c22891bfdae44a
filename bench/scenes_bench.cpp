// Per-scene frame render time: each scene runs once through the sequencer on the recording
// clock (one tick per pass, as while recording, headless and silent), and every pass that
// presented a frame is timed. Reported per scene: the mean and the worst frame in
// milliseconds, and the number of frames. The budget is 3 ticks, 42.9 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "driver/sequencer.hpp"
#include "platform/device.hpp"
#include "platform/display.hpp"
#include "platform/frame_clock.hpp"
#include "scenes/framework.hpp"

namespace {

int frames_presented = 0;
bool scene_over = false;

void count_frame() { ++frames_presented; }

void BM_scene_frames(benchmark::State& state) {
    const int scene = static_cast<int>(state.range(0));
    device_install(&null_device());
    back_buffer_alloc();
    set_seed_input(true, 1);
    frame_clock_start();
    set_recording_clock(1);
    set_post_present_hook(count_frame);
    double total_ms = 0;
    double worst_ms = 0;
    int frames = 0;
    for (auto _ : state) {
        scene_over = false;
        scene_start(scene);
        run_scene(scene);  // the scene's initialisation and its black frame: not timed
        while (!scene_over) {
            advance_recording_tick();
            const int before = frames_presented;
            const auto start = std::chrono::steady_clock::now();
            scene_over = run_scene(scene) == SceneProgress::finished;
            const auto end = std::chrono::steady_clock::now();
            if (frames_presented == before) continue;
            const double ms = std::chrono::duration<double, std::milli>(end - start).count();
            total_ms += ms;
            worst_ms = std::max(worst_ms, ms);
            ++frames;
        }
    }
    state.counters["mean_ms"] = frames ? total_ms / frames : 0.0;
    state.counters["worst_ms"] = worst_ms;
    state.counters["frames"] = frames;
    set_post_present_hook(nullptr);
    set_recording_clock(0);
    frame_clock_stop();
}

BENCHMARK(BM_scene_frames)->DenseRange(0, scene_count - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
