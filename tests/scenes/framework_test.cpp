// The shared scene driver (cadence, stalls, the end of a scene), the first-use
// initialisation, the scene seeds and the film finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "audio/cues.hpp"
#include "gfx/draw.hpp"
#include "gfx/glyphs.hpp"
#include "gfx/palette.hpp"
#include "imagery/background_cache.hpp"
#include "imagery/photo_model.hpp"
#include "scene_support.hpp"
#include "scenes/framework.hpp"
#include "text/layout.hpp"

namespace {

// A scene that only counts what the driver asks of it.
struct CountingScene {
    int inits = 0;
    int init_scene = -1;  // the scene number init was handed
    int cleanups = 0;
    // Elapsed ticks in the order received, one entry per call of the update step; the tests
    // compare the whole list, so a skipped or extra frame shows up.
    std::vector<uint32_t> updated;
    std::vector<uint32_t> elapsed;
};

// The scene steps take no context argument, so what they record has to live at namespace scope. It
// outlives a test, and DriverTest::SetUp resets it.
CountingScene counting;
SceneDriverState counting_state;
uint32_t counting_duration = 100;
int scenes_finished = 0;

// The driven scene's number; no row of the table is read for it.
constexpr int counting_scene = 6;

void counting_init(int scene) {
    ++counting.inits;
    counting.init_scene = scene;
    scene_init_end();
}
void counting_update(uint32_t elapsed) { counting.updated.push_back(elapsed); }
void counting_draw(uint32_t elapsed) {
    // The update of a frame comes before its drawing.
    EXPECT_EQ(counting.updated.size(), counting.elapsed.size() + 1);
    counting.elapsed.push_back(elapsed);
}
void counting_cleanup() { ++counting.cleanups; }

constexpr SceneSteps counting_steps{counting_init, counting_update, counting_draw, counting_cleanup};

void drive_with(const SceneSteps& steps, uint32_t duration) {
    if (drive_scene(counting_state, {&steps, duration, {.rng = 0}, {}}, counting_scene) == SceneProgress::finished)
        ++scenes_finished;
}
void drive() { drive_with(counting_steps, counting_duration); }

struct DriverTest : SceneFixture {
    void SetUp() override {
        SceneFixture::SetUp();
        counting = CountingScene{};
        counting_state = SceneDriverState{};
        counting_duration = 100;
        scenes_finished = 0;
    }
    // Starts the scene: the first call only initialises.
    void start() {
        drive();
        ASSERT_EQ(counting.inits, 1);
        ASSERT_EQ(counting.init_scene, counting_scene);
        ASSERT_TRUE(counting.elapsed.empty());
    }
};

TEST_F(DriverTest, FirstCallInitialisesShowsBlackAndRestartsTheClock) {
    // A pixel that is not black, so that the zero found in the shown frame proves the
    // initialisation cleared the picture.
    back_buffer()[0] = 9;
    scope.fake.keep_frames = true;
    start();
    EXPECT_TRUE(counting_state.running);
    EXPECT_EQ(scene_start_tick(), now());
    // The start counts as a frame for the cadence, so the first drawing is due three ticks later
    // and not at once.
    EXPECT_EQ(counting_state.last_frame_tick, now());
    ASSERT_EQ(scope.fake.frames.size(), 1u);
    EXPECT_EQ(scope.fake.frames[0][0], 0) << "the initialisation ends on a black frame";
}

TEST_F(DriverTest, TwoCallsInOneTickDrawOnce) {
    start();
    advance(3);
    drive();
    // The first call moved last_frame_tick to this tick, so no frame is due for the second.
    drive();
    EXPECT_EQ(counting.elapsed, (std::vector<uint32_t>{3}));
}

TEST_F(DriverTest, CadenceIsOneFrameEveryThreeTicks) {
    start();
    for (int i = 0; i < 12; ++i) {
        advance(1);
        drive();
    }
    EXPECT_EQ(counting.elapsed, (std::vector<uint32_t>{3, 6, 9, 12}));
    EXPECT_EQ(counting.updated, counting.elapsed);
}

// Live, a scene's set-up takes ticks of its own (loading, building images): the cadence
// starts where the scene's clock does, after it, so that frames keep the recording's ticks.
void slow_init(int) {
    ++counting.inits;
    SceneFixture::advance(2);
    scene_init_end();
}

TEST_F(DriverTest, TheCadenceStartsWithTheSceneClockAfterASlowSetUp) {
    constexpr SceneSteps slow_steps{slow_init, counting_update, counting_draw, counting_cleanup};
    drive_with(slow_steps, counting_duration);
    EXPECT_EQ(scene_start_tick(), now());
    for (int i = 0; i < 9; ++i) {
        advance(1);
        drive_with(slow_steps, counting_duration);
    }
    EXPECT_EQ(counting.elapsed, (std::vector<uint32_t>{3, 6, 9}));
}

TEST_F(DriverTest, AStallDrawsOneFrameAndRestartsTheCadenceFromNow) {
    start();
    advance(3);
    drive();
    // The frame due at 6 comes at 13, seven ticks late. The cadence restarts from 13: the call at
    // 15 draws nothing and the one at 16 does. Keeping the old grid would make up the missed
    // frames in a burst.
    advance(10);
    drive();
    EXPECT_EQ(counting.elapsed, (std::vector<uint32_t>{3, 13}));
    EXPECT_EQ(counting_state.last_frame_tick, now()) << "not last + 3";
    advance(2);
    drive();
    EXPECT_EQ(counting.elapsed.size(), 2u);
    advance(1);
    drive();
    EXPECT_EQ(counting.elapsed.back(), 16u);
}

TEST_F(DriverTest, ALateFrameWithinOneFrameKeepsTheCadence) {
    start();
    // The frame due at 3 is drawn at 4, but last_frame_tick becomes 3. The next one is therefore
    // due at 6, only two ticks after this drawing.
    advance(4);
    drive();
    EXPECT_EQ(counting_state.last_frame_tick, now() - 1) << "one tick late: the cadence stays on its grid";
    advance(2);
    drive();
    EXPECT_EQ(counting.elapsed, (std::vector<uint32_t>{4, 6}));
}

TEST_F(DriverTest, TheSceneEndsAtItsDurationAfterALastFrameBeforeIt) {
    struct Case {
        uint32_t duration;
        uint32_t last_frame;
        size_t frames;
    };
    // Frames fall on multiples of 3 strictly below the duration. With 9, the call at 9 ends the
    // scene, leaving 3 and 6; with 10, the frame at 9 still fits. 735 is 3 x 245, so 244 frames
    // remain, the last at 732.
    for (const Case c : {Case{9, 6, 2}, Case{10, 9, 3}, Case{11, 9, 3}, Case{735, 732, 244}}) {
        counting = CountingScene{};
        counting_state = SceneDriverState{};
        counting_duration = c.duration;
        scenes_finished = 0;
        drive();
        uint32_t passes = 1;
        // The bound on passes keeps a scene that never finishes from hanging the test.
        while (scenes_finished == 0 && passes < 10000) {
            advance(1);
            drive();
            ++passes;
            if (scenes_finished == 0) {
                EXPECT_EQ(counting.cleanups, 0);
            }
        }
        EXPECT_EQ(passes, c.duration + 1) << "one pass of initialisation, then one per tick";
        ASSERT_EQ(counting.elapsed.size(), c.frames) << c.duration;
        EXPECT_EQ(counting.elapsed.back(), c.last_frame) << c.duration;
        EXPECT_EQ(counting.cleanups, 1);
        EXPECT_FALSE(counting_state.running);
    }
}

TEST_F(DriverTest, TheEndingCallDrawsNothingAndTheNextCallStartsAgain) {
    counting_duration = 9;
    start();
    // Frames were due at 3 and 6, but the end is tested before the cadence, so neither is made up.
    advance(20);  // a stall past the end
    drive();
    EXPECT_TRUE(counting.elapsed.empty()) << "the call at elapsed >= duration only ends the scene";
    EXPECT_EQ(scenes_finished, 1);
    EXPECT_EQ(counting.cleanups, 1);
    drive();
    EXPECT_EQ(counting.inits, 2) << "a scene that comes round again starts from its init";
    EXPECT_TRUE(counting_state.running);
}

TEST_F(DriverTest, ASceneWithoutCleanupStillEnds) {
    // counting_draw cannot serve here: it expects an update before each drawing, and this scene
    // has none. The lambda captures nothing and reaches counting as a global.
    constexpr SceneSteps no_cleanup{counting_init, nullptr, [](uint32_t e) { counting.elapsed.push_back(e); }, nullptr};
    drive_with(no_cleanup, 6);
    advance(3);
    drive_with(no_cleanup, 6);
    EXPECT_EQ(counting.elapsed, (std::vector<uint32_t>{3})) << "a scene without an update step still draws";
    advance(3);
    drive_with(no_cleanup, 6);
    EXPECT_EQ(scenes_finished, 1);
    EXPECT_FALSE(counting_state.running);
}

// What a first use with the given seed input draws: the seed and the grain image built from it.
struct Photograph {
    uint32_t seed;
    std::vector<uint8_t> grain;
};
Photograph first_use_with(bool seed_given, uint32_t seed) {
    set_seed_input(seed_given, seed);
    set_first_use_done(false);
    scenes_first_use_init();
    const uint8_t* grain = background_get(image_grain);
    return {scene_seed(), grain ? std::vector<uint8_t>(grain, grain + screen_bytes) : std::vector<uint8_t>{}};
}

TEST_F(SceneFixture, TheSeedInputDecidesThePhotograph) {
    advance(5);
    const Photograph seven = first_use_with(true, 7);
    const Photograph seven_again = first_use_with(true, 7);
    const Photograph eight = first_use_with(true, 8);
    ASSERT_FALSE(seven.grain.empty());
    EXPECT_EQ(seven.seed, seven_again.seed);
    EXPECT_EQ(seven.grain, seven_again.grain);
    EXPECT_NE(seven.seed, eight.seed);
    EXPECT_NE(seven.grain, eight.grain);

    // Without a seed the calendar time stands in for it: the photograph is the one that
    // /SEED would draw with the calendar's seconds, read at the same tick.
    set_seed_input(false, 0);
    const uint32_t live = seed_ticks();
    set_seed_input(true, 0);
    set_recording_clock(1);
    advance(live);
    ASSERT_EQ(seed_ticks(), live);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const uint32_t second = calendar_time_seconds();
        const Photograph given = first_use_with(true, second);
        const Photograph none = first_use_with(false, 0);
        if (calendar_time_seconds() != second) continue;  // the calendar moved on in between
        EXPECT_EQ(none.seed, given.seed);
        EXPECT_EQ(none.grain, given.grain);
        break;
    }
    set_seed_input(true, 1234567);
}

