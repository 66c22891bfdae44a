// Scene 2, the posing: the photograph being taken, seen on the upside-down ground glass of a
// view camera. The empty backdrop fades in, the eight people come into view one by one with
// a piano note each, blink and let their eyes wander; the picture turns upright, two
// sentences are typed, everyone looks into the lens, the shutter clicks, the flash whitens
// the screen and the grey turns to sepia; the features fade, a falling music-box phrase
// plays, and the picture dissolves into the photograph lying as a card on a table before
// it fades to black.
#include "scenes/scene2_posing.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "audio/cues.hpp"
#include "audio/mixer.hpp"
#include "gfx/draw.hpp"
#include "imagery/background_cache.hpp"
#include "imagery/face_stamps.hpp"
#include "imagery/photo_filter.hpp"
#include "imagery/photo_model.hpp"
#include "platform/device.hpp"
#include "platform/display.hpp"
#include "scenes/framework.hpp"
#include "scenes/scene_texts.hpp"
#include "text/accents.hpp"
#include "text/layout.hpp"
#include "util/easing.hpp"
#include "util/tables.hpp"

namespace {

// Timeline, in ticks since the scene started.
constexpr int32_t first_figure_tick = 210;
constexpr int32_t figure_ticks = 196;
constexpr int32_t figure_count = photo_figure_count;
constexpr uint32_t fade_in_ticks = 210;
constexpr uint32_t turn_start = 1855;
constexpr uint32_t turn_ticks = 210;
constexpr uint32_t turn_end = 2065;
constexpr uint32_t first_line_start = 2100;
constexpr uint32_t second_line_start = 2282;
constexpr uint32_t shutter_tick = 2485;
constexpr uint32_t flash_tick = 2499;
constexpr uint32_t flash_haze_hold = 3;
constexpr uint32_t flash_ticks = 224;
constexpr uint32_t features_fade_ticks = 182;
constexpr uint32_t phrase_start = 2730;
constexpr uint32_t phrase_step = 91;
constexpr uint32_t dissolve_start = 3080;
constexpr uint32_t dissolve_ticks = 112;
constexpr uint32_t fade_out_start = 3500;
constexpr uint32_t fade_out_ticks = 126;

// Face strength at full presence (and the scale of a figure's growing strength).
constexpr int face_strength = 230;
// How much further the mouths bend while everyone looks into the lens.
constexpr int look_bend = 60;
// Ticks per typed glyph.
constexpr int typing_ticks = 3;

// Palette indices.
constexpr int no_picture_colour = 2;
constexpr int viewfinder_dot_colour = 96;
constexpr int viewfinder_line_colour = 110;
constexpr int typed_colour = 118;

// The row the picture turns about.
constexpr int turn_row = screen_height / 2;

// The sounds this scene plays.
constexpr SoundId breath_sound = sound_souffle;
constexpr SoundId pad_sound = sound_nappe2;
constexpr SoundId music_box_sound = sound_boite;
constexpr SoundId piano_sound = sound_piano;
constexpr SoundId glass_sound = sound_verre;
constexpr SoundId bell_sound = sound_cloche;
constexpr SoundId shutter_sound = sound_declic;
constexpr SoundId flash_sound = sound_flash;

// The falling phrase after the flash, in semitones.
constexpr int phrase_notes[5] = {7, 3, 0, -5, -9};

// The film finish, harder once the flash has gone off.
constexpr FilmFinish before_flash_finish{.damage = 60, .tone = 2, .vignette = 15, .flicker = 40};
constexpr FilmFinish after_flash_finish{.damage = 110, .tone = 3, .vignette = 8, .flicker = 70};

// Figure number -> its place in appearance_table.
constexpr std::array<int, figure_count + 1> reveal_rank = [] {
    std::array<int, figure_count + 1> rank{};
    for (int r = 0; r < figure_count; ++r) rank[appearance_table[r]] = r;
    return rank;
}();

// One run of the posing, reset when it starts. Arrays by figure number 1..8.
struct Scene {
    Rng rng;
    Melody melody;
    GradingParams grading;
    View view;
    // This frame's shake, drawn by update before the blinks draw from the Rng.
    int dx = 0;
    int dy = 0;
    int32_t blink_tick[figure_count + 1] = {};  // when the next blink starts
    int face_bend[figure_count + 1] = {};
    int gaze_phase[figure_count + 1] = {};
    int closure[figure_count + 1] = {};  // this frame's eyelid closure 0..256
    int last_rank = -1;                  // the last figure whose note has played
    TextLayout first_line;
    TextLayout second_line;
    int first_typed = 0;
    int second_typed = 0;
    int note_count = 0;  // notes of the falling phrase played
    bool glass_played = false;
    bool shutter_played = false;
    bool flash_played = false;
    bool bell_played = false;
};

// The cached images the scene composes its pictures from, fetched at every start.
struct PosingImages {
    const uint8_t* photo = nullptr;     // the picture with all eight figures
    const uint8_t* identity = nullptr;  // figure number in the low 4 bits
    const uint8_t* empty = nullptr;     // the picture without figures
    const uint8_t* grain = nullptr;     // threshold map for the figures growing in
    const uint8_t* card = nullptr;      // the photograph as a card on a table
};

struct SceneFile {
    Scene run;
    PosingImages images;
};
SceneFile posing;

// The figure coming into view at tick e (-1 before the first), and how far it has grown
// (0..298, compared with the grain texture's bytes).
struct Arrival {
    int32_t t;
    int32_t k;
    int32_t f;
};

Arrival arrival_at(uint32_t e) {
    const int32_t t = static_cast<int32_t>(e) - first_figure_tick;
    if (t < 0) return {t, -1, 0};
    return {t, t / figure_ticks, (t % figure_ticks) * 300 / figure_ticks};
}

bool images_ready() {
    const PosingImages& i = posing.images;
    return i.photo && i.identity && i.empty && i.grain && i.card;
}

uint8_t* copy_of_back_buffer() {
    uint8_t* copy = scratch_buffer(scratch_frame_copy);
    if (copy) std::memcpy(copy, back_buffer(), screen_bytes);
    return copy;
}

// Eyelid closure 0..256 of figure i at tick e; a blink closes over 5 ticks and opens over 4,
// and the next one is drawn once it is over.
int eyelid_closure(int i, uint32_t e) {
    Scene& s = posing.run;
    const int32_t now = static_cast<int32_t>(e);
    if (now < s.blink_tick[i]) return 0;
    const int32_t d = now - s.blink_tick[i];
    if (d >= 9) {
        s.blink_tick[i] = now + 140 + static_cast<int32_t>(rng_below(s.rng, 280));
        return 0;
    }
    if (d >= 5) return (9 - d) * 50;
    return 64 * d;
}

// The eyelids of the figures in view, until the flash.
void decide_blinks(uint32_t e) {
    const Arrival a = arrival_at(e);
    for (int i = 1; i <= figure_count; ++i)
        if (reveal_rank[i] <= a.k) posing.run.closure[i] = eyelid_closure(i, e);
}

// The features of the figures in view: blinking, glancing about, and looking into the lens
// once the second sentence is under way.
void animate_faces(uint32_t e, int strength) {
    const Scene& s = posing.run;
    const Arrival a = arrival_at(e);
    const int growing = a.t >= 0 ? (a.t % figure_ticks) * strength / figure_ticks : 0;
    const bool look = e > second_line_start;
    for (int i = 1; i <= figure_count; ++i) {
        const int r = reveal_rank[i];
        if (r > a.k) continue;
        const int strength_now = r == a.k ? growing : strength;
        int gaze = 0;
        int bend = s.face_bend[i] + look_bend;
        if (!look) {
            gaze = sin_table[(static_cast<int32_t>(e / 2) + s.gaze_phase[i]) & 1023] >> 8;
            bend = s.face_bend[i];
        }
        draw_face_stamp(&s.view, i, strength_now, s.closure[i], gaze, bend, 0, 0, 0);
    }
}

// After the flash the features fade out, trembling a little.
void fade_features(uint32_t e) {
    Scene& s = posing.run;
    const int strength = face_strength - static_cast<int>((e - flash_tick) * face_strength / features_fade_ticks);
    if (strength <= 0) return;
    for (int i = 1; i <= figure_count; ++i) {
        const int twitch = rng_range(s.rng, -1, 1);
        draw_face_stamp(&s.view, i, strength, 0, 0, s.face_bend[i] + look_bend, twitch, 0, 0);
    }
}

void play_figure_note(uint32_t e) {
    Scene& s = posing.run;
    const int32_t k = arrival_at(e).k;
    if (k < 0 || k >= figure_count || k == s.last_rank) return;
    s.last_rank = k;
    cue_play(piano_sound, melody_next(&s.melody) - 12, 170);
    if (k % 3 == 2) cue_play(music_box_sound, scale_degree_semitones(k), 70);
}

// How far the picture has turned at tick e: 0 upside down until the turn starts.
int32_t turn_progress(uint32_t e) { return fx_progress(e, turn_start, turn_ticks); }

// Upside down until the turn starts, then squashed to a line and opened upright.
void turn_picture(uint32_t e) {
    const int32_t half_turn = (ease(ease_in_out_cubic, turn_progress(e)) * 512) >> 16;
    flip_rows(-sin_table[(half_turn & 1023) + 256]);
}

// The glass notes on the first frame of the turn.
void sound_turn(uint32_t e) {
    Scene& s = posing.run;
    if (e >= turn_end || turn_progress(e) <= 0 || s.glass_played) return;
    s.glass_played = true;
    cue_play(glass_sound, 7, 110);
    cue_play(glass_sound, 0, 80);
}

// A knock for each glyph typed.
void tick_typing(uint32_t e) {
    Scene& s = posing.run;
    if (e >= first_line_start && e < second_line_start) {
        const int shown = static_cast<int>(e - first_line_start);
        cue_tick_on_increase(&s.first_typed, std::min(shown / typing_ticks, s.first_line.count));
    } else if (e >= second_line_start && e < shutter_tick) {
        const int shown = static_cast<int>(e - second_line_start);
        cue_tick_on_increase(&s.second_typed, std::min(shown / typing_ticks, s.second_line.count));
    }
}

void type_lines(uint32_t e) {
    const Scene& s = posing.run;
    if (e >= first_line_start && e < second_line_start) {
        const int shown = static_cast<int>(e - first_line_start);
        draw_layout_typed_accented(s.first_line, font_medium(), typed_colour, shown, typing_ticks, -1);
    } else if (e >= second_line_start && e < shutter_tick) {
        const int shown = static_cast<int>(e - second_line_start);
        draw_layout_typed_accented(s.second_line, font_medium(), typed_colour, shown, typing_ticks, -1);
    }
}

void draw_ground_glass(uint32_t e) {
    compose_photo(e);
    if (e >= flash_tick)
        fade_features(e);
    else
        animate_faces(e, face_strength);
    if (e < turn_end) turn_picture(e);
    if (e < flash_tick) draw_viewfinder();
    type_lines(e);
}

void draw_card_dissolve(uint32_t e) {
    const uint8_t* card = posing.images.card;
    compose_photo(e);
    const int32_t level = static_cast<int32_t>((e - dissolve_start) * 256 / dissolve_ticks);
    if (level < 256) {
        const uint8_t* copy = copy_of_back_buffer();
        if (copy && card) dither_blend(copy, card, level);
    } else if (card) {
        std::memcpy(back_buffer(), card, screen_bytes);
    }
}

// The bell on the first frame of the dissolve.
void ring_bell() {
    Scene& s = posing.run;
    if (s.bell_played) return;
    s.bell_played = true;
    cue_play(bell_sound, -12, 130);
}

void play_shutter_and_flash(uint32_t e) {
    Scene& s = posing.run;
    if (e >= shutter_tick && !s.shutter_played) {
        s.shutter_played = true;
        cue_play(shutter_sound, 0, 256);
    }
    if (e >= flash_tick && !s.flash_played) {
        s.flash_played = true;
        cue_play(flash_sound, 0, 215);
        // The pad sinks an octave as it dies away.
        sample_glide_pitch(sound_slot(pad_sound), semitone_rate(-12), 4000);
        cue_loop_stop(pad_sound, 7000);
    }
}

void play_closing_phrase(uint32_t e) {
    Scene& s = posing.run;
    while (s.note_count < 5 && e >= phrase_start + phrase_step * static_cast<uint32_t>(s.note_count)) {
        cue_play(music_box_sound, phrase_notes[s.note_count], 150);
        ++s.note_count;
    }
}

void free_layouts() {
    Scene& s = posing.run;
    release_accents(s.first_line);
    text_layout_free(s.first_line);
    release_accents(s.second_line);
    text_layout_free(s.second_line);
}

void scene_init(int scene) {
    // A run cut short leaves its layouts behind; they are not needed any more.
    free_layouts();
    posing.run = {};
    Scene& s = posing.run;
    scene_init_begin(scene, s.rng, &s.melody);
    PosingImages& images = posing.images;
    images.photo = scene_image(scene, image_picture);
    images.identity = scene_image(scene, image_picture_identity);
    images.empty = scene_image(scene, image_empty_picture);
    images.grain = scene_image(scene, image_grain);
    images.card = scene_image(scene, image_card);
    scratch_buffer(scratch_frame_copy);
    view_whole_photo(&s.view);

    for (int i = 1; i <= figure_count; ++i) {
        s.blink_tick[i] = 280 + static_cast<int32_t>(rng_below(s.rng, 350));
        s.face_bend[i] = rng_range(s.rng, -40, 120);
        s.gaze_phase[i] = static_cast<int>(rng_below(s.rng, 1024));
    }

    const ScenePlace& first = posing_first_line.place;
    const ScenePlace& second = posing_second_line.place;
    text_layout_init(s.first_line, first.capacity);
    text_layout_init(s.second_line, second.capacity);
    layout_text_accented(s.first_line, font_medium(), posing_first_line.utf8, first.x, first.y, first.width,
                         align_centre);
    layout_text_accented(s.second_line, font_medium(), posing_second_line.utf8, second.x, second.y, second.width,
                         align_centre);

    grading_defaults(s.grading);
    s.grading.material = material_grey;
    s.grading.material2 = material_sepia;
    s.grading.mix = 0;
    s.grading.brightness = 0;
    apply_grading(s.grading);

    cue_loop_start(breath_sound, 0, 110, 1000);
    cue_loop_start(pad_sound, 0, 120, 4000);
    scene_init_end();
}

// The Rng is drawn in the order shake, blinks (before the flash) or the features' trembling
// (after it), finish: the shake and the blinks are drawn here, the trembling and the
// finish in draw. The cues keep their old order: figure note, glass, typing, bell, shutter
// and flash, phrase.
void scene_update(uint32_t e) {
    Scene& s = posing.run;
    film_frame_start(s.rng, 150, s.dx, s.dy, 1);
    if (e < flash_tick) decide_blinks(e);
    play_figure_note(e);
    if (e < dissolve_start) {
        sound_turn(e);
        tick_typing(e);
    } else {
        ring_bell();
    }
    play_shutter_and_flash(e);
    play_closing_phrase(e);
}

void scene_draw(uint32_t e) {
    Scene& s = posing.run;
    if (e >= dissolve_start)
        draw_card_dissolve(e);
    else
        draw_ground_glass(e);
    film_shake(s.dx, s.dy, no_picture_colour);
    posing_grading(e, s.grading);
    film_finish(s.rng, s.grading, e >= flash_tick ? after_flash_finish : before_flash_finish);
}

void scene_cleanup() {
    free_layouts();
    cue_loop_stop(pad_sound, 500);
}

}  // namespace

