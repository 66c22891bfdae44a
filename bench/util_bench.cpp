// Per-frame costs of the grading pass and of the noise that imagery evaluates per pixel.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "gfx/grading.hpp"
#include "platform/device.hpp"
#include "util/noise.hpp"
#include "util/random.hpp"

namespace {

// The frame's grading pass with the base table cached: a fade moves the brightness.
void BM_apply_grading_per_frame(benchmark::State& state) {
    device_install(&null_device());
    GradingParams p;
    grading_defaults(p);
    int step = 0;
    for (auto _ : state) {
        p.brightness = 500 + (step++ & 255);
        apply_grading(p);
    }
    device_install(nullptr);
}
BENCHMARK(BM_apply_grading_per_frame);

// A change of contrast every frame: the floating-point table is rebuilt each time.
void BM_apply_grading_rebuild(benchmark::State& state) {
    device_install(&null_device());
    GradingParams p;
    grading_defaults(p);
    p.material2 = material_grey;
    p.mix = 300;
    int step = 0;
    for (auto _ : state) {
        p.contrast = 800 + (step++ & 255);
        apply_grading(p);
    }
    device_install(nullptr);
}
BENCHMARK(BM_apply_grading_rebuild);

// One 320-pixel row of noise at a scale of 40 pixels per lattice cell.
void BM_value_noise_row(benchmark::State& state) {
    int32_t y = 0;
    for (auto _ : state) {
        int32_t sum = 0;
        for (int x = 0; x < 320; ++x) sum += value_noise_2d(x * (0x10000 / 40), y, 1234);
        benchmark::DoNotOptimize(sum);
        y += 0x10000 / 40;
    }
    state.SetItemsProcessed(state.iterations() * 320);
}
BENCHMARK(BM_value_noise_row);

void BM_fractal_noise_row(benchmark::State& state) {
    const int octaves = static_cast<int>(state.range(0));
    int32_t y = 0;
    for (auto _ : state) {
        int32_t sum = 0;
        for (int x = 0; x < 320; ++x) sum += fractal_noise_2d(x * (0x10000 / 40), y, octaves, 99);
        benchmark::DoNotOptimize(sum);
        y += 0x10000 / 40;
    }
    state.SetItemsProcessed(state.iterations() * 320);
}
BENCHMARK(BM_fractal_noise_row)->Arg(1)->Arg(4)->Arg(8);

void BM_rng_next(benchmark::State& state) {
    Rng rng;
    rng_seed(rng, 1);
    for (auto _ : state) benchmark::DoNotOptimize(rng_next(rng));
}
BENCHMARK(BM_rng_next);

}  // namespace
