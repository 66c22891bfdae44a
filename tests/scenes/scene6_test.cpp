// Scene 6, the genealogy: the tree drawn from the scene's generator (losses, positions and
// ticks), the zoom and the fan on screen, the captions and the count, what a found and a
// lost place look like, and the murmur on the recording clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/mixer.hpp"
#include "gfx/draw.hpp"
#include "scene_run.hpp"
#include "scenes/framework.hpp"
#include "scenes/scene6_genealogy.hpp"
#include "scenes/scene_table.hpp"
#include "util/fixed.hpp"

namespace {

constexpr SoundId murmur = sound_murmure;
constexpr SoundId typing = sound_frappe;

FamilyTree tree_of(uint32_t seed) {
    FamilyTree t;
    std::memset(&t, 0xEE, sizeof t);  // nothing left over from an earlier tree may pass
    Rng rng;
    rng_seed(rng, seed);
    build_family_tree(t, rng);
    return t;
}

TEST(FamilyTree, TheFirstThreeGenerationsAreCompleteAndNothingGrowsAboveALoss) {
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        const FamilyTree t = tree_of(seed * 7919);
        EXPECT_EQ(t.place_state[1], place_found);
        for (int n = 2; n < 16; ++n) ASSERT_EQ(t.place_state[n], place_found) << seed << " " << n;
        int found = 0;
        for (int n = 2; n <= tree_places; ++n) {
            const int child = t.place_state[n / 2];
            // A place is drawn exactly when its child was found.
            ASSERT_EQ(t.place_state[n] != place_not_drawn, child == place_found) << seed << " " << n;
            if (t.place_state[n] == place_lost) {
                ASSERT_GE(t.generation[n], 4) << seed << " " << n;
            }
            found += t.place_state[n] == place_found;
        }
        EXPECT_EQ(t.found_count, found) << "the descendant is not counted";
        EXPECT_GE(t.found_count, 14);
        EXPECT_LT(t.found_count, 1022);
    }
}

TEST(FamilyTree, LossesGrowFromTenPercentInGenerationFourToFifteenInGenerationNine) {
    long drawn[tree_generations] = {};
    long lost[tree_generations] = {};
    for (uint32_t seed = 0; seed < 3000; ++seed) {
        const FamilyTree t = tree_of(seed * 2654435761u + 17);
        for (int n = 1; n <= tree_places; ++n) {
            drawn[t.generation[n]] += t.place_state[n] != place_not_drawn;
            lost[t.generation[n]] += t.place_state[n] == place_lost;
        }
    }
    for (int g = 0; g < 4; ++g) EXPECT_EQ(lost[g], 0) << g;
    // One more percent per generation; the bounds are far tighter than one percent.
    for (int g = 4; g < tree_generations; ++g) {
        const double rate = 100.0 * static_cast<double>(lost[g]) / static_cast<double>(drawn[g]);
        EXPECT_NEAR(rate, g + 6, 0.45) << "generation " << g << " of " << drawn[g] << " drawn places";
    }
}

// The angle of place n seen from the fan's centre, in slots of its generation from the
// left end of the half circle, and its distance from the centre; both from its 1/8 pixels.
struct Polar {
    double slots, radius;
};
Polar polar_of(const FamilyTree& t, int n) {
    const double dx = 160.0 - t.place_x8[n] / 8.0;
    const double dy = 183.0 - t.place_y8[n] / 8.0;
    const double angle = std::atan2(dy, dx);
    return {angle * (1 << t.generation[n]) / 3.14159265358979323846, std::sqrt(dx * dx + dy * dy)};
}

TEST(FamilyTree, EachDrawnPlaceTakesItsLossTestThenItsJitterFromTheGenerator) {
    for (const uint32_t seed : {1u, 0x6666u, 0xDEADBEEFu}) {
        FamilyTree t;
        Rng rng, reference;
        rng_seed(rng, seed);
        rng_seed(reference, seed);
        build_family_tree(t, rng);
        for (int n = 1; n <= tree_places; ++n) {
            if (t.place_state[n] == place_not_drawn) continue;  // and nothing is drawn for it
            const int g = t.generation[n];
            if (g >= 4) {
                const uint32_t r = rng_below(reference, 100);
                ASSERT_EQ(t.place_state[n] == place_lost, r < static_cast<uint32_t>(g + 6)) << seed << " " << n;
            }
            const int j = rng_range(reference, -18, 18);
            if (n == 1) {
                EXPECT_EQ(t.place_x8[1], 1280);
                EXPECT_EQ(t.place_y8[1], 1464);
                continue;
            }
            // On its half circle, within its slot, jittered by j hundredths of a slot.
            const Polar p = polar_of(t, n);
            const int k = n - (1 << g);
            ASSERT_NEAR(p.radius, 14 * g + 16, 0.2) << n;
            // 0.18 of a slot, and the truncation to 1/8 pixel seen as a share of the slot.
            const double slack = 0.2 / p.radius * (1 << g) / 3.14159265358979323846;
            ASSERT_NEAR(p.slots, k + 0.5, 0.18 + slack) << n;
            if (g <= 3) {
                ASSERT_NEAR((p.slots - k - 0.5) * 100, j, 1.0) << seed << " " << n;
            }
        }
        EXPECT_TRUE(rng.s0 == reference.s0 && rng.s1 == reference.s1 && rng.s2 == reference.s2 &&
                    rng.s3 == reference.s3)
            << "no draw beyond those";
    }
}

