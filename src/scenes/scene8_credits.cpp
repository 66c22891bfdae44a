// Scene 8, closing lines and credits: under a small breathing oval of light three lines come
// in glyph by glyph and dim away; a bell, and the credits: the title at double size, the
// author's name and the date and time of this build. Then the projector starts again, the
// picture shakes and flickers, the film runs out in a few frames of flickering light with a
// rolling bar, a last knock sounds and the screen stays black.
#include "scenes/scene8_credits.hpp"

#include "build_stamp.hpp"

#include <cstdio>
#include <cstring>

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
#include "util/tables.hpp"

namespace {

// Timeline, in ticks since the scene started.
constexpr uint32_t oval_fade_ticks = 175;
constexpr uint32_t light_dies_start = 1890;
constexpr uint32_t light_dies_ticks = 140;
constexpr uint32_t hard_damage_after = 1995;
constexpr uint32_t hard_shake_after = 2030;
constexpr uint32_t run_out_start = 2135;
constexpr uint32_t black_start = 2254;
constexpr uint32_t first_note_tick = 245;
constexpr uint32_t note_spacing = 112;
constexpr uint32_t dim_ticks = 105;

// Music-box notes in semitones.
constexpr int note_total = 6;
constexpr int note_semitones[note_total] = {7, 5, 3, 2, 0, -5};

// Colours: the dark ground, the lowest colour of a line, the rolling bar, and the light
// frames of the film running out (base and spread).
constexpr int black_colour = 0;
constexpr int ground_colour = 1;
constexpr int line_base_colour = 4;
constexpr int bar_colour = 70;
constexpr int light_base_colour = 100;
constexpr uint32_t light_spread = 12;

// Darkens the highlight ramp to about 8 % of its brightness, where its lowest level is as
// bright as the ground.
constexpr int32_t oval_dark_warmth = -920;

// The oval's centre.
constexpr int oval_x = screen_width / 2;
constexpr int oval_y = 54;

// The sounds this scene plays.
constexpr SoundId breath_sound = sound_souffle;
constexpr SoundId projector_sound = sound_projo;
constexpr SoundId pad_sound = sound_nappe1;
constexpr SoundId music_box_sound = sound_boite;
constexpr SoundId piano_sound = sound_piano;
constexpr SoundId bell_sound = sound_cloche;
constexpr SoundId knock_sound = sound_frappe;

// The times are kept in seconds, as they were written, and turned into ticks by truncation.

struct CreditLine {
    const char* text;  // null: the build line
    ScenePlace place;
    double show_seconds;
    double fade_seconds;
    int top_colour;
};

// Line -> text and place (scene_texts.hpp), window in seconds and the colour it climbs to.
constexpr CreditLine credit_table[credit_line_count] = {
    {credit_texts[0].utf8, credit_texts[0].place, 2.0, 15.0, 104},
    {credit_texts[1].utf8, credit_texts[1].place, 6.0, 15.0, 104},
    {credit_texts[2].utf8, credit_texts[2].place, 10.0, 15.0, 104},
    {credit_texts[3].utf8, credit_texts[3].place, 17.0, 28.0, 118},
    {credit_texts[4].utf8, credit_texts[4].place, 21.0, 28.0, 108},
    {nullptr, build_line_place, 23.5, 28.0, 74},
};

// Month number - 1 -> its English abbreviation, as the stored build date spells it.
constexpr const char* month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One cue that plays once, from its tick on.
enum OnceCue { cue_bell, cue_piano, cue_pad_off, cue_projector_on, cue_breath_off, cue_black, once_cue_count };
constexpr uint32_t once_cue_ticks[once_cue_count] = {1190, 1470, 1820, 2016, 2114, 2254};

// The six lines, laid out when the scene starts and freed when it ends.
struct CreditLines {
    FontContext title_font;
    TextLayout lines[credit_line_count];
    bool laid_out = false;
};

// One run of the credits, reset when it starts.
struct Scene {
    Rng rng;
    GradingParams grading;
    CreditLines lines;
    bool once_played[once_cue_count] = {};
    int note_count = 0;
    // This frame's shake, drawn by update.
    int dx = 0;
    int dy = 0;
};

struct SceneFile {
    Scene run;
    char build_line[40] = "";  // made on first use: the build does not change
};
SceneFile credits;

const FontContext& font_of(SceneFont font) {
    switch (font) {
    case scene_font_title: return credits.run.lines.title_font;
    case scene_font_small: return font_small();
    default: return font_medium();
    }
}

bool is_digits(const char* text, int count) {
    for (int i = 0; i < count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

int two_digits(const char* text) { return (text[0] - '0') * 10 + (text[1] - '0'); }

void make_build_line() {
    char date[12];
    char time[9];
    build_stamp_texts(PALIMOREVANS_BUILD_STAMP, date, time);
    format_build_line(date, time, credits.build_line, sizeof credits.build_line);
}

// The light dies over the same ticks as the highlight ramp darkens: its level falls to 0,
// so that the oval ends as the ground and is then no longer drawn.
int32_t light_left(uint32_t e) { return 0x10000 - fx_progress(e, light_dies_start, light_dies_ticks); }

void draw_oval(uint32_t e, int dx, int dy, const GradingParams& grading) {
    const int32_t level = (fx_progress(e, 0, oval_fade_ticks) * 27 >> 16) * light_left(e) >> 16;
    // A radius of 22 breathing by about 2 pixels.
    const int32_t radius = 22 + ((2 * sin_table[(6 * e) & 1023]) >> 16);
    if (level > 0)
        draw_halo(oval_x + dx, oval_y + dy, radius * 7200 / 10000, radius, level, level / 3, ground_colour, grading);
}

void draw_film_running_out(uint32_t e) {
    clear_back_buffer(static_cast<int>((rng_below(credits.run.rng, light_spread) + light_base_colour) & 255));
    const int y = static_cast<int>((9 * e) % screen_height);
    draw_rect(-1, y, screen_width, y + 1, bar_colour);  // only its top and bottom edges show
}

void play_music_box(uint32_t e) {
    // Counted, so that after a stall the notes due all play, and none twice.
    int& played = credits.run.note_count;
    while (played < note_total && e >= first_note_tick + note_spacing * static_cast<uint32_t>(played)) {
        cue_play(music_box_sound, note_semitones[played], 140);
        ++played;
    }
}

void play_once(OnceCue cue) {
    switch (cue) {
    case cue_bell: cue_play(bell_sound, -12, 175); break;
    case cue_piano: cue_play(piano_sound, 0, 160); break;
    case cue_pad_off: cue_loop_stop(pad_sound, 4000); break;
    case cue_projector_on: cue_loop_start(projector_sound, 0, 200, 600); break;
    case cue_breath_off: cue_loop_stop(breath_sound, 3000); break;
    default:
        cue_loop_stop(projector_sound, 900);
        cue_play(knock_sound, -16, 220);
        break;
    }
}

void play_cues(uint32_t e) {
    bool* played = credits.run.once_played;
    for (int c = 0; c < once_cue_count; ++c)
        if (e >= once_cue_ticks[c] && !played[c]) {
            played[c] = true;
            play_once(static_cast<OnceCue>(c));
        }
}

void scene_init(int scene) {
    // A run cut short leaves its lines behind; they are not needed any more.
    credit_lines_release();
    credits.run = {};
    Scene& s = credits.run;
    scene_init_begin(scene, s.rng, nullptr);
    credit_lines_prepare();
    grading_defaults(s.grading);
    s.grading.brightness = 1000;
    apply_grading(s.grading);
    cue_loop_start(breath_sound, 0, 110, 1000);
    cue_loop_start(pad_sound, 0, 120, 3000);
    scene_init_end();
}

// The frame's shake first; the cues draw nothing from the Rng, so the shake, the run-out's
// light and the finish draw in the order they always did.
void scene_update(uint32_t e) {
    Scene& s = credits.run;
    film_frame_start(s.rng, e <= hard_shake_after ? 90 : 500, s.dx, s.dy, 0);
    play_music_box(e);
    play_cues(e);
}

void scene_draw(uint32_t e) {
    Scene& s = credits.run;
    // The oval is in the highlight ramp, which the falling warmth darkens as the light dies,
    // down to where the ramp's lowest level is as dark as the ground and no further: taken
    // to black, the oval was a black egg under the ground until the film ran out. It is
    // drawn to look as that grading shows it.
    s.grading.warmth = fx_progress(e, light_dies_start, light_dies_ticks) * oval_dark_warmth >> 16;
    s.grading.brightness = e < black_start ? 1000 : 0;
    if (e < run_out_start) {
        clear_back_buffer(ground_colour);
        draw_oval(e, s.dx, s.dy, s.grading);
        draw_credit_lines(e);
    } else if (e < black_start) {
        draw_film_running_out(e);
    } else {
        clear_back_buffer(black_colour);
    }
    const bool worn = e > hard_damage_after;
    film_finish(
        s.rng, s.grading,
        FilmFinish{
            .damage = worn ? 240 : 70, .tone = e <= run_out_start ? 2 : 4, .vignette = 10, .flicker = worn ? 260 : 50});
}

void scene_cleanup() {
    credit_lines_release();
    cue_loop_stop(pad_sound, 300);
    cue_loop_stop(projector_sound, 300);
}

}  // namespace

uint32_t credit_show_tick(int i) { return seconds_to_ticks(credit_table[i].show_seconds); }

uint32_t credit_fade_tick(int i) { return seconds_to_ticks(credit_table[i].fade_seconds); }

void build_stamp_texts(const char* stamp, char date[12], char time[9]) {
    std::strcpy(date, "??? ?? ????");
    std::strcpy(time, "??:??:00");
    if (!stamp || std::strlen(stamp) != 16) return;
    const bool shaped = is_digits(stamp, 2) && stamp[2] == '/' && is_digits(stamp + 3, 2) && stamp[5] == '/' &&
                        is_digits(stamp + 6, 4) && stamp[10] == ' ' && is_digits(stamp + 11, 2) && stamp[13] == ':' &&
                        is_digits(stamp + 14, 2);
    const int month = shaped ? two_digits(stamp + 3) : 0;
    if (month < 1 || month > 12) return;
    std::snprintf(date, 12, "%s %2d %.4s", month_names[month - 1], two_digits(stamp), stamp + 6);
    std::snprintf(time, 9, "%.5s:00", stamp + 11);
}

void format_build_line(const char* date, const char* time, char* out, size_t size) {
    const size_t length = std::strlen(date);
    int day = 0;
    if (length > 4) {
        const char* p = date + 4;
        while (*p == ' ') ++p;
        for (; *p >= '0' && *p <= '9' && day < 100; ++p) day = day * 10 + (*p - '0');
    }
    // Only January to November are looked for: anything else is taken for December.
    int month = 0;
    while (month < 11 && std::strncmp(date, month_names[month], 3) != 0) ++month;
    std::snprintf(out, size, "%02d/%02d/%.4s - %.5s", day, month + 1, length > 7 ? date + 7 : "", time);
}

const char* credits_build_line() {
    if (!credits.build_line[0]) make_build_line();
    return credits.build_line;
}

void credit_lines_prepare() {
    credit_lines_release();
    CreditLines& c = credits.run.lines;
    c.title_font = font_medium();
    c.title_font.scale = 512;  // double size
    c.title_font.spacing = 4;
    const char* build = credits_build_line();
    for (int i = 0; i < credit_line_count; ++i) {
        const CreditLine& line = credit_table[i];
        const ScenePlace& place = line.place;
        text_layout_init(c.lines[i], place.capacity);
        layout_text_accented(c.lines[i], font_of(place.font), line.text ? line.text : build, place.x, place.y,
                             place.width, align_centre);
    }
    c.laid_out = true;
}

void credit_lines_release() {
    CreditLines& c = credits.run.lines;
    if (!c.laid_out) return;
    for (TextLayout& line : c.lines) {
        release_accents(line);
        text_layout_free(line);
    }
    c.laid_out = false;
}

void draw_credit_lines(uint32_t e) {
    const CreditLines& c = credits.run.lines;
    if (!c.laid_out) return;
    for (int i = 0; i < credit_line_count; ++i) {
        const CreditLine& line = credit_table[i];
        const FontContext& font = font_of(line.place.font);
        const uint32_t show = credit_show_tick(i);
        const uint32_t fade = credit_fade_tick(i);
        const int top = line.top_colour;
        if (e >= show && e < fade) {
            // Glyph i is shown from tick show + 2i and brightens over 40 ticks.
            draw_layout_fade_accented(c.lines[i], font, line_base_colour, top - line_base_colour,
                                      static_cast<int>(e - show), 2, 40);
        } else if (e >= fade && e < fade + dim_ticks) {
            const int m = top - static_cast<int>(e - fade) * top / static_cast<int>(dim_ticks);
            if (m > line_base_colour) draw_layout_accented(c.lines[i], font, m);
        }
    }
}

extern const SceneSteps scene8_steps{scene_init, scene_update, scene_draw, scene_cleanup};