void compose_photo(uint32_t e) {
    if (!images_ready()) {
        clear_back_buffer(no_picture_colour);
        return;
    }
    const PosingImages& images = posing.images;
    const Arrival a = arrival_at(e);
    if (a.k >= figure_count) {
        std::memcpy(back_buffer(), images.photo, screen_bytes);
        return;
    }
    uint8_t* const screen = back_buffer();
    for (int p = 0; p < screen_bytes; ++p) {
        const int id = images.identity[p] & 15;
        const uint8_t* source = images.empty;
        if (id != 0) {
            const int r = id <= figure_count ? reveal_rank[id] : figure_count;
            if (r < a.k || (r == a.k && images.grain[p] < a.f)) source = images.photo;
        }
        screen[p] = source[p];
    }
}

void flip_rows(int32_t scale) {
    const uint8_t* copy = copy_of_back_buffer();
    if (!copy) return;
    for (int v = 0; v < screen_height; ++v) {
        uint8_t* row = back_buffer() + v * screen_width;
        const int32_t y = v - turn_row;
        int32_t src = -1;
        if (std::abs(scale) >= 600) src = (y * 65536) / scale + turn_row;
        if (src >= 0 && src <= screen_height - 1)
            std::memcpy(row, copy + src * screen_width, screen_width);
        else
            std::memset(row, no_picture_colour, screen_width);
    }
}

