// Scene 8, closing lines and credits: the build line read from the build's date and time,
// the windows of the six lines, the music box and the once-only cues on the recording clock
// (also with dropped frames), and the black end whatever the flicker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/draw.hpp"
#include "gfx/grading.hpp"
#include "gfx/palette.hpp"
#include "platform/device.hpp"
#include "scene_run.hpp"
#include "scenes/framework.hpp"
#include "scenes/scene8_credits.hpp"
#include "scenes/scene_table.hpp"

namespace {

// The scene the default order plays after the credits: the first again, in a demo of nine.
constexpr int after_credits = (8 + 1) % scene_count;

constexpr SoundId breath = sound_souffle;
constexpr SoundId projector = sound_projo;
constexpr SoundId pad = sound_nappe1;
constexpr SoundId music_box = sound_boite;
constexpr SoundId piano = sound_piano;
constexpr SoundId bell = sound_cloche;
constexpr SoundId knock = sound_frappe;

TEST(BuildLine, DayMonthYearAndTimeAreReadFromTheStoredDateAndTime) {
    struct Case {
        const char* date;
        const char* time;
        const char* line;
    };
    // A month name that matches none of the twelve, case included, comes out as 12: "Xyz" and
    // "mar" both give 25/12 or 14/12. A blank in the day reads as 0, so "Mar  5" gives 05, and an
    // empty date leaves day 00 and no year at all.
    for (const Case c :
         {Case{"Mar  5 2027", "09:07:42", "05/03/2027 - 09:07"}, Case{"Mar  3 2027", "00:00:00", "03/03/2027 - 00:00"},
          Case{"Jan 31 2030", "12:34:56", "31/01/2030 - 12:34"}, Case{"Nov 11 1999", "23:59:59", "11/11/1999 - 23:59"},
          Case{"Dec 25 2026", "18:30:00", "25/12/2026 - 18:30"}, Case{"Xyz 25 2026", "18:30:00", "25/12/2026 - 18:30"},
          Case{"mar 14 2026", "18:30:00", "14/12/2026 - 18:30"}, Case{"", "07:00:00", "00/12/ - 07:00"}}) {
        char line[40];
        format_build_line(c.date, c.time, line, sizeof line);
        EXPECT_STREQ(line, c.line) << c.date;
    }
}

TEST(BuildLine, TheBuildStampIsStoredInTheDateAndTimeFormsAndReadBack) {
    struct Case {
        const char* stamp;
        const char* date;
        const char* time;
        const char* line;
    };
    // The stamp has no seconds, so the time form ends in ":00". A stamp that fails its checks is
    // rejected whole: month 13 also turns the valid 00:00 into question marks. Those still format
    // without a failure, as day 00 and month 12, with the year and time copied through.
    for (const Case c : {Case{"05/03/2027 09:07", "Mar  5 2027", "09:07:00", "05/03/2027 - 09:07"},
                         Case{"25/12/2026 23:59", "Dec 25 2026", "23:59:00", "25/12/2026 - 23:59"},
                         Case{"01/01/2000 00:00", "Jan  1 2000", "00:00:00", "01/01/2000 - 00:00"},
                         Case{"01/13/2000 00:00", "??? ?? ????", "??:??:00", "00/12/???? - ??:??"},
                         Case{"2026-12-25 23:59", "??? ?? ????", "??:??:00", "00/12/???? - ??:??"},
                         Case{"", "??? ?? ????", "??:??:00", "00/12/???? - ??:??"}}) {
        // Sized exactly: "Mar  5 2027" is 11 characters and "09:07:00" is 8, plus the terminating
        // zero.
        char date[12];
        char time[9];
        build_stamp_texts(c.stamp, date, time);
        EXPECT_STREQ(date, c.date) << c.stamp;
        EXPECT_STREQ(time, c.time) << c.stamp;
        char line[40];
        format_build_line(date, time, line, sizeof line);
        EXPECT_STREQ(line, c.line) << c.stamp;
    }
}

TEST(BuildLine, TheCreditsShowThisBuildsDateAndTime) {
    const std::string line = credits_build_line();
    // Fatal, because the fixed positions read below need the 18 characters of "dd/mm/yyyy -
    // hh:mm".
    ASSERT_EQ(line.size(), 18u) << line;
    for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9, 13, 14, 16, 17}) EXPECT_TRUE(line[i] >= '0' && line[i] <= '9') << line;
    EXPECT_EQ(line.substr(10, 3), " - ");
    const int month = std::stoi(line.substr(3, 2));
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
    EXPECT_GE(std::stoi(line.substr(6, 4)), 2024);
}

// Each line as the film shows it: the frames on which its rows hold letters brighter than
// the ground around them, from the first to the last.
constexpr int credit_rows[credit_line_count][2] = {{100, 116}, {120, 136}, {140, 156},
                                                   {94, 126},  {136, 152}, {176, 184}};
