// Scene 6, the genealogy: the family tree of one descendant as a half-circle fan chart of
// ten generations. Each generation sweeps in from left to right on a wider arc, linked to
// its children by growing lines; found ancestors glow as small ovals, lost ones are question
// marks with nothing above them. The view widens from three times on the descendant to the
// whole fan, each generation is named at the top while a murmur of voices rises, and the
// scene ends by counting the ancestors found, of whom not one face is left.
#include "scenes/scene6_genealogy.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/cues.hpp"
#include "gfx/draw.hpp"
#include "gfx/grading.hpp"
#include "imagery/photo_filter.hpp"
#include "platform/device.hpp"
#include "platform/frame_clock.hpp"
#include "scenes/framework.hpp"
#include "scenes/scene_texts.hpp"
#include "text/accents.hpp"
#include "text/layout.hpp"
#include "util/easing.hpp"
#include "util/fixed.hpp"
#include "util/float_math.hpp"

namespace {

// The fan's centre on screen, and in 1/8 pixel.
constexpr int fan_x = screen_width / 2;
constexpr int fan_y = 183;
constexpr int fan_x8 = fan_x * 8;
constexpr int fan_y8 = fan_y * 8;

// Timeline, in ticks since the scene started.
constexpr uint32_t zoom_start = 70;
constexpr uint32_t zoom_ticks = 1945;
constexpr uint32_t sweep_ticks = 168;  // a generation comes in from left to right
constexpr uint32_t link_ticks = 56;    // a link grows before its place is shown
constexpr uint32_t grow_ticks = 28;    // an oval grows in, a question mark waits
constexpr uint32_t captions_start = 140;
constexpr uint32_t caption_ticks = 301;
constexpr uint32_t final_caption_after = 3093;
constexpr uint32_t fade_in_ticks = 105;
constexpr uint32_t warm_start = 3080;
constexpr uint32_t warm_ticks = 210;
constexpr uint32_t murmur_end = 3325;
constexpr uint32_t fade_out_start = 3430;
constexpr uint32_t fade_out_ticks = 196;
constexpr int ticks_per_glyph = 2;
constexpr uint32_t twinkle_ticks = 9;

// Palette indices.
constexpr int background_colour = 2;
constexpr int near_link_colour = 46;  // generations 0..5
constexpr int far_link_colour = 34;   // generations 6..9
constexpr int lost_colour = 70;
constexpr int caption_colour = 104;

// Places whose centre lies more than this far outside the screen are not drawn.
constexpr int visible_margin = 20;
constexpr int visible_x0 = -visible_margin;
constexpr int visible_x1 = screen_width + visible_margin;
constexpr int visible_y0 = -visible_margin;
constexpr int visible_y1 = screen_height + visible_margin;

// Captions: the generation's name on one line at the top, the count in two at the centre
// (their places in scene_texts.hpp).
constexpr int caption_capacity = generation_place.capacity;
static_assert(found_place.capacity == caption_capacity, "one layout holds both");
constexpr size_t caption_bytes = 128;

// The murmur grows by one step per generation from its start volume.
constexpr int murmur_start_volume = 20;
constexpr int murmur_generation_step = 22;
constexpr uint32_t murmur_start_ms = 3000;
constexpr uint32_t murmur_fade_ms = 2500;
constexpr uint32_t murmur_stop_ms = 4000;
constexpr int breath_volume = 90;
constexpr uint32_t breath_start_ms = 1000;
constexpr uint32_t cleanup_stop_ms = 300;

// Film: a slight shake, two background cache steps a frame, the shake's fill colour.
constexpr int shake_jitter = 80;
constexpr int cache_steps = 2;
constexpr int shake_fill = 2;
constexpr FilmFinish film_look{.damage = 50, .tone = 2, .vignette = 9, .flicker = 50};

// The sounds this scene plays.
constexpr SoundId breath_sound = sound_souffle;
constexpr SoundId murmur_sound = sound_murmure;

// What one run of the scene decides, reset at its start.
struct Scene {
    Rng rng;
    GradingParams grading;
    FamilyTree tree;
    int last_generation = -1;   // whose caption and murmur level are on
    uint32_t caption_tick = 0;  // when the caption shown began to be typed
    int caption_typed = 0;      // glyphs already ticked
    bool final_caption = false;
    // This frame's shake, drawn by update.
    int dx = 0;
    int dy = 0;
};

struct SceneFile {
    Scene run;
    // Outlives a run: a run cut short (no clean-up) frees it at the next start.
    TextLayout caption;
};
SceneFile scene6;

int generation_of(int n) {
    int g = 0;
    while (n >> (g + 1)) ++g;
    return g;
}

// Loss test and angle jitter of one place whose child was found, in the order they are drawn.
void draw_place(FamilyTree& t, Rng& random, int n) {
    const int g = t.generation[n];
    t.place_state[n] = place_found;
    if (g >= 4) {
        // 10 percent in generation 4, one more per generation.
        const uint32_t r = rng_below(random, 100);
        if (r < static_cast<uint32_t>(g + 6)) t.place_state[n] = place_lost;
    }
    if (n > 1 && t.place_state[n] == place_found) ++t.found_count;
    const int j = rng_range(random, -18, 18);
    const int k = n - (1 << g);
    const double theta = 3.14159265358979323846 * (k + 0.5 + j / 100.0) / static_cast<double>(1 << g);
    const double rho = g == 0 ? 0.0 : 14.0 * g + 16.0;
    t.place_x8[n] = static_cast<int16_t>((fan_x - math_cos(theta) * rho) * 8.0);
    t.place_y8[n] = static_cast<int16_t>((fan_y - math_sin(theta) * rho) * 8.0);
}

void set_caption(int g, uint32_t e) {
    Scene& s = scene6.run;
    char text[caption_bytes];
    generation_caption(g, text, sizeof text);
    layout_text_accented(scene6.caption, font_small(), text, generation_place.x, generation_place.y,
                         generation_place.width, align_centre);
    s.caption_typed = 0;
    s.final_caption = false;
    s.caption_tick = e;
}

// A new generation raises the murmur and names itself; after the last, the count.
void update_captions(uint32_t e) {
    Scene& s = scene6.run;
    if (e >= captions_start) {
        const int g = std::min(static_cast<int>((e - captions_start) / caption_ticks), tree_generations - 1);
        if (g != s.last_generation) {
            s.last_generation = g;
            cue_loop_fade(murmur_sound, murmur_start_volume + murmur_generation_step * g, murmur_fade_ms);
            if (g >= 1) set_caption(g, e);
        }
    }
    if (e > final_caption_after && s.caption_tick < final_caption_after) {
        char text[caption_bytes];
        found_caption(s.tree.found_count, text, sizeof text);
        layout_text_accented(scene6.caption, font_medium(), text, found_place.x, found_place.y, found_place.width,
                             align_centre);
        s.final_caption = true;
        s.caption_typed = 0;
        s.caption_tick = e;
    }
}

// A typing tick for each glyph the caption shows this frame beyond the last.
void tick_caption(uint32_t e) {
    Scene& s = scene6.run;
    if (scene6.caption.count <= 0 || e < s.caption_tick) return;
    const int t = static_cast<int>(e - s.caption_tick);
    cue_tick_on_increase(&s.caption_typed, std::min(t / ticks_per_glyph, scene6.caption.count));
}

void draw_caption(uint32_t e) {
    const Scene& s = scene6.run;
    if (scene6.caption.count <= 0 || e < s.caption_tick) return;
    const int t = static_cast<int>(e - s.caption_tick);
    draw_layout_typed_accented(scene6.caption, s.final_caption ? font_medium() : font_small(), caption_colour, t,
                               ticks_per_glyph, -1);
}

void draw_links(const FamilyTree& t, uint32_t e, int32_t zoom) {
    for (int n = 2; n <= tree_places; ++n) {
        if (t.place_state[n] == place_not_drawn || e + link_ticks < t.place_tick[n]) continue;
        int px = 0, py = 0, x = 0, y = 0;
        place_on_screen(t, n / 2, zoom, &px, &py);
        place_on_screen(t, n, zoom, &x, &y);
        const int u = static_cast<int>(e + link_ticks - t.place_tick[n]);
        if (u < static_cast<int>(link_ticks)) {
            x = px + (x - px) * u / static_cast<int>(link_ticks);
            y = py + (y - py) * u / static_cast<int>(link_ticks);
        }
        draw_line(px, py, x, y, t.generation[n] < 6 ? near_link_colour : far_link_colour);
    }
}

void draw_found(int n, int g, int x, int y, int a, uint32_t e, int32_t zoom) {
    // The integer division first: at zoom 1 generations 0..9 get radii 10, 6, 4, 3, 2, 2, 2, 1, 1, 1.
    int r = fx_mul((720896 / (70 * g + 100)) * 100, zoom) >> 16;
    if (a < static_cast<int>(grow_ticks)) r = r * a / static_cast<int>(grow_ticks);
    // A twinkle renewed every 9 ticks.
    const int level = 25 + static_cast<int>(hash3(static_cast<uint32_t>(n), e / twinkle_ticks, 7) % 6);
    if (r <= 1)
        put_pixel(x, y, highlight_ramp_base + level);
    else
        draw_soft_ellipse(x, y, r * 7200 / 10000, r, level, level - 10);
}

void draw_places(const FamilyTree& t, uint32_t e, int32_t zoom) {
    for (int n = 1; n <= tree_places; ++n) {
        if (t.place_state[n] == place_not_drawn || e < t.place_tick[n]) continue;
        int x = 0, y = 0;
        place_on_screen(t, n, zoom, &x, &y);
        if (x < visible_x0 || x > visible_x1 || y < visible_y0 || y > visible_y1) continue;
        const int a = static_cast<int>(e - t.place_tick[n]);
        if (t.place_state[n] == place_lost) {
            if (a >= static_cast<int>(grow_ticks))
                draw_glyph(font_small(), x - 3, y - 4, '?', lost_colour, 256, nullptr);
        } else {
            draw_found(n, t.generation[n], x, y, a, e, zoom);
        }
    }
}

void free_caption() {
    release_accents(scene6.caption);
    text_layout_free(scene6.caption);
}

void scene_init(int scene) {
    scene6.run = {};
    Scene& s = scene6.run;
    scene_init_begin(scene, s.rng, nullptr);
    build_family_tree(s.tree, s.rng);
    // A run cut short (no clean-up) must not leak the layout of the one before.
    free_caption();
    text_layout_init(scene6.caption, caption_capacity);
    grading_defaults(s.grading);
    s.grading.material = material_dusk;
    s.grading.material2 = material_dusk;
    s.grading.brightness = 0;
    apply_grading(s.grading);
    cue_loop_start(breath_sound, 0, breath_volume, breath_start_ms);
    cue_loop_start(murmur_sound, 0, murmur_start_volume, murmur_start_ms);
    scene_init_end();
}

// The frame's shake first; the captions draw nothing from the scene's Rng, so the frame's
// draws keep their order after it.
void scene_update(uint32_t elapsed) {
    Scene& s = scene6.run;
    const uint32_t e = elapsed;
    film_frame_start(s.rng, shake_jitter, s.dx, s.dy, cache_steps);
    update_captions(e);
    tick_caption(e);
    if (e > murmur_end && cue_loop_is_on(murmur_sound)) cue_loop_stop(murmur_sound, murmur_stop_ms);
}

void scene_draw(uint32_t elapsed) {
    Scene& s = scene6.run;
    const uint32_t e = elapsed;
    const int32_t zoom = view_zoom(e);
    clear_back_buffer(background_colour);
    draw_family_tree(s.tree, e, zoom);
    draw_caption(e);
    film_shake(s.dx, s.dy, shake_fill);
    s.grading.brightness =
        (fx_progress(e, 0, fade_in_ticks) * 1000 >> 16) - (fx_progress(e, fade_out_start, fade_out_ticks) * 1000 >> 16);
    s.grading.warmth = 380 + (fx_progress(e, warm_start, warm_ticks) * 500 >> 16);
    film_finish(s.rng, s.grading, film_look);
}

void scene_cleanup() {
    free_caption();
    cue_loop_stop(murmur_sound, cleanup_stop_ms);
}

}  // namespace

