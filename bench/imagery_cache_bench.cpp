// Cost of the whole background cache (every job, step by step, as the scenes spread it),
// of the heaviest single steps, and of the per-frame film finish.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "imagery/background_cache.hpp"
#include "imagery/photo_filter.hpp"
#include "imagery/photo_model.hpp"
#include "platform/display.hpp"
#include "util/random.hpp"

namespace {

void cache_setup() {
    build_photo_model();
    imagery_reseed(0x1234);
}

// The whole cache from nothing: 2,400 steps.
void BM_background_cache_whole(benchmark::State& state) {
    cache_setup();
    int steps = 0;
    for (auto _ : state) {
        background_cache_release();
        imagery_reseed(0x1234);
        steps = 0;
        while (!background_job_done(background_job_count - 1)) {
            background_cache_advance(1);
            ++steps;
        }
    }
    state.counters["steps"] = steps;
}
BENCHMARK(BM_background_cache_whole)->Unit(benchmark::kMillisecond);

// Mean cost of one step of a job, over all its steps (the job restarts when done).
void BM_background_job_step(benchmark::State& state) {
    cache_setup();
    const int j = static_cast<int>(state.range(0));
    background_cache_advance(3000);  // every job's inputs exist
    for (auto _ : state) {
        if (background_job_step(j)) {
            state.PauseTiming();
            imagery_reseed(0x1234);  // restarts the seeded jobs
            state.ResumeTiming();
        }
    }
}
// Grain texture, border mask, distance transform, radial field.
BENCHMARK(BM_background_job_step)
    ->Arg(job_grain)
    ->Arg(job_border_mask)
    ->Arg(job_face_distance)
    ->Arg(job_edge_field)
    ->Unit(benchmark::kMicrosecond);

void BM_apply_photo_filter(benchmark::State& state) {
    back_buffer_alloc();
    imagery_init();
    for (int i = 0; i < screen_bytes; ++i) back_buffer()[i] = static_cast<uint8_t>(i * 7);
    Rng rng;
    rng_seed(rng, 3);
    for (auto _ : state) {
        apply_photo_filter(&rng, 2, 12);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * screen_bytes);
}
BENCHMARK(BM_apply_photo_filter)->Unit(benchmark::kMicrosecond);

void BM_draw_film_damage(benchmark::State& state) {
    back_buffer_alloc();
    imagery_init();
    std::memset(back_buffer(), 60, screen_bytes);
    film_damage_reset();
    Rng rng;
    rng_seed(rng, 3);
    for (auto _ : state) {
        draw_film_damage(&rng, 600);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_draw_film_damage)->Unit(benchmark::kMicrosecond);

}  // namespace