struct CreditSighting {
    uint32_t first = UINT32_MAX, last = 0;
    int frames = 0;
};
CreditSighting* sightings = nullptr;

// The pixels of a band of rows shown brighter than the band's mean by `by` or more.
int letters_over_ground(int y0, int y1, double by) {
    double sum = 0;
    for (int i = y0 * screen_width; i < y1 * screen_width; ++i) sum += shown_colour(back_buffer()[i]).luminance();
    const double mean = sum / ((y1 - y0) * screen_width);
    int n = 0;
    for (int i = y0 * screen_width; i < y1 * screen_width; ++i)
        n += shown_colour(back_buffer()[i]).luminance() >= mean + by;
    return n;
}

void note_credit_lines() {
    const uint32_t e = ticks_between(scene_start_tick(), ticks_now());
    if (current_scene() != 8 || e == 0 || e >= 2135) return;
    const int first = e < 1170 ? 0 : 3;  // the two sets of lines share rows, never a time
    for (int k = first; k < first + 3; ++k) {
        // Scratches and dust light a few dozen pixels of a band; a line, hundreds.
        if (letters_over_ground(credit_rows[k][0], credit_rows[k][1], 40) < 100) continue;
        CreditSighting& s = sightings[k];
        s.first = std::min(s.first, e);
        s.last = std::max(s.last, e);
        ++s.frames;
    }
}

TEST_F(SceneFixture, EachCreditLineShowsFromItsMomentAndIsGoneWhenItsWindowCloses) {
    CreditSighting seen[credit_line_count];
    sightings = seen;
    set_post_present_hook(note_credit_lines);
    run_sequence(scope.fake, 8, 0);
    set_post_present_hook(nullptr);
    // The film's moments: 2, 6 and 10 s, then 17, 21 and 23.5 s; the first three dim away
    // from 15 s, the others from 28 s. A line's letters brighten over 40 ticks and it dims
    // over 105, so it is first seen within 40 ticks of its moment and last seen before its
    // dimming ends, on every frame between.
    const uint32_t shows[credit_line_count] = {140, 420, 700, 1190, 1470, 1645};
    const uint32_t fades[credit_line_count] = {1050, 1050, 1050, 1960, 1960, 1960};
    for (int k = 0; k < credit_line_count; ++k) {
        EXPECT_GE(seen[k].first, shows[k]) << "line " << k;
        EXPECT_LE(seen[k].first, shows[k] + 40) << "line " << k;
        EXPECT_GE(seen[k].last, fades[k]) << "line " << k;
        EXPECT_LT(seen[k].last, fades[k] + 105) << "line " << k;
        EXPECT_EQ(seen[k].frames, static_cast<int>((seen[k].last - seen[k].first) / 3 + 1)) << "line " << k;
    }
}

// The brightest colour in rows y0..y1 - 1.
int brightest(int y0, int y1) {
    // Compares colour indices, not the palette's light, so the result does not depend on the
    // palette in force. An empty range of rows gives 0.
    int most = 0;
    for (int i = y0 * screen_width; i < y1 * screen_width; ++i) most = std::max<int>(most, back_buffer()[i]);
    return most;
}

TEST_F(SceneFixture, LinesComeInGlyphByGlyphStayAndDimAwayInTheirWindows) {
    scenes_first_use_init();
    // The lines must be prepared before they are drawn, and stay ready until the release at the
    // end of the test.
    credit_lines_prepare();
    // Rows of each line: three lines of 16, the title of 32, the name of 16, the build line of 8.
    const int rows[credit_line_count][2] = {{100, 116}, {120, 136}, {140, 156}, {94, 126}, {136, 152}, {176, 184}};
    struct Case {
        uint32_t e;
        int colour[3];  // brightest colour of the three lines showing at e (lines 0..2 before
                        // tick 1170, 3..5 after); 1, the ground, where nothing is drawn
    };
    // A fade of top - 4 steps from colour 4 ends one below the top, where the dimming starts.
    for (const Case c :
         {Case{139, {1, 1, 1}}, Case{140, {4, 1, 1}}, Case{300, {103, 1, 1}}, Case{420, {103, 4, 1}},
          Case{1049, {103, 103, 103}}, Case{1050, {104, 104, 104}}, Case{1100, {55, 55, 55}}, Case{1150, {5, 5, 5}},
          Case{1151, {1, 1, 1}}, Case{1189, {1, 1, 1}}, Case{1190, {4, 1, 1}}, Case{1645, {117, 107, 4}},
          Case{1959, {117, 107, 73}}, Case{2010, {62, 57, 39}}, Case{2065, {1, 1, 1}}}) {
        // Without a fresh ground for each case, pixels of the previous tick would still count as
        // the brightest.
        clear_back_buffer(1);
        draw_credit_lines(c.e);
        const int first = c.e < 1170 ? 0 : 3;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(brightest(rows[first + k][0], rows[first + k][1]), c.colour[k]) << c.e << " line " << first + k;
    }
    credit_lines_release();
    clear_back_buffer(1);
    draw_credit_lines(1500);
    EXPECT_EQ(brightest(0, screen_height), 1) << "released lines draw nothing";
}