TEST(FamilyTree, EachGenerationSweepsInOver168TicksFromItsStart) {
    const FamilyTree t = tree_of(42);
    // The descendant is there from the start: the picture fades in on it.
    const int starts[tree_generations] = {0, 441, 742, 1043, 1344, 1645, 1945, 2246, 2548, 2848};
    for (int g = 0; g < tree_generations; ++g) {
        const int first = 1 << g;
        const int last = (2 << g) - 1;
        EXPECT_EQ(t.place_tick[first], starts[g]) << g;
        EXPECT_EQ(t.place_tick[last], starts[g] + (first - 1) * 168 / first) << g;
        for (int n = first; n <= last; ++n) ASSERT_EQ(t.generation[n], g);
    }
    EXPECT_EQ(t.place_tick[3], 441 + 84);
    EXPECT_EQ(t.place_tick[1023], 2848 + 167);
}

TEST(FanChart, TheViewWidensFromThreeTimesToTheWholeFanAboutItsCentre) {
    EXPECT_EQ(view_zoom(0), 0x30000);
    EXPECT_EQ(view_zoom(70), 0x30000);
    EXPECT_EQ(view_zoom(2015), 0x10000);
    EXPECT_EQ(view_zoom(3639), 0x10000);
    EXPECT_NEAR(view_zoom(1042), 0x20000, 0x200) << "half way at the middle (cubic in-out)";
    for (uint32_t e = 70; e < 2015; ++e) ASSERT_LE(view_zoom(e + 1), view_zoom(e)) << e;

    FamilyTree t = tree_of(1);
    // Place 2 moved to 10 pixels left of and 5 above the centre; place 3 to 4 pixels right.
    // Scaled offsets are floored: -7.5 pixels is row 175.
    t.place_x8[2] = 1280 - 80;
    t.place_y8[2] = 1464 - 40;
    t.place_x8[3] = 1280 + 32;
    t.place_y8[3] = 1464;
    struct Case {
        int32_t zoom;
        int n, x, y;
    };
    for (const Case c : {Case{0x10000, 1, 160, 183}, Case{0x30000, 1, 160, 183}, Case{0x10000, 2, 150, 178},
                         Case{0x30000, 2, 130, 168}, Case{0x18000, 2, 145, 175}, Case{0x30000, 3, 172, 183}}) {
        int x = 0, y = 0;
        place_on_screen(t, c.n, c.zoom, &x, &y);
        EXPECT_EQ(x, c.x) << c.n << " at " << c.zoom;
        EXPECT_EQ(y, c.y) << c.n << " at " << c.zoom;
    }
}

TEST(FanChart, CaptionsNameEachGenerationAndTheEndCountsTheFound) {
    const char* expected[tree_generations] = {
        nullptr,
        "2 parents",
        "4 grands-parents",
        "8 arrière-grands-parents",
        "16 places, 4e génération",
        "32 places, 5e génération",
        "64 places, 6e génération",
        "128 places, 7e génération",
        "256 places, 8e génération",
        "512 places, 9e génération",
    };
    char text[128];
    for (int g = 1; g < tree_generations; ++g) {
        generation_caption(g, text, sizeof text);
        EXPECT_STREQ(text, expected[g]);
    }
    found_caption(456, text, sizeof text);
    EXPECT_STREQ(text, "456 ancêtres retrouvés sur 1022.\nPas un seul visage.");
    found_caption(1022, text, sizeof text);
    EXPECT_STREQ(text, "1022 ancêtres retrouvés sur 1022.\nPas un seul visage.");
}

