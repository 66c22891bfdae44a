// The scene framework: one driver for all nine scenes, their shared first-use set-up and
// the film finish. See framework.hpp for how a scene file is put together.
#include "scenes/framework.hpp"

#include <cstring>

#include "driver/sequencer.hpp"
#include "gfx/draw.hpp"
#include "gfx/glyphs.hpp"
#include "imagery/background_cache.hpp"
#include "imagery/photo_filter.hpp"
#include "imagery/photo_model.hpp"
#include "platform/display.hpp"
#include "platform/frame_clock.hpp"

FontContext font_medium;
FontContext font_small;
FontContext font_large;

namespace {

// Scratch buffer the shake copies the finished drawing into.
constexpr int shake_scratch = 4;

// The live tick mixed into the seed, or the tick the demo sees when the calendar time is
// fixed, so that a recording (whose clock is frozen) draws the same seed on every run.
uint32_t seed_tick() { return calendar_time_fixed() ? ticks_now() : tick_counter(); }

void build_missing_glyph_sets() {
    if (!font_8x8.glyphs) build_font_8x8();
    if (!font_8x16.glyphs) build_font_8x16();
    if (!font_16x16.glyphs) build_font_16x16();
}

void init_shared_fonts() {
    font_context_init(font_medium, font_8x16, 1);
    font_context_init(font_small, font_8x8, 1);
    font_context_init(font_large, font_16x16, 1);
    font_large.spacing = 2;
    font_medium.spacing = 1;
    font_small.line_gap = 3;
}

}  // namespace

void run_scene_driver(SceneDriverState& state, uint32_t duration, const SceneSteps& steps) {
    const uint32_t now = ticks_now();
    if (!state.scene_running) {
        state.scene_running = true;
        scene_start_tick = now;
        state.last_frame_tick = now;
        steps.init();
        return;
    }
    const uint32_t elapsed = ticks_between(scene_start_tick, now);
    if (elapsed >= duration) {
        if (steps.cleanup) steps.cleanup();
        state.scene_running = false;
        scene_finished();
        return;
    }
    if (ticks_between(state.last_frame_tick, now) < scene_frame_ticks) return;
    state.last_frame_tick += scene_frame_ticks;
    // Fallen behind by a whole frame: start the cadence again from now rather than catch up.
    if (ticks_between(state.last_frame_tick, now) >= scene_frame_ticks) state.last_frame_tick = now;
    // elapsed < duration <= 2^32 / 1000 for every scene, so the product cannot wrap.
    steps.render(elapsed, 1, elapsed * 1000u / duration);
}

void scenes_first_use_init() {
    if (first_use_done) return;
    first_use_done = true;
    scene_seed = hash32(calendar_time_seconds() ^ (seed_tick() * 0x9E3779B1u));
    build_missing_glyph_sets();
    init_shared_fonts();
    fill_semitone_rates();
    load_sounds();
    for (int k = 0; k < 6; ++k) scratch_buffer(k);
    // The film tables are read off the grading's shade tables.
    grading_tables_init();
    imagery_init();
    build_photo_model();
}

void scene_init_begin(int scene, Rng& rng, Melody* melody) {
    scenes_first_use_init();
    if (scene == 0) imagery_reseed();
    film_damage_reset();
    const SceneSeedConstants& seeds = scene_seed_constants[scene];
    rng_seed(rng, scene_seed ^ seeds.rng);
    if (melody && seeds.has_melody)
        melody_init(melody, scene_seed ^ seeds.melody, seeds.melody_start, seeds.melody_low, seeds.melody_high);
}

void scene_init_end() {
    clear_back_buffer(0);
    present_frame();
    scene_start_tick = ticks_now();
}

void film_frame_start(Rng& rng, int jitter, int& dx, int& dy, int cache_steps) {
    frame_jitter(&rng, jitter, &dx, &dy);
    if (cache_steps > 0) background_cache_advance(cache_steps);
}

void film_shake(int dx, int dy, int fill) {
    if (dx == 0 && dy == 0) return;
    uint8_t* copy = scratch_buffer(shake_scratch);
    if (!copy || !back_buffer) return;
    std::memcpy(copy, back_buffer, 64000);
    blit_image_offset(copy, dx, dy, fill);
}

void apply_flickering_grading(Rng& rng, GradingParams& grading, int flicker) {
    const int brightness = grading.brightness;
    grading.brightness = brightness * flicker_level(&rng, flicker) / 1000;
    apply_grading(grading);
    grading.brightness = brightness;
}

void film_finish(Rng& rng, GradingParams& grading, const FilmFinish& finish) {
    draw_film_damage(&rng, finish.damage);
    apply_photo_filter(&rng, finish.tone, finish.vignette);
    apply_flickering_grading(rng, grading, finish.flicker);
    present_frame();
}
