// Cost of rendering the photograph a row at a time in each framing, and of face stamps
// found in the cache and made anew.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "imagery/face_stamps.hpp"
#include "imagery/photo_model.hpp"
#include "imagery/renderer.hpp"
#include "platform/display.hpp"

namespace {

void portrait_of_figure_7(View* v) { view_portrait(v, 7, 118.0f, 0.0f, 0.26f * figure_heads[7][3]); }

// One row per iteration, running through all 200 rows and starting over, so that the
// figure reports the mean cost of a row over the whole image.
void BM_render_row(benchmark::State& state, void (*make)(View*), int mode) {
    build_photo_model();
    std::vector<uint8_t> target(screen_bytes), identity(screen_bytes);
    View v;
    make(&v);
    RenderJob job;
    render_job_init(&job, &v, mode, render_all_figures, target.data(), identity.data(), screen_width, screen_height);
    for (auto _ : state) {
        if (render_job_step(&job, 1)) {
            render_job_init(&job, &v, mode, render_all_figures, target.data(), identity.data(), screen_width,
                            screen_height);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_render_row, whole_photo, view_whole_photo, 0);
BENCHMARK_CAPTURE(BM_render_row, group_card, view_group, render_mode_card);
BENCHMARK_CAPTURE(BM_render_row, close_up_card, view_close_up, render_mode_card);
BENCHMARK_CAPTURE(BM_render_row, portrait, portrait_of_figure_7, 0);
BENCHMARK_CAPTURE(BM_render_row, backdrop_only, view_whole_photo, render_mode_backdrop_only);

// A portrait's face pixels to stamp on.
View stamp_setup() {
    build_photo_model();
    back_buffer_alloc();
    View v;
    portrait_of_figure_7(&v);
    RenderJob job;
    render_job_init(&job, &v, 0, render_all_figures, back_buffer(), nullptr, screen_width, screen_height);
    render_job_step(&job, screen_height);
    return v;
}

// A blink or glance already seen: the stamp comes from the cache and is applied.
void BM_face_stamp_hit(benchmark::State& state) {
    const View v = stamp_setup();
    std::vector<uint8_t> face(back_buffer(), back_buffer() + screen_bytes);
    for (auto _ : state) {
        std::memcpy(back_buffer(), face.data(), screen_bytes);
        draw_face_stamp(&v, 7, 256, 0, 0, 0, 0, 0, 0);
    }
}
BENCHMARK(BM_face_stamp_hit);

// A new parameter set every time (more than the cache holds): the field is evaluated.
void BM_face_stamp_miss(benchmark::State& state) {
    const View v = stamp_setup();
    std::vector<uint8_t> face(back_buffer(), back_buffer() + screen_bytes);
    int bend = 0;
    for (auto _ : state) {
        std::memcpy(back_buffer(), face.data(), screen_bytes);
        draw_face_stamp(&v, 7, 256, 0, 0, bend, 0, 0, 0);
        bend = (bend + 1) % 64;
    }
}
BENCHMARK(BM_face_stamp_miss);

// The copy both stamp figures include, to subtract from them.
void BM_face_stamp_copy_only(benchmark::State& state) {
    stamp_setup();
    std::vector<uint8_t> face(back_buffer(), back_buffer() + screen_bytes);
    for (auto _ : state) {
        std::memcpy(back_buffer(), face.data(), screen_bytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_face_stamp_copy_only);

}  // namespace