CuePlay only_play(const SceneRun& run, int sound) {
    const std::vector<CuePlay> plays = run.plays_of(8, sound);
    // Not fatal, since ASSERT cannot be used in a function that returns a value. With no play at
    // all the zeroed CuePlay lets the caller's own checks run on.
    EXPECT_EQ(plays.size(), 1u) << sound;
    return plays.empty() ? CuePlay{} : plays[0];
}

// A loop may also fade or be retuned while it stays on; those changes are passed over, and just
// the one that turned it off is counted.
LoopFade only_stop(const SceneRun& run, int sound) {
    std::vector<LoopFade> stops;
    for (const LoopFade& f : run.fades_of(8, sound))
        if (f.stopped) stops.push_back(f);
    EXPECT_EQ(stops.size(), 1u) << sound;
    return stops.empty() ? LoopFade{} : stops[0];
}

// The whole sound timeline of a run, wherever its frames fell.
void expect_credits_sounds(const SceneRun& run) {
    const std::vector<uint32_t> frames = run.frames_of(8);
    const std::vector<CuePlay> notes = run.plays_of(8, music_box);
    const int semitones[6] = {7, 5, 3, 2, 0, -5};
    // Guards the indexing of the six notes; on failure it leaves this helper, not the test that
    // called it.
    ASSERT_EQ(notes.size(), 6u) << "never repeated";
    for (size_t n = 0; n < 6; ++n) {
        // The notes are due at 245, 357, 469, 581, 693 and 805. A cue sounds in the first frame
        // drawn at or after its tick, so the expected time comes from the run's own frames.
        EXPECT_EQ(notes[n].elapsed, first_frame_from(frames, 245 + 112 * n)) << n;
        EXPECT_EQ(notes[n].rate, semitone_rate(semitones[n])) << n;
        EXPECT_EQ(notes[n].volume, 140);
    }
    const CuePlay breath_loop = only_play(run, breath);
    const CuePlay pad_loop = only_play(run, pad);
    // Elapsed 0 is the pass that starts the scene: both loops begin there, before the first timed
    // frame.
    EXPECT_EQ(breath_loop.elapsed, 0u);
    EXPECT_EQ(breath_loop.volume, 110);
    EXPECT_EQ(pad_loop.elapsed, 0u);
    EXPECT_EQ(pad_loop.volume, 120);

    struct Once {
        int sound;
        uint32_t tick;
        int semitones, volume;
    };
    // The projector starts here as a loop and is stopped below at 2254, the same tick as the
    // knock.
    for (const Once o : {Once{bell, 1190, -12, 175}, Once{piano, 1470, 0, 160}, Once{projector, 2016, 0, 200},
                         Once{knock, 2254, -16, 220}}) {
        const CuePlay p = only_play(run, o.sound);
        EXPECT_EQ(p.elapsed, first_frame_from(frames, o.tick)) << o.sound;
        EXPECT_EQ(p.rate, semitone_rate(o.semitones)) << o.sound;
        EXPECT_EQ(p.volume, o.volume) << o.sound;
    }
    EXPECT_TRUE(only_play(run, projector).loop);
    struct Stop {
        int sound;
        uint32_t tick, ms;
    };
    for (const Stop s : {Stop{pad, 1820, 4000}, Stop{breath, 2114, 3000}, Stop{projector, 2254, 900}}) {
        const LoopFade f = only_stop(run, s.sound);
        EXPECT_EQ(f.elapsed, first_frame_from(frames, s.tick)) << s.sound;
        // The full fade length can be compared exactly because run_pass reads the samples left
        // before it renders that pass's sound.
        EXPECT_EQ(f.samples, ms_to_samples(s.ms)) << s.sound;
    }
    for (SoundId sound : {breath, projector, pad}) EXPECT_FALSE(cue_loop_is_on(sound)) << sound;
}

TEST_F(SoundSceneFixture, MusicBoxBellPianoProjectorAndKnockFallOnTheTimeline) {
    const SceneRun run = run_sequence(scope.fake, 8, after_credits);
    expect_credits_sounds(run);
    const std::vector<uint32_t> frames = run.frames_of(8);
    ASSERT_EQ(frames.size(), 793u) << "every frame drawn, from tick 3 to 2379";
    EXPECT_EQ(run.plays_of(8, music_box).back().elapsed, 807u) << "the first frame from tick 805";
}