// A small hand-made tree: the descendant, a found father far up left, a lost mother up
// right, and one found place of generation 7 far from its (found) child.
struct HandTree : SceneFixture {
    FamilyTree t{};
    void SetUp() override {
        SceneFixture::SetUp();
        scenes_first_use_init();
        place(1, place_found, 160, 183, 0);
        place(2, place_found, 100, 120, 441);
        place(3, place_lost, 220, 120, 441);
        place(64, place_found, 40, 183, 441);
        place(128, place_found, 40, 60, 441);
    }
    void place(int n, PlaceState state, int x, int y, int tick) {
        int g = 0;
        while (n >> (g + 1)) ++g;
        t.generation[n] = static_cast<uint8_t>(g);
        t.place_state[n] = state;
        t.place_x8[n] = static_cast<int16_t>(x * 8);
        t.place_y8[n] = static_cast<int16_t>(y * 8);
        t.place_tick[n] = static_cast<uint16_t>(tick);
    }
    static int at(int x, int y) { return back_buffer()[y * 320 + x]; }
    static int count(int x0, int y0, int x1, int y1, int colour) {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) n += at(x, y) == colour;
        return n;
    }
};

TEST_F(HandTree, ALostPlaceIsAQuestionMarkAfter28TicksAndItsLinkIsDrawn) {
    struct Case {
        uint32_t e;
        bool mark;
    };
    for (const Case c : {Case{441, false}, Case{468, false}, Case{469, true}, Case{3000, true}}) {
        clear_back_buffer(2);
        draw_family_tree(t, c.e, 0x10000);
        EXPECT_EQ(count(212, 112, 228, 128, 70) > 0, c.mark) << c.e;
        EXPECT_EQ(count(0, 0, 319, 199, 70) > 0, c.mark) << "only there";
        // The link to its child, half way along.
        EXPECT_EQ(at(190, 151), 46) << c.e;
        EXPECT_EQ(at(130, 151), 46) << c.e;
    }
}

TEST_F(HandTree, LinksGrowFromTheChildOverThe56TicksBeforeThePlace) {
    clear_back_buffer(2);
    draw_family_tree(t, 385, 0x10000);  // nothing yet
    EXPECT_EQ(count(0, 0, 319, 199, 46), 0);
    clear_back_buffer(2);
    draw_family_tree(t, 413, 0x10000);  // half way: the line reaches (190, 151)
    EXPECT_EQ(at(175, 167), 46);
    EXPECT_EQ(at(205, 135), 2) << "not yet beyond the middle";
    EXPECT_EQ(count(212, 112, 228, 128, 70), 0);
    // The link of a generation 6 place or deeper is darker.
    clear_back_buffer(2);
    draw_family_tree(t, 1000, 0x10000);
    EXPECT_EQ(at(40, 120), 34);
}

TEST_F(HandTree, FoundPlacesGrowInAndTheDeepestAreSinglePixelsOfTheHighlightRamp) {
    clear_back_buffer(2);
    draw_family_tree(t, 441, 0x10000);
    EXPECT_GE(at(100, 120), 153) << "even the first tick shows the centre pixel";
    EXPECT_EQ(at(100, 116), 2) << "the oval has not grown yet";
    for (uint32_t e : {469u, 1000u, 1009u, 3000u}) {
        clear_back_buffer(2);
        draw_family_tree(t, e, 0x10000);
        // Generation 1 at zoom 1: an oval 6 pixels high, about 4 wide.
        EXPECT_GE(at(100, 116), 128) << e;
        EXPECT_LE(at(100, 116), 159) << e;
        EXPECT_EQ(at(100, 112), 2) << e;
        EXPECT_EQ(at(107, 120), 2) << e;
        // Generation 7: one pixel of level 25..30, nothing around it of its ramp.
        EXPECT_GE(at(40, 60), 153) << e;
        EXPECT_LE(at(40, 60), 158) << e;
        EXPECT_EQ(at(39, 60), 2) << e;
        EXPECT_EQ(at(41, 60), 2) << e;
        EXPECT_EQ(at(40, 59), 2) << e;
        // The descendant: radius 10 at zoom 1, 32 at zoom 3.
        EXPECT_GE(at(160, 175), 128) << e;
        EXPECT_EQ(at(160, 171), 2) << e;
    }
    clear_back_buffer(2);
    draw_family_tree(t, 1000, 0x30000);
    EXPECT_GE(at(160, 155), 128);
    EXPECT_EQ(at(160, 147), 2);
}

TEST_F(HandTree, PlacesWhoseCentreIsFarOffTheScreenAreNotDrawn) {
    // At zoom 3 the descendant's oval is 23 pixels wide on each side: centred on column -20
    // it still shows in columns 0..2, centred on column -22 it is left out.
    struct Case {
        int x8;
        bool drawn;
    };
    for (const Case c : {Case{800, true}, Case{797, false}}) {
        t.place_x8[1] = static_cast<int16_t>(c.x8);
        clear_back_buffer(2);
        draw_family_tree(t, 1000, 0x30000);
        int oval = 0;
        for (int y = 150; y < 200; ++y)
            for (int x = 0; x < 6; ++x) oval += at(x, y) >= 128 && at(x, y) <= 159;
        EXPECT_EQ(oval > 0, c.drawn) << c.x8;
    }
}