TEST_F(SceneFixture, FirstUseInitialisationRunsOnce) {
    set_first_use_done(false);
    scenes_first_use_init();
    EXPECT_TRUE(first_use_done());

    EXPECT_EQ(font_medium().font, &font_8x16());
    EXPECT_EQ(font_small().font, &font_8x8());
    EXPECT_EQ(font_large().font, &font_16x16());
    EXPECT_EQ(font_large().spacing, 2);
    EXPECT_EQ(font_medium().spacing, 1);
    EXPECT_EQ(font_small().spacing, 1);
    EXPECT_EQ(font_small().line_gap, 3);
    EXPECT_EQ(font_medium().line_gap, 0);
    EXPECT_EQ(semitone_rate(-48), 16);
    EXPECT_EQ(semitone_rate(0), 256);
    EXPECT_EQ(semitone_rate(24), 1024);
    EXPECT_EQ(shape_count(), 78);
    for (int k = 0; k < 6; ++k) EXPECT_NE(scratch_buffer(k), nullptr) << k;

    // Every later call, from any scene, leaves all of it alone.
    const uint32_t seed = scene_seed();
    const GlyphSet* glyphs = font_8x16().glyphs;
    set_seed_input(true, 1);
    advance(7);
    for (int scene = 0; scene < scene_count; ++scene) scenes_first_use_init();
    EXPECT_EQ(scene_seed(), seed);
    EXPECT_EQ(font_8x16().glyphs, glyphs);
    EXPECT_EQ(font_large().spacing, 2);
}