TEST_F(SoundSceneFixture, DroppedFramesDelayTheCuesButNeverRepeatOrLoseThem) {
    // Stalls of up to 40 ticks, one of them across two notes.
    const auto stalls = [](size_t pass) -> uint32_t {
        if (pass == 100) return 240;
        return pass % 9 == 4 ? 40 : pass % 5 == 1 ? 4 : 1;
    };
    const SceneRun run = run_sequence(scope.fake, 8, after_credits, stalls);
    expect_credits_sounds(run);
    const std::vector<CuePlay> notes = run.plays_of(8, music_box);
    int shared = 0;
    for (size_t n = 1; n < notes.size(); ++n) shared += notes[n].elapsed == notes[n - 1].elapsed;
    EXPECT_GE(shared, 1) << "two notes due in one frame both play";
}

TEST_F(SoundSceneFixture, DrawingTheCreditsAloneSoundsNothing) {
    // These are ticks where cues fall due, so a cue started or stopped by the drawing would show
    // up here.
    expect_drawing_alone_is_silent(8, {245, 1190, 1470, 1820, 2016, 2114, 2254});
}

// The palettes presented by scene 8, with the scene's elapsed ticks.
std::vector<std::pair<uint32_t, bool>>* dark_frames = nullptr;
// Runs after each present and takes no arguments, so it writes through dark_frames, which must
// point to a vector before the hook is set.
void note_palette() {
    if (current_scene() != 8) return;
    const Palette& p = current_palette();
    // Black is judged by the palette alone: with every level at 0 the pixels cannot show, whatever
    // their indices.
    const bool black = std::all_of(p.begin(), p.end(), [](uint8_t v) { return v == 0; });
    dark_frames->push_back({ticks_between(scene_start_tick(), ticks_now()), black});
}

TEST_F(SceneFixture, FromTick2254EveryFrameIsBlackWhateverTheFlicker) {
    std::vector<std::pair<uint32_t, bool>> frames;
    dark_frames = &frames;
    set_post_present_hook(note_palette);
    run_sequence(scope.fake, 8, after_credits);
    set_post_present_hook(nullptr);
    int black_end = 0;
    int lit_run_out = 0;
    for (const auto& [e, black] : frames) {
        if (e >= 2254) {
            EXPECT_TRUE(black) << e;
            ++black_end;
        } else if (e >= 2135) {
            lit_run_out += !black;
        }
    }
    EXPECT_EQ(black_end, 42) << "ticks 2256 to 2379";
    EXPECT_EQ(lit_run_out, 40) << "the film running out is light, ticks 2136 to 2253";
}

// As its light dies (ticks 1890 to 2030, until the film runs out at 2135) the oval fades
// into the dark ground: never shown darker than the ground, keeping the ground's grain while
// the warmth dims it, and at the end none is left. Its middle and a patch of ground beside it.
struct DyingOval {
    uint32_t e;
    ShownSpread oval, ground;
};
std::vector<DyingOval>* dying_oval = nullptr;

void note_dying_oval() {
    const uint32_t e = ticks_between(scene_start_tick(), ticks_now());
    if (current_scene() != 8 || e < 1890 || e >= 2135) return;
    dying_oval->push_back({e, shown_spread(152, 46, 167, 61), shown_spread(40, 46, 79, 61)});
}

TEST_F(SceneFixture, TheDyingOvalFadesIntoTheGroundWithItsGrainAndNeverBelowIt) {
    std::vector<DyingOval> frames;
    dying_oval = &frames;
    set_post_present_hook(note_dying_oval);
    run_sequence(scope.fake, 8, after_credits);
    set_post_present_hook(nullptr);
    ASSERT_EQ(frames.size(), 82u) << "ticks 1890 to 2134";
    double margin = 255;
    double least_grain = 1e9;
    for (const DyingOval& o : frames) {
        margin = std::min(margin, o.oval.mean - o.ground.mean);
        // Film damage crossing one patch moves its mean by a few levels.
        EXPECT_GT(o.oval.mean, o.ground.mean - 4) << o.e;
        if (o.e < 2030) least_grain = std::min(least_grain, o.oval.spread / o.ground.spread);
        if (o.e >= 2030) {
            EXPECT_NEAR(o.oval.mean, o.ground.mean, 4) << o.e << ": nothing of the oval is left";
        }
    }
    std::printf("dying oval: least margin above the ground %.2f, grain at least %.2f of the ground's\n", margin,
                least_grain);
    EXPECT_GT(frames.front().oval.mean, frames.front().ground.mean + 100) << "the oval is there when it begins to die";
    EXPECT_GT(least_grain, 0.6) << "the grain shows on the oval as on the ground";
}

}  // namespace