void build_family_tree(FamilyTree& t, Rng& random) {
    t.found_count = 0;
    t.generation[0] = 0;
    t.place_state[0] = place_not_drawn;
    t.place_x8[0] = t.place_y8[0] = 0;
    t.place_tick[0] = 0;
    for (int n = 1; n <= tree_places; ++n) t.generation[n] = static_cast<uint8_t>(generation_of(n));
    for (int n = 1; n <= tree_places; ++n) {
        const int g = t.generation[n];
        if (n == 1 || t.place_state[n / 2] == place_found) {
            draw_place(t, random, n);
        } else {
            t.place_state[n] = place_not_drawn;
            t.place_x8[n] = t.place_y8[n] = 0;
        }
        const int k = n - (1 << g);
        // The generation's start in double precision: 441, 742, ..., 1945, ..., 2848. The
        // descendant is there from the start, so that the picture fades in on it.
        const int start = g == 0 ? 0 : static_cast<int>((4.3 * g + 2.0) * ticks_per_second);
        t.place_tick[n] = static_cast<uint16_t>(k * static_cast<int>(sweep_ticks) / (1 << g) + start);
    }
}

const FamilyTree& family_tree() { return scene6.run.tree; }

int32_t view_zoom(uint32_t e) {
    const int32_t eased = ease(ease_in_out_cubic, fx_progress(e, zoom_start, zoom_ticks));
    return 0x30000 - fx_mul(eased, 0x20000);
}

void place_on_screen(const FamilyTree& t, int n, int32_t zoom, int* x, int* y) {
    *x = (fx_mul((t.place_x8[n] - fan_x8) * 8192, zoom) >> 16) + fan_x;
    *y = (fx_mul((t.place_y8[n] - fan_y8) * 8192, zoom) >> 16) + fan_y;
}

void generation_caption(int g, char* out, size_t size) {
    g = std::clamp(g, 1, tree_generations - 1);
    if (g <= 3)
        std::snprintf(out, size, "%s", generation_named[g - 1]);
    else
        std::snprintf(out, size, generation_format, 1 << g, g);
}

void found_caption(int found, char* out, size_t size) { std::snprintf(out, size, found_format, found); }

void draw_family_tree(const FamilyTree& t, uint32_t e, int32_t zoom) {
    draw_links(t, e, zoom);
    draw_places(t, e, zoom);
}

extern const SceneSteps scene6_steps{scene_init, scene_update, scene_draw, scene_cleanup};