TEST_F(SceneFixture, GlyphSetsBuiltBeforeAreKept) {
    scenes_first_use_init();
    const GlyphSet* sets[3] = {font_8x8().glyphs, font_8x16().glyphs, font_16x16().glyphs};
    // Only the flag is reset, not the glyph sets, so the initialisation runs again and meets sets
    // that already exist.
    set_first_use_done(false);
    scenes_first_use_init();
    EXPECT_EQ(font_8x8().glyphs, sets[0]);
    EXPECT_EQ(font_8x16().glyphs, sets[1]);
    EXPECT_EQ(font_16x16().glyphs, sets[2]);
}

TEST_F(SceneFixture, ASceneStartedAgainDrawsTheSameNumbersUnlessSceneZeroRanBetween) {
    for (int scene = 0; scene < scene_count; ++scene) {
        Rng first, second;
        Melody melody_first, melody_second;
        scene_init_begin(scene, first, &melody_first);
        const uint32_t seed = scene_seed();
        scene_init_begin(scene, second, &melody_second);
        if (scene == 0) {
            EXPECT_NE(scene_seed(), seed) << "every start of scene 0 draws a new photograph";
            continue;
        }
        EXPECT_EQ(scene_seed(), seed);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(rng_next(first), rng_next(second)) << scene;
        if (scene_table[scene].seeds.has_melody) {
            for (int i = 0; i < 8; ++i) EXPECT_EQ(melody_next(&melody_first), melody_next(&melody_second)) << scene;
        }
    }
}