void draw_viewfinder() {
    for (int x = 0; x <= 318; x += 3) {
        put_pixel(x, 66, viewfinder_dot_colour);
        put_pixel(x, 133, viewfinder_dot_colour);
    }
    for (int y = 0; y <= 198; y += 3) {
        put_pixel(106, y, viewfinder_dot_colour);
        put_pixel(213, y, viewfinder_dot_colour);
    }
    // Corner strokes (x0, y0, x1, y1), then the centre cross.
    constexpr int strokes[10][4] = {
        {14, 12, 40, 12},   {14, 12, 14, 34},     {305, 12, 279, 12},   {305, 12, 305, 34},   {14, 187, 40, 187},
        {14, 187, 14, 165}, {305, 187, 279, 187}, {305, 187, 305, 165}, {154, 100, 166, 100}, {160, 95, 160, 105},
    };
    for (const auto& s : strokes) draw_line(s[0], s[1], s[2], s[3], viewfinder_line_colour);
}

void posing_grading(uint32_t e, GradingParams& g) {
    g.brightness = fx_progress(e, 0, fade_in_ticks) * 800 >> 16;
    g.mix = 0;
    g.haze = 0;
    g.warmth = 0;
    if (e >= flash_tick) {
        const uint32_t since = e - flash_tick;
        g.mix = 1000;
        g.brightness = 1000;
        g.haze = since < flash_haze_hold
                     ? 1000
                     : 1000 - (ease(ease_out_cubic, fx_progress(since, 0, flash_ticks)) * 1000 >> 16);
        g.warmth = (sin_table[(e * 5) & 1023] * 120 >> 16) + 120;
    }
    if (e >= fade_out_start) g.brightness = 1000 - (fx_progress(e, fade_out_start, fade_out_ticks) * 1000 >> 16);
}

extern const SceneSteps scene2_steps{scene_init, scene_update, scene_draw, scene_cleanup};
