// The scene framework: one driver for all nine scenes, their shared first-use set-up and
// the film finish. See framework.hpp for how a scene file is put together.
#include "scenes/framework.hpp"

#include <cassert>
#include <cstring>

#include "audio/output.hpp"
#include "gfx/draw.hpp"
#include "gfx/glyphs.hpp"
#include "imagery/background_cache.hpp"
#include "imagery/photo_filter.hpp"
#include "imagery/photo_model.hpp"
#include "platform/display.hpp"
#include "platform/frame_clock.hpp"

namespace {

struct FrameworkState {
    SceneDriverState drivers[scene_count];
    uint32_t scene_start_tick = 0;
    bool seed_given = false;
    uint32_t seed_input = 0;
    uint32_t scene_seed = 0;
    bool first_use_done = false;
    FontContext font_medium;
    FontContext font_small;
    FontContext font_large;
};
FrameworkState framework;

void build_missing_glyph_sets() {
    if (!font_8x8().glyphs) build_font_8x8();
    if (!font_8x16().glyphs) build_font_8x16();
    if (!font_16x16().glyphs) build_font_16x16();
}

void init_shared_fonts() {
    font_context_init(framework.font_medium, font_8x16(), 1);
    font_context_init(framework.font_small, font_8x8(), 1);
    font_context_init(framework.font_large, font_16x16(), 1);
    framework.font_large.spacing = 2;
    framework.font_medium.spacing = 1;
    framework.font_small.line_gap = 3;
}

// A new photograph's seed, from the one before it (0 for the first): the seed input, or the
// calendar time without one, mixed with the tick the seed formulas read.
uint32_t draw_scene_seed(uint32_t previous) {
    const uint32_t input = framework.seed_given ? framework.seed_input : calendar_time_seconds();
    return hash32(input ^ (seed_ticks() * 0x9E3779B1u) ^ previous);
}

void new_photograph(uint32_t previous) {
    framework.scene_seed = draw_scene_seed(previous);
    imagery_reseed(framework.scene_seed);
}

}  // namespace

void set_seed_input(bool given, uint32_t n) {
    framework.seed_given = given;
    framework.seed_input = n;
    set_seed_ticks_reproducible(given);
}

uint32_t scene_seed() { return framework.scene_seed; }
bool first_use_done() { return framework.first_use_done; }
void set_first_use_done(bool done) { framework.first_use_done = done; }

SceneProgress run_scene(int scene) { return drive_scene(framework.drivers[scene], scene_table[scene], scene); }

SceneProgress drive_scene(SceneDriverState& state, const SceneDescription& description, int scene) {
    const uint32_t now = ticks_now();
    if (!state.running) {
        state.running = true;
        framework.scene_start_tick = now;
        description.steps->init(scene);
        // The set-up restarted the scene's clock once it was done (it may take ticks of its
        // own live); the frames keep to the clock's grid from there, as in a recording.
        state.last_frame_tick = framework.scene_start_tick;
        return SceneProgress::running;
    }
    const uint32_t elapsed = ticks_between(framework.scene_start_tick, now);
    if (elapsed >= description.duration) {
        if (description.steps->cleanup) description.steps->cleanup();
        state.running = false;
        return SceneProgress::finished;
    }
    if (ticks_between(state.last_frame_tick, now) < scene_frame_ticks) return SceneProgress::running;
    state.last_frame_tick += scene_frame_ticks;
    // Fallen behind by a whole frame: start the cadence again from now rather than catch up.
    if (ticks_between(state.last_frame_tick, now) >= scene_frame_ticks) state.last_frame_tick = now;
    if (description.steps->update) description.steps->update(elapsed);
    description.steps->draw(elapsed);
    return SceneProgress::running;
}

uint32_t scene_start_tick() { return framework.scene_start_tick; }
void scene_clock_restart() { framework.scene_start_tick = ticks_now(); }

const FontContext& font_medium() { return framework.font_medium; }
const FontContext& font_small() { return framework.font_small; }
const FontContext& font_large() { return framework.font_large; }

void scenes_first_use_init() {
    if (framework.first_use_done) return;
    framework.first_use_done = true;
    new_photograph(0);
    // The card already plays: each step that takes a while on a slow machine is followed by
    // a top-up of its ring, which lasts 0.37 s.
    build_missing_glyph_sets();
    init_shared_fonts();
    fill_semitone_rates();
    audio_pump();
    load_sounds();
    for (int k = 0; k < scratch_buffer_count; ++k) scratch_buffer(k);
    // The film tables are read off the grading's shade tables.
    grading_tables_init();
    audio_pump();
    imagery_init();
    audio_pump();
    build_photo_model();
    audio_pump();
}

void scene_init_begin(int scene, Rng& rng, Melody* melody) {
    scenes_first_use_init();
    if (scene_table[scene].new_photograph) new_photograph(framework.scene_seed);
    const SceneImages& images = scene_table[scene].images;
    for (int i = 0; i < images.count; ++i) background_get(images.ids[i]);
    film_damage_reset();
    const SceneSeedConstants& seeds = scene_table[scene].seeds;
    rng_seed(rng, scene_seed() ^ seeds.rng);
    if (melody && seeds.has_melody)
        melody_init(melody, scene_seed() ^ seeds.melody, seeds.melody_start, seeds.melody_low, seeds.melody_high);
}

uint8_t* scene_image(int scene, BackgroundImage image) {
    const SceneImages& images = scene_table[scene].images;
    for (int i = 0; i < images.count; ++i)
        if (images.ids[i] == image) return background_image(image);
    assert(!"an image that is not in the scene's row of the table");
    return nullptr;
}

void scene_init_end() {
    clear_back_buffer(0);
    present_frame();
    scene_clock_restart();
}

void film_frame_start(Rng& rng, int jitter, int& dx, int& dy, int cache_steps) {
    frame_jitter(&rng, jitter, &dx, &dy);
    if (cache_steps > 0) background_cache_advance(cache_steps);
}

void film_shake(int dx, int dy, int fill) {
    if (dx == 0 && dy == 0) return;
    uint8_t* copy = scratch_buffer(scratch_frame_copy);
    if (!copy || !back_buffer()) return;
    std::memcpy(copy, back_buffer(), screen_bytes);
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