// What the scenes' random choices depend on: every scene draws a stream of its own (no
// two scenes repeat each other's choices), each stream follows the photograph's seed, and
// a melody never leaves its scene's range of degrees.
struct SceneStreams {
    uint32_t numbers[8][4] = {};
    std::vector<int> degrees[8];
};

SceneStreams scene_streams() {
    SceneStreams out;
    for (int scene = 1; scene < 9; ++scene) {
        Rng rng;
        Melody melody;
        scene_init_begin(scene, rng, &melody);
        for (uint32_t& n : out.numbers[scene - 1]) n = rng_next(rng);
        if (!scene_table[scene].seeds.has_melody) continue;
        for (int i = 0; i < 64; ++i) {
            melody_next(&melody);
            out.degrees[scene - 1].push_back(melody.degree);
        }
    }
    return out;
}

TEST_F(SceneFixture, EveryScenesChoicesAreItsOwnAndFollowThePhotographsSeed) {
    const SceneStreams first = scene_streams();
    for (int a = 0; a < 8; ++a)
        for (int b = a + 1; b < 8; ++b)
            EXPECT_NE(std::memcmp(first.numbers[a], first.numbers[b], sizeof first.numbers[a]), 0)
                << "scenes " << a + 1 << " and " << b + 1 << " draw the same numbers";
    for (int scene = 1; scene < 9; ++scene) {
        const SceneSeedConstants& seeds = scene_table[scene].seeds;
        for (const int degree : first.degrees[scene - 1]) {
            EXPECT_GE(degree, seeds.melody_low) << "scene " << scene;
            EXPECT_LE(degree, seeds.melody_high) << "scene " << scene;
        }
        if (seeds.has_melody) {
            const std::vector<int>& d = first.degrees[scene - 1];
            EXPECT_NE(std::count(d.begin(), d.end(), d[0]), static_cast<long>(d.size())) << "scene " << scene;
        }
    }

    // Scene 0 draws a new photograph: every later scene's choices change with it.
    Rng leader;
    scene_init_begin(0, leader, nullptr);
    const SceneStreams second = scene_streams();
    for (int k = 0; k < 8; ++k) {
        EXPECT_NE(std::memcmp(first.numbers[k], second.numbers[k], sizeof first.numbers[k]), 0) << "scene " << k + 1;
        if (!first.degrees[k].empty()) {
            EXPECT_NE(first.degrees[k], second.degrees[k]) << "scene " << k + 1;
        }
    }
}

// The columns of the back buffer holding ink (not colour 0) in rows y0..y1 - 1, as runs.
std::vector<std::pair<int, int>> ink_runs(int y0, int y1) {
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < screen_width; ++x) {
        bool ink = false;
        for (int y = y0; y < y1 && !ink; ++y) ink = back_buffer()[y * screen_width + x] != 0;
        if (!ink) continue;
        if (!runs.empty() && runs.back().second == x)
            runs.back().second = x + 1;
        else
            runs.push_back({x, x + 1});
    }
    return runs;
}

// The first and one past the last row holding ink, in columns x0..x1 - 1.
std::pair<int, int> ink_rows(int x0, int x1) {
    int top = screen_height, bottom = 0;
    for (int y = 0; y < screen_height; ++y)
        for (int x = x0; x < x1; ++x)
            if (back_buffer()[y * screen_width + x] != 0) {
                top = std::min(top, y);
                bottom = y + 1;
            }
    return {top, bottom};
}