// The first frame (every third tick) at or after a tick.
uint32_t frame_from(uint32_t tick) { return (tick + 2) / 3 * 3; }

TEST_F(SoundSceneFixture, TheMurmurRisesWithEachGenerationAndFadesOutAfter3325) {
    const SceneRun run = run_sequence(scope.fake, 6, 7);
    const std::vector<CuePlay> starts = run.plays_of(6, murmur);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_TRUE(starts[0].loop);
    EXPECT_EQ(starts[0].elapsed, 0u);
    EXPECT_EQ(starts[0].volume, 20);
    const std::vector<LoopFade> fades = run.fades_of(6, murmur);
    ASSERT_EQ(fades.size(), 11u) << "one per generation, then the fade-out";
    for (int g = 0; g < tree_generations; ++g) {
        EXPECT_EQ(fades[g].elapsed, frame_from(140 + 301 * g)) << g;
        EXPECT_EQ(fades[g].target, 20 + 22 * g) << g;
        EXPECT_EQ(fades[g].samples, ms_to_samples(2500)) << g;
        EXPECT_FALSE(fades[g].stopped);
    }
    EXPECT_EQ(fades[10].elapsed, 3327u);
    EXPECT_TRUE(fades[10].stopped);
    EXPECT_EQ(fades[10].samples, ms_to_samples(4000));
    EXPECT_FALSE(cue_loop_is_on(murmur));

    // Typing from each caption: none before the first one at 441.
    const std::vector<CuePlay> ticks = run.plays_of(6, typing);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front().elapsed, frame_from(441) + 3) << "the first glyph two ticks after the caption";
}

// The descendant's oval (highlight pixels around the fan's centre) and the empty ground
// above it, as shown, over the fade-in.
struct FadeInFrame {
    uint32_t elapsed;
    int oval_pixels;
    double oval, ground;  // luminance 0..255
};
std::vector<FadeInFrame>* fade_in_frames = nullptr;
void note_fade_in() {
    const uint32_t e = SceneFixture::scene_elapsed();
    if (current_scene() != 6 || e == 0 || e > 105) return;
    int oval_pixels = 0;
    const auto highlight = [](int i) { return i >= 128 && i < 160; };
    const double oval = mean_shown_colour(130, 150, 190, 199, highlight, &oval_pixels).luminance();
    const double ground = mean_shown_colour(40, 60, 280, 100, [](int) { return true; }).luminance();
    fade_in_frames->push_back({e, oval_pixels, oval, ground});
}

TEST_F(SceneFixture, ThePictureFadesInOnTheDescendantsOval) {
    std::vector<FadeInFrame> frames;
    fade_in_frames = &frames;
    set_post_present_hook(note_fade_in);
    run_sequence(scope.fake, 6, 7);
    set_post_present_hook(nullptr);
    ASSERT_EQ(frames.size(), 35u) << "ticks 3 to 105";
    for (size_t i = 0; i < frames.size(); ++i) {
        const FadeInFrame& f = frames[i];
        // It grows in over its first 28 ticks; at zoom 3 the upper half of an oval 46 by 64
        // pixels shows above the bottom edge.
        EXPECT_GT(f.oval_pixels, f.elapsed < 28 ? 0 : 900) << f.elapsed;
        if (i >= 3) {
            EXPECT_GT(f.oval, frames[i - 3].oval) << "brightening with the picture, at " << f.elapsed;
        }
    }
    EXPECT_GT(frames.back().oval, 150) << "fully faded in at 105";
    EXPECT_GT(frames.back().oval, frames.back().ground + 130);
}

TEST_F(SceneFixture, ASecondRunDrawsTheSameTreeAndTheSceneRunsItsFullLength) {
    std::vector<uint8_t> first;
    for (int run_index = 0; run_index < 2; ++run_index) {
        const SceneRun run = run_sequence(scope.fake, 6, 7);
        const std::vector<uint32_t> frames = run.frames_of(6);
        ASSERT_EQ(frames.size(), 1213u);
        EXPECT_EQ(frames.back(), 3639u);
        const FamilyTree& t = family_tree();
        const auto* bytes = reinterpret_cast<const uint8_t*>(&t);
        if (run_index == 0)
            first.assign(bytes, bytes + sizeof t);
        else
            EXPECT_TRUE(std::equal(first.begin(), first.end(), bytes));
    }
}

}  // namespace