// The three shared fonts as the scenes' lines show them: how tall and wide a capital
// stands, how far apart two letters are, and how far down a wrapped line begins.
TEST_F(SceneFixture, SharedFontsDrawTheirLettersApartAndTheirLinesDownAsTheScenesShowThem) {
    scenes_first_use_init();
    struct Case {
        const char* name;
        const FontContext& (*font)();
        int tallest;     // rows of a capital's ink, at most
        bool wide;       // a capital is wider than 8 columns
        int letter_gap;  // blank columns between two capitals
        int line_step;   // rows from one line's top to the next's
    };
    for (const Case c : {Case{"small", font_small, 8, false, 1, 11}, Case{"medium", font_medium, 16, false, 1, 16},
                         Case{"large", font_large, 16, true, 2, 16}}) {
        const FontContext& fc = c.font();
        clear_back_buffer(0);
        draw_text(fc, 20, 30, "HH", 15);
        const auto letters = ink_runs(30, 30 + c.tallest);
        ASSERT_EQ(letters.size(), 2u) << c.name;
        EXPECT_EQ(letters[1].first - letters[0].second, c.letter_gap) << c.name;
        EXPECT_EQ(letters[0].second - letters[0].first > 8, c.wide) << c.name;
        const auto [top, bottom] = ink_rows(0, screen_width);
        EXPECT_GE(top, 30) << c.name;
        EXPECT_LE(bottom, 30 + c.tallest) << c.name;
        EXPECT_GT(bottom - top, c.tallest / 2) << c.name;

        // Two words in a column as wide as one: the second goes to the next line.
        TextLayout layout;
        ASSERT_NE(text_layout_init(layout, 8), 0);
        text_layout(layout, fc, "HH HH", 20, 30, letters[1].second - letters[0].first, align_left);
        clear_back_buffer(0);
        draw_layout(layout, fc, 15);
        text_layout_free(layout);
        const int first_top = ink_rows(0, screen_width).first;
        // The top of the first ink below the first line's cell.
        int second_top = screen_height;
        for (int y = first_top + c.tallest; y < screen_height && second_top == screen_height; ++y)
            for (int x = 0; x < screen_width; ++x)
                if (back_buffer()[y * screen_width + x] != 0) {
                    second_top = y;
                    break;
                }
        EXPECT_EQ(second_top - first_top, c.line_step) << c.name;
    }
}

TEST_F(SceneFixture, FlickerNeverAccumulatesIntoTheBrightness) {
    scenes_first_use_init();
    GradingParams grading;
    grading_defaults(grading);
    apply_grading(grading);
    const int steady = current_palette()[255 * 3];
    // The bounds below are whole-number percentages of this level; a very dark white would make
    // them too coarse to mean much.
    ASSERT_GT(steady, 40);
    Rng rng;
    rng_seed(rng, 5);
    for (int frame = 0; frame < 200; ++frame) {
        apply_flickering_grading(rng, grading, 90);
        // Checked after each frame: a flicker written back into grading would make the next one
        // start from a darker level, and the picture would sink over the 200 frames.
        EXPECT_EQ(grading.brightness, 1000);
    }
    // The flicker level stays above 1000 - 90, so the white stays near its steady level.
    EXPECT_GE(current_palette()[255 * 3] * 100, steady * 88);
    // Flicker only darkens. Both bounds look at the palette of the last frame alone.
    EXPECT_LE(current_palette()[255 * 3], steady);
}

TEST_F(SceneFixture, FilmFinishPresentsOneFrameAndKeepsTheBrightness) {
    scenes_first_use_init();
    GradingParams grading;
    grading_defaults(grading);
    // Not the default of 1000, so that a finish which reset the brightness instead of keeping it
    // would fail.
    grading.brightness = 700;
    Rng rng;
    rng_seed(rng, 9);
    // The count is taken as a difference, so frames shown earlier do not matter.
    const int shown = scope.fake.frames_shown;
    film_finish(rng, grading, FilmFinish{150, 3, 9, 90});
    EXPECT_EQ(scope.fake.frames_shown, shown + 1);
    EXPECT_EQ(grading.brightness, 700);
}

TEST_F(SceneFixture, ShakeMovesTheDrawingAndFillsWhatItUncovers) {
    scenes_first_use_init();
    // Values run from 10 to 109 and depend on the column alone, so the fill colour 2 cannot be
    // mistaken for picture.
    for (int i = 0; i < 64000; ++i) back_buffer()[i] = static_cast<uint8_t>(10 + i % 320 % 100);
    film_shake(0, 0, 2);
    EXPECT_EQ(back_buffer()[0], 10) << "no shake, no copy";
    // One pixel right and one up: column 0 and row 199 have no source pixel and take the fill
    // colour.
    film_shake(1, -1, 2);
    EXPECT_EQ(back_buffer()[5 * 320 + 0], 2) << "column uncovered on the left";
    EXPECT_EQ(back_buffer()[199 * 320 + 100], 2) << "row uncovered at the bottom";
    // 17 is 10 + 7, the value of column 7. All rows are alike, so this proves the sideways move;
    // the upward one shows in the filled bottom row.
    EXPECT_EQ(back_buffer()[5 * 320 + 8], 17) << "pixel (7, 6) moved to (8, 5)";
}

}  // namespace
