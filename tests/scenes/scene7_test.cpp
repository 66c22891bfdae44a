// Scene 7, the photograph burns: the cracks and their knocks, the fire along the burn order,
// the flames and flakes it throws up, the faces cut out of the card and their rise with
// their notes, and the sounds on the recording clock, with and without a particle pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "audio/mixer.hpp"
#include "gfx/draw.hpp"
#include "gfx/grading.hpp"
#include "gfx/particles.hpp"
#include "imagery/background_cache.hpp"
#include "imagery/renderer.hpp"
#include "platform/device.hpp"
#include "scene_run.hpp"
#include "scenes/scene7_fire.hpp"
#include "scenes/scene_table.hpp"
#include "support/allocation_failures.hpp"

namespace {

constexpr SoundId breath = sound_souffle;
constexpr SoundId pad = sound_nappe1;
constexpr SoundId fire_loop = sound_feu;
constexpr SoundId music_box = sound_boite;
constexpr SoundId glass = sound_verre;
constexpr SoundId flash = sound_flash;
constexpr SoundId knock = sound_frappe;

// Later than any tick the tests draw or knock at, the latest being 5000, so a crack that starts
// here stays unseen and silent.
constexpr uint32_t never = 1000000;

int pixel(int x, int y) { return back_buffer()[y * screen_width + x]; }

// The voices started since serial, as (sound id, rate) in start order.
std::vector<std::pair<int, int>> started_since(uint32_t serial) {
    // The serial comes first in each pair so that the sort below puts the voices in start order;
    // the index of a voice says nothing about when it started.
    std::vector<std::pair<uint32_t, std::pair<int, int>>> found;
    for (int i = 0; i < voice_count; ++i) {
        const Voice& v = mixer_voice(i);
        // Voices that are no longer active are skipped, so call this straight after the sounds
        // under test. The shift by 8 brings a voice's rate to the units semitone_rate returns,
        // which the callers compare with.
        if (v.active && v.serial >= serial) found.push_back({v.serial, {sound_of_slot(v.slot), v.rate >> 8}});
    }
    std::sort(found.begin(), found.end());
    std::vector<std::pair<int, int>> out;
    for (const auto& f : found) out.push_back(f.second);
    return out;
}

TEST(Cracks, StartInOrderFromTheEdgesAndStayInsideTheCard) {
    Rng rng;
    rng_seed(rng, 0x7777);
    CrackSet set;
    // A stale value on purpose: build_cracks has to reset the knock counter itself, or a second
    // run of the scene would skip its first knocks.
    set.sounded = 5;
    const int left = 20, top = 12, right = 300, bottom = 188;
    build_cracks(set, rng, left, top, right, bottom);
    EXPECT_EQ(set.sounded, 0);
    for (int m = 0; m < crack_count; ++m) {
        const Crack& c = set.cracks[m];
        // Each crack has a window of 56 ticks, and the windows lie 98 apart: crack 0 starts in
        // 105..160, crack 1 in 203..258. They cannot overlap, so index order is also start order.
        EXPECT_GE(c.start, 105u + 98u * m) << m;
        EXPECT_LT(c.start, 161u + 98u * m) << m;
        ASSERT_GE(c.count, 0);
        ASSERT_LE(c.count, crack_max_points);
        for (int i = 0; i < c.count; ++i) {
            // Points keep two pixels clear of the card on each side, with right and bottom taken
            // as exclusive. For this card that allows columns 22..297 and rows 14..185.
            EXPECT_GE(c.x[i], left + 2);
            EXPECT_LE(c.x[i], right - 3);
            EXPECT_GE(c.y[i], top + 2);
            EXPECT_LE(c.y[i], bottom - 3);
            if (i > 0) {
                EXPECT_LE(std::abs(c.x[i] - c.x[i - 1]), 3) << m << " " << i;
                EXPECT_LE(std::abs(c.y[i] - c.y[i - 1]), 3) << m << " " << i;
            }
        }
        // A crack may have no point at all, and the set was not cleared beforehand, so x[0] and
        // y[0] mean something only when the count is above zero.
        if (c.count > 0) {
            // The first point lies on one of the four inner edges.
            const bool on_edge = c.x[0] == left + 2 || c.x[0] == right - 3 || c.y[0] == top + 2 || c.y[0] == bottom - 3;
            EXPECT_TRUE(on_edge) << m;
        }
    }
}

TEST(Cracks, OnASmallCardTheyEndEarlyAndOnNoCardTheyAreEmpty) {
    Rng rng;
    rng_seed(rng, 42);
    CrackSet set;
    // The inner area here is columns 102..127 and rows 102..117, too small for a crack to reach
    // its full number of points before it leaves.
    build_cracks(set, rng, 100, 100, 130, 120);
    for (const Crack& c : set.cracks) EXPECT_LT(c.count, crack_max_points) << "about 2 pixels a step across 25";
    // A card 2 pixels by 1 has no inner area: the lowest column allowed would be 102 and the
    // highest 99. No first point fits, so the cracks come out empty.
    build_cracks(set, rng, 100, 100, 102, 101);
    for (const Crack& c : set.cracks) EXPECT_EQ(c.count, 0);
}

// One crack of four points along row 50 (x 10, 12, 14, 16), starting at tick 100; the
// others never start.
CrackSet short_crack() {
    CrackSet set{};
    for (Crack& c : set.cracks) c.start = never;
    Crack& c = set.cracks[0];
    c.start = 100;
    c.count = 4;
    for (int i = 0; i < 4; ++i) {
        // Points two columns apart leave the odd columns without a point, which lets the drawing
        // test tell the line from the dark edge under the points.
        c.x[i] = static_cast<int16_t>(10 + 2 * i);
        c.y[i] = 50;
    }
    return set;
}

// The number of points shown is the ticks since the start times two thirds, rounded down. With a
// start at 100, tick 103 gives 2 points (column 12), 104 still 2, 105 gives 3 and 106 all 4. From
// then on the count of the crack is the limit.
TEST_F(SceneFixture, AShortCrackRunsTwoPointsEveryThreeTicksAndStopsAtItsLastPoint) {
    struct Case {
        uint32_t e;
        int last_x;  // last column of the line; 9 for none
    };
    for (const Case c :
         {Case{99, 9}, Case{101, 9}, Case{103, 12}, Case{104, 12}, Case{105, 14}, Case{106, 16}, Case{5000, 16}}) {
        CrackSet set = short_crack();
        clear_back_buffer(0);
        draw_cracks(set, c.e);
        for (int x = 8; x < 20; ++x) {
            // A last column of 9 makes the range starting at 10 empty, so the cases before the
            // crack shows expect bare ground across the whole row.
            EXPECT_EQ(pixel(x, 50), x >= 10 && x <= c.last_x ? 118 : 0) << c.e << " x " << x;
            // The dark edge under every point after the first that is drawn.
            const bool edge = x > 10 && x <= c.last_x && x % 2 == 0;
            EXPECT_EQ(pixel(x, 51), edge ? 30 : 0) << c.e << " x " << x;
        }
    }
}

// A knock waits for the first point, two ticks after the start: crack 3 starts at 200, is silent
// at 201 and knocks at 202. The counter ends one past the last crack that knocked, so the empty
// crack 2 is passed only when crack 3 sounds, and the counter goes from 2 to 4.
TEST_F(SoundSceneFixture, EachCrackKnocksOnceInOrderEvenWhenTwoStartInOneFrame) {
    CrackSet set = short_crack();
    set.cracks[1] = set.cracks[0];
    set.cracks[1].start = 101;
    set.cracks[2] = set.cracks[0];
    set.cracks[2].start = 102;
    set.cracks[2].count = 0;  // left the card at once: never shows, never knocks
    set.cracks[3] = set.cracks[0];
    set.cracks[3].start = 200;
    struct Step {
        uint32_t e;
        size_t knocks;
        int sounded;
    };
    // The frame at 104 is the first after both cracks 0 and 1 show a point.
    for (const Step s :
         {Step{101, 0, 0}, Step{104, 2, 2}, Step{107, 0, 2}, Step{201, 0, 2}, Step{202, 1, 4}, Step{400, 0, 4}}) {
        // Read before the call, so that started_since returns the voices of this step alone and
        // not the knocks of earlier steps still sounding.
        const uint32_t serial = mixer_voice_serial();
        knock_cracks(set, s.e);
        const auto plays = started_since(serial);
        EXPECT_EQ(plays.size(), s.knocks) << s.e;
        for (const auto& p : plays) {
            EXPECT_EQ(p.first, knock);
            EXPECT_EQ(p.second, semitone_rate(-22));
        }
        EXPECT_EQ(set.sounded, s.sounded) << s.e;
    }
}

TEST(Fire, TheFrontEasesFrom0AtTick840To252AtTick2660) {
    EXPECT_EQ(fire_front(0), 0);
    EXPECT_EQ(fire_front(840), 0);
    // Tick 1750 is the middle of 840 and 2660, and 126 is half of 252, as a symmetric ease
    // requires.
    EXPECT_EQ(fire_front(1750), 126) << "half way";
    EXPECT_LT(fire_front(1000), 5) << "slow at first";
    EXPECT_EQ(fire_front(2660), 252);
    EXPECT_EQ(fire_front(3499), 252);
    for (uint32_t e = 840; e < 2660; e += 7) EXPECT_LE(fire_front(e), fire_front(e + 7));
}

// Here d is the front minus the pixel's burn order, negative while the fire is still to come, and
// j is the flicker passed to burn_picture. The cases sit on the borders of the stages: untouched
// at -25, scorched from -24 to -11, charred from -10 to -1, burning from 0 and ash from 20. Ash
// alternates two colours from pixel to pixel, and an odd j swaps them.
TEST_F(SceneFixture, EachPixelScorchesCharsFlaresCoolsAndFallsToAshAsTheFrontPassesIt) {
    build_scorch_tables();
    struct Case {
        int d, j;
        int even, odd;  // colour of the pixels 0 and 1 (and 320 and 321) from picture colour 100
    };
    const int scorched_least = shade_shift_index(100, 0);
    const int scorched_most = shade_shift_index(100, -364);
    // If the strongest scorch left colour 100 unchanged, the scorch cases could not be told from
    // pixels the fire has not reached.
    ASSERT_LT(scorched_most, 100);
    for (const Case c : {Case{-25, 0, 100, 100}, Case{-24, 0, scorched_least, scorched_least},
                         Case{-11, 1, scorched_most, scorched_most}, Case{-10, 0, 8, 8}, Case{-1, 2, 17, 17},
                         Case{0, 0, 191, 191}, Case{0, 2, 189, 189}, Case{5, 1, 180, 180}, Case{6, 0, 174, 174},
                         Case{19, 2, 163, 163}, Case{20, 0, 160, 161}, Case{21, 1, 161, 160}, Case{200, 0, 160, 161}}) {
        // With the front at 200, an order of 200 - d puts the whole screen at distance d: d = -25
        // needs order 225 and d = 200 needs 0, both within a byte.
        std::vector<uint8_t> order(64000, static_cast<uint8_t>(200 - c.d));
        // Index 640 is the pixel at column 0, row 2. The front ends at 252, so an order of 255
        // stays ahead of it for the whole scene.
        order[640] = 255;  // never burns
        // The picture is burnt in place, so each case has to start again from a fresh one.
        std::memset(back_buffer(), 100, 64000);
        burn_picture(order.data(), 200, c.j);
        EXPECT_EQ(pixel(0, 0), c.even) << c.d;
        EXPECT_EQ(pixel(1, 0), c.odd) << c.d;
        EXPECT_EQ(pixel(0, 1), c.even) << c.d;
        EXPECT_EQ(pixel(1, 1), c.odd) << c.d;
        EXPECT_EQ(pixel(0, 2), 100) << "burn order 255 at " << c.d;
    }
}

// A pool, the scene's own physics left at their defaults.
struct Pool {
    ParticleSystem system{};
    explicit Pool(int capacity) { particles_init(&system, capacity); }
    // Freeing in the destructor releases the pool even when a failed ASSERT leaves the test early.
    ~Pool() { particles_free(&system); }
};

// The cases take both ends of each band and the values just outside: flames at distances 0 to 4
// behind the front, flakes at 8 to 13, and nothing in the gap between or beyond.
TEST(Fire, FlamesRiseFromTheEdgeOfTheFrontAndFlakesOfAshFromBehindIt) {
    enum Kind { none, flame, flake };
    struct Case {
        int d;
        Kind kind;
    };
    for (const Case c : {Case{-1, none}, Case{0, flame}, Case{4, flame}, Case{5, none}, Case{7, none}, Case{8, flake},
                         Case{13, flake}, Case{14, none}}) {
        Pool pool(fire_capacity);
        Rng rng;
        rng_seed(rng, 7);
        // One order for the whole screen puts every pixel at the same distance from the front, so
        // the result does not depend on which pixels the generator picks.
        std::vector<uint8_t> order(64000, static_cast<uint8_t>(100 - c.d));
        const int added = emit_fire(&pool.system, rng, order.data(), 100);
        EXPECT_EQ(added, pool.system.count) << c.d;
        if (c.kind == none) {
            EXPECT_EQ(added, 0) << c.d;
        } else if (c.kind == flame) {
            // All pixels qualify here, so no try is wasted and the count is exact.
            EXPECT_EQ(added, 110) << c.d;
        } else {
            // A third of 110 tries is about 37, and the bounds leave wide room around it. The
            // fixed seed makes the count the same on each run.
            EXPECT_GT(added, 15) << "one try in three";
            EXPECT_LT(added, 60);
        }
        for (int i = 0; i < pool.system.count; ++i) {
            const Particle& p = pool.system.particles[i];
            // Positions are 16.16 fixed point; an empty low half means that a particle starts on a
            // whole pixel.
            EXPECT_EQ(p.x & 0xFFFF, 0);
            EXPECT_EQ(p.y & 0xFFFF, 0);
            EXPECT_LT(p.vy, 0) << "everything rises";
            if (c.kind == flame) {
                EXPECT_EQ(p.colour, 190);
                EXPECT_EQ(p.colour_span, -24);
                EXPECT_EQ(p.size, 1);
                EXPECT_GE(p.life, 20);
                EXPECT_LT(p.life, 60);
                // Rows grow downwards, so a negative speed rises. In 16.16, 16384 is a quarter of
                // a pixel, the slowest rise of a flame, and the 21845 below is a third of a pixel
                // of sideways drift.
                EXPECT_LE(p.vy, -16384);
                EXPECT_LE(std::abs(p.vx), 21845);
            } else {
                EXPECT_EQ(p.colour, 34);
                EXPECT_EQ(p.colour_span, -26);
                EXPECT_EQ(p.size, 2);
                EXPECT_GE(p.life, 60);
                EXPECT_LT(p.life, 130);
                // Flakes all rise at the same fifth of a pixel (65536 / 5 = 13107) and drift at
                // most an eighth of a pixel sideways.
                EXPECT_EQ(p.vy, -13107);
                EXPECT_LE(std::abs(p.vx), 8192);
            }
        }
    }
}

TEST(Fire, PixelsThatNeverBurnEmitNothingAndAFullOrMissingPoolTakesNothing) {
    Rng rng;
    rng_seed(rng, 7);
    std::vector<uint8_t> order(64000, 255);
    Pool pool(fire_capacity);
    // The front covers its whole range here. Even at 252 an order of 255 is still 3 ahead, so
    // neither band can reach these pixels.
    for (int front = 0; front <= 252; front += 4) EXPECT_EQ(emit_fire(&pool.system, rng, order.data(), front), 0);
    EXPECT_EQ(pool.system.count, 0);

    // Order 98 under a front of 100 is distance 2, inside the flame band, so from here on the room
    // in the pool is the one limit on what is added.
    std::fill(order.begin(), order.end(), 98);
    Pool small(5);
    EXPECT_EQ(emit_fire(&small.system, rng, order.data(), 100), 5);
    EXPECT_EQ(small.system.count, 5);
    // Declared before the pool so that the allocation in the pool's constructor is the one that
    // fails. A pool without memory has capacity 0, and emit_fire has to accept it as a full one.
    FailingAllocations no_pool(0);
    Pool none(fire_capacity);
    EXPECT_EQ(none.system.capacity, 0);
    EXPECT_EQ(emit_fire(&none.system, rng, order.data(), 100), 0);
}

TEST(Faces, EachCutOutHoldsOnlyTheFacePixelsOfItsOwnFigure) {
    View view;
    view_group(&view);
    int cx = 0, cy = 0, hw = 0, hh = 0;
    view_figure_rect(&view, 3, &cx, &cy, &hw, &hh);
    std::vector<uint8_t> picture(64000), ids(64000, 0);
    // Colours run from 128 to 159 and are never 0, because 0 marks an empty pixel in a cut-out.
    // Neighbouring columns differ, so a copy shifted sideways by one would show.
    for (int i = 0; i < 64000; ++i) picture[i] = static_cast<uint8_t>(128 + i % 32);
    // Around the centre of figure 3: its face, its body (no face bit), and a face of figure 4.
    const int centre = cy * 320 + cx;
    // The high bit of an id marks a face pixel and the low bits hold the figure's number.
    ids[centre] = 0x80 | 3;
    ids[centre + 1] = 3;
    ids[centre + 2] = 0x80 | 4;
    ids[centre + 320] = 0x80 | 3;
    FaceCutout faces[8];
    cut_out_faces(faces, picture.data(), ids.data(), view);
    // Figures are numbered from 1 and cut-outs from 0, so figure 3 is found at index 2.
    const FaceCutout& face = faces[2];
    EXPECT_EQ(face.x, cx - 28);
    EXPECT_EQ(face.y, cy - 32);
    // The block begins 28 columns left of the figure's centre and 32 rows above it, which puts the
    // centre at column 28 of row 32.
    const int at = 32 * face_block_width + 28;
    EXPECT_EQ(face.pixels[at], picture[centre]);
    EXPECT_EQ(face.pixels[at + 1], 0) << "not a face pixel";
    EXPECT_EQ(face.pixels[at + 2], 0) << "another figure's face";
    EXPECT_EQ(face.pixels[at + face_block_width], picture[centre + 320]);
    int shown = 0;
    for (uint8_t p : face.pixels) shown += p != 0;
    EXPECT_EQ(shown, 2);
    int elsewhere = 0;
    for (int f = 0; f < 8; ++f)
        if (f != 2)
            for (uint8_t p : faces[f].pixels) elsewhere += p != 0;
    // Whether the block of figure 4 reaches this pixel depends on where the view places that
    // figure, so both 0 and 1 are accepted.
    EXPECT_LE(elsewhere, 1) << "at most figure 4's own face pixel, in its own block";
}

TEST(Faces, TheRiseOrderIsAPermutationThatDependsOnTheSeed) {
    std::set<std::vector<int>> orders;
    for (uint32_t seed = 0; seed < 20; ++seed) {
        Rng rng;
        rng_seed(rng, seed);
        int order[8];
        shuffle_rise_order(order, rng);
        std::vector<int> v(order, order + 8);
        std::vector<int> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
        orders.insert(v);
    }
    // Eight faces have 40320 orders, so 20 seeds should hardly ever repeat one; the bound still
    // allows a few repeats.
    EXPECT_GT(orders.size(), 15u);
}

// Eight small faces: a 2 x 2 block of colour 150 in the middle of each cut-out, the
// cut-outs side by side along row 100.
void small_faces(FaceCutout faces[face_count]) {
    for (int f = 0; f < face_count; ++f) {
        std::memset(faces[f].pixels, 0, sizeof faces[f].pixels);
        // This places the visible block of face f at column 4 + 38f, from 4 to 270. A sway of 3
        // pixels keeps it on the screen and away from its neighbours, although the first cut-out
        // itself begins at column -24.
        faces[f].x = 4 + 38 * f - 28;
        faces[f].y = 100 - 32;
        for (int r = 32; r < 34; ++r)
            for (int c = 28; c < 30; ++c) faces[f].pixels[r * face_block_width + c] = 150;
    }
}

// The note of the k-th face to rise: down the minor scale the melodies walk, from the
// octave to the root.
int rise_note_rate(int k) { return semitone_rate(scale_degree_semitones(7 - k)); }

// The counter next_note carries over from step to step, which is what keeps a note from sounding
// twice. A late call catches up in order: at 3100 faces 2 to 5 (ticks 2939 to 3095) are all due,
// while face 6 waits for 3147. A note needs a tick after the start of its rise, so 2835 is still
// silent.
TEST_F(SoundSceneFixture, EachRisingFacePlaysItsNoteOnceWhateverTheBusyVoices) {
    int next_note = 0;
    struct Step {
        uint32_t e;
        std::vector<int> faces;  // the faces (by rank in the rise) whose notes start
    };
    // Faces k = 0..7 rise from ticks 2835 + 52k, each note at the first frame after.
    for (const Step& s : {Step{2834, {}}, Step{2835, {}}, Step{2838, {0}}, Step{2888, {1}}, Step{3100, {2, 3, 4, 5}},
                          Step{3500, {6, 7}}, Step{3600, {}}}) {
        // Every voice busy with a loop that plain cues would not take over.
        for (int v = 0; v < voice_count; ++v) sample_play(13, voice_loop, 100, 256);
        ASSERT_EQ(mixer_busy_voices(), voice_count);
        // Taken after the voices are filled, so the busy loops do not count as notes.
        const uint32_t serial = mixer_voice_serial();
        play_rise_notes(next_note, s.e);
        std::vector<int> rates;
        for (const auto& p : started_since(serial)) {
            EXPECT_EQ(p.first, music_box);
            rates.push_back(p.second);
        }
        std::vector<int> expected;
        for (int k : s.faces) expected.push_back(rise_note_rate(k));
        EXPECT_EQ(rates, expected) << s.e;
    }
    EXPECT_EQ(next_note, 8);
}

TEST_F(SceneFixture, FacesLeaveBlankShapesAndRiseInTheirOrderSwayingAndDarkening) {
    FaceCutout faces[face_count];
    small_faces(faces);
    const int order[face_count] = {3, 1, 8, 2, 7, 4, 6, 5};
    std::vector<uint8_t> ids(screen_bytes, 0);
    ids[10 * screen_width + 10] = 0x80 | 5;  // a face pixel away from the cut-outs
    ids[10 * screen_width + 11] = 5;
    for (const uint32_t e : {2834u, 2835u, 3600u}) {
        clear_back_buffer(40);
        draw_rising_faces(faces, order, ids.data(), e);
        EXPECT_EQ(pixel(10, 10), e < 2835 ? 40 : 108) << "the face leaves a blank shape of bare paper";
        EXPECT_EQ(pixel(11, 10), 40);
    }

    // At tick 2935: face 0 (figure 3) 100 ticks up (16 pixels) and black all over, face 1
    // (figure 1) 48 ticks up (3 pixels) and darkened down its ramp only, the rest waiting.
    clear_back_buffer(40);
    draw_rising_faces(faces, order, ids.data(), 2935);
    const auto home_of = [&](int figure) { return faces[figure - 1].x + 28; };
    struct Face {
        int figure, row, colour;
    };
    for (const Face f :
         {Face{3, 84, 160}, Face{1, 97, shade_shift_index(150, -288)}, Face{8, 100, 150}, Face{5, 100, 150}}) {
        const int colour = f.colour;
        // Its 2 x 2 block, swayed at most 3 pixels either way.
        int blocks = 0;
        for (int x = home_of(f.figure) - 3; x <= home_of(f.figure) + 3; ++x)
            blocks += pixel(x, f.row) == colour && pixel(x + 1, f.row) == colour && pixel(x, f.row + 1) == colour &&
                      pixel(x + 1, f.row + 1) == colour;
        EXPECT_EQ(blocks, 1) << f.figure;
    }
    for (int y = 100; y < 102; ++y)
        for (int x = home_of(3) - 3; x <= home_of(3) + 4; ++x)
            EXPECT_EQ(pixel(x, y), 40) << "figure 3 has risen off its place, at " << x << "," << y;
    // At tick 3050 face 0 has gone (fade 1290 > 900): nothing of it is drawn.
    clear_back_buffer(40);
    draw_rising_faces(faces, order, ids.data(), 3050);
    for (int y = 60; y < 110; ++y)
        for (int x = faces[2].x + 20; x < faces[2].x + 36; ++x) ASSERT_EQ(pixel(x, y), 40) << x << "," << y;
}

// What the burnt card looks like once the faces rise: the palette of every frame from tick
// 2835, and the first frame from tick 3000 (the first face to rise has gone by then, and the
// picture has not begun to fade out).
struct RisingFrames {
    std::vector<std::pair<uint32_t, Palette>> palettes;
    uint32_t late_tick = 0;
    std::vector<uint8_t> late_frame;
    Palette late_palette{};

    const Palette& palette_at(uint32_t e) const {
        for (const auto& p : palettes)
            if (p.first >= e) return p.second;
        return palettes.back().second;
    }
};
RisingFrames* rising_frames = nullptr;
void note_rising_frame() {
    const uint32_t e = SceneFixture::scene_elapsed();
    if (current_scene() != 7 || e < 2835) return;
    rising_frames->palettes.push_back({e, current_palette()});
    if (e >= 3000 && rising_frames->late_frame.empty()) {
        rising_frames->late_tick = e;
        rising_frames->late_frame.assign(back_buffer(), back_buffer() + screen_bytes);
        rising_frames->late_palette = current_palette();
    }
}

RisingFrames run_to_the_rising_faces(FakeDevice& device) {
    RisingFrames frames;
    rising_frames = &frames;
    set_post_present_hook(note_rising_frame);
    run_sequence(device, 7, 8);
    set_post_present_hook(nullptr);
    return frames;
}

double luminance_in(const Palette& palette, int i) {
    return (0.299 * palette[i * 3] + 0.587 * palette[i * 3 + 1] + 0.114 * palette[i * 3 + 2]) * 255.0 / 63.0;
}

bool is_face_of(const uint8_t* identity, int x, int y, int figure) {
    if (x < 0 || x >= screen_width || y < 0 || y >= screen_height) return false;
    const uint8_t id = identity[y * screen_width + x];
    return (id & 0x80) && (figure == 0 || (id & 0x0F) == figure);
}

TEST_F(SceneFixture, TheBlankShapesTheFacesLeaveReadAsGrainyPaperAgainstTheAsh) {
    const RisingFrames frames = run_to_the_rising_faces(scope.fake);
    ASSERT_FALSE(frames.late_frame.empty());
    ASSERT_LT(frames.late_tick, 3006u);
    const uint8_t* identity = background_get(image_card_identity);
    const uint8_t* order = background_get(image_edge_field);
    ASSERT_NE(identity, nullptr);
    ASSERT_NE(order, nullptr);
    const int gone = fire_rise_order()[0];
    const int waiting = fire_rise_order()[7];  // still in its place at tick 3000
    View view;
    view_group(&view);

    // Inside a face's shape (2 pixels in from its edge, which the shake may move), and the
    // burnt card around it (12 pixels away from any face, risen ones included).
    struct Area {
        double sum[3] = {};
        double luminance = 0;
        int count = 0;
        std::set<int> colours;
    };
    auto look_around = [&](int figure, Area& inside, Area* ash) {
        int cx = 0, cy = 0, hw = 0, hh = 0;
        view_figure_rect(&view, figure, &cx, &cy, &hw, &hh);
        for (int y = cy - 32; y < cy + 32; ++y)
            for (int x = cx - 28; x < cx + 28; ++x) {
                if (x < 0 || x >= screen_width || y < 0 || y >= screen_height) continue;
                const int i = frames.late_frame[y * screen_width + x];
                bool in = true, clear = order[y * screen_width + x] != 255;
                for (int dy = -12; dy <= 12; ++dy)
                    for (int dx = -12; dx <= 12; ++dx) {
                        if (std::abs(dx) <= 2 && std::abs(dy) <= 2 && !is_face_of(identity, x + dx, y + dy, figure))
                            in = false;
                        if (is_face_of(identity, x + dx, y + dy, 0)) clear = false;
                    }
                Area* area = in ? &inside : (clear ? ash : nullptr);
                if (!area) continue;
                for (int c = 0; c < 3; ++c) area->sum[c] += frames.late_palette[i * 3 + c] * 255.0 / 63.0;
                area->luminance += luminance_in(frames.late_palette, i);
                area->colours.insert(i);
                ++area->count;
            }
    };
    Area blank, ash, face;
    look_around(gone, blank, &ash);
    look_around(waiting, face, nullptr);
    ASSERT_GT(blank.count, 50);
    ASSERT_GT(ash.count, 50);
    ASSERT_GT(face.count, 50);
    for (int c = 0; c < 3; ++c) {
        EXPECT_GT(blank.sum[c] / blank.count, c == 2 ? 100 : 150) << "channel " << c << ": light paper";
        EXPECT_LT(ash.sum[c] / ash.count, 40) << "channel " << c << ": the ash around stays dark";
    }
    EXPECT_LT(blank.sum[2] / blank.count, blank.sum[0] / blank.count - 30) << "the old paper's tone, not white";
    EXPECT_LE(blank.luminance / blank.count, face.luminance / face.count) << "no brighter than the faces were";
    EXPECT_GE(blank.colours.size(), 4u) << "the film's grain on the paper";
}

TEST_F(SceneFixture, EachFaceDarkensToBlackAndCrumblesAwayInsteadOfVanishingInOneFrame) {
    const RisingFrames frames = run_to_the_rising_faces(scope.fake);
    ASSERT_FALSE(frames.palettes.empty());
    FaceCutout all[face_count];
    View view;
    view_group(&view);
    cut_out_faces(all, background_get(image_card), background_get(image_card_identity), view);
    const int* order = fire_rise_order();

    for (int k = 0; k < face_count; ++k) {
        // Face k alone, drawn on two grounds: the pixels it draws are those that agree.
        FaceCutout faces[face_count];
        for (int f = 0; f < face_count; ++f) {
            faces[f] = all[f];
            if (f != order[k] - 1) std::memset(faces[f].pixels, 0, sizeof faces[f].pixels);
        }
        int first_count = -1, last_count = 0;
        double first_light = 0;
        for (int t = 0; t <= 150; t += 3) {
            const uint32_t e = 2835 + 52 * k + t;
            std::vector<uint8_t> on_two(screen_bytes);
            clear_back_buffer(2);
            draw_rising_faces(faces, order, nullptr, e);
            std::memcpy(on_two.data(), back_buffer(), screen_bytes);
            clear_back_buffer(3);
            draw_rising_faces(faces, order, nullptr, e);
            const Palette& palette = frames.palette_at(e);
            int count = 0;
            double light = 0;
            for (int i = 0; i < screen_bytes; ++i)
                if (back_buffer()[i] == on_two[i]) {
                    ++count;
                    light += luminance_in(palette, back_buffer()[i]);
                }
            if (first_count < 0) {
                first_count = count;
                first_light = light;
                ASSERT_GT(count, 150) << "face " << k;
                ASSERT_GT(light / count, 100) << "face " << k << " starts light";
            }
            EXPECT_LE(last_count - count, first_count / 10) << "face " << k << " at " << t << ": no pop";
            if (t >= 100 && count > 0) {
                EXPECT_LT(light, first_light * 0.03) << "face " << k << " at " << t << ": black before it goes";
                EXPECT_LT(light / count, 6) << "face " << k << " at " << t;
            }
            if (t == 150) {
                EXPECT_EQ(count, 0) << "face " << k << " is gone after 150 ticks";
            }
            last_count = count;
        }
    }
}

// While a face turns black and crumbles away, which of its pixels are shaded, black or
// gone follows no pattern. The regularity figure: for each shift of 1 to 8 pixels across or
// down, how much more often a pixel and the one at that shift are in the same state than
// chance would make them (0 for no pattern, 1 for a pattern that repeats at that shift);
// the largest over the shifts and the fades. An ordered dither repeats every 8 pixels.
TEST_F(SceneFixture, AFaceCrumblesAwayInNoRegularPattern) {
    FaceCutout faces[face_count];
    for (FaceCutout& f : faces) {
        std::memset(f.pixels, 0, sizeof f.pixels);
        f.x = 100;
        f.y = 80;
    }
    std::memset(faces[0].pixels, 150, sizeof faces[0].pixels);
    const int order[face_count] = {1, 0, 0, 0, 0, 0, 0, 0};
    constexpr int ground = 2;
    double regularity = 0;
    for (int t = 55; t < 150; t += 10) {
        clear_back_buffer(ground);
        draw_rising_faces(faces, order, nullptr, 2835 + static_cast<uint32_t>(t));
        int x0 = screen_width, y0 = screen_height, x1 = -1, y1 = -1;
        for (int y = 0; y < screen_height; ++y)
            for (int x = 0; x < screen_width; ++x)
                if (pixel(x, y) != ground) {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
        ASSERT_GE(x1 - x0, 40) << t;
        auto state = [&](int x, int y) { return pixel(x, y) == ground ? 0 : (pixel(x, y) == 160 ? 1 : 2); };
        for (int shift = 1; shift <= 8; ++shift)
            for (const bool across : {true, false}) {
                int same = 0, pairs = 0;
                int count[3] = {};
                for (int y = y0; y <= y1 - (across ? 0 : shift); ++y)
                    for (int x = x0; x <= x1 - (across ? shift : 0); ++x) {
                        const int a = state(x, y);
                        same += a == state(across ? x + shift : x, across ? y : y + shift);
                        ++count[a];
                        ++pairs;
                    }
                double chance = 0;
                for (int c : count) chance += (c / static_cast<double>(pairs)) * (c / static_cast<double>(pairs));
                if (chance < 0.999)
                    regularity = std::max(regularity, (same / static_cast<double>(pairs) - chance) / (1 - chance));
            }
    }
    std::printf("crumbling faces: regularity %.3f\n", regularity);
    EXPECT_LT(regularity, 0.1);
}

std::vector<uint32_t> ticks_of(const std::vector<CuePlay>& plays) {
    std::vector<uint32_t> out;
    for (const CuePlay& p : plays) out.push_back(p.elapsed);
    return out;
}

// Everything the scene did to the sound, in order, for comparing two runs.
std::vector<std::vector<int>> sound_timeline(const SceneRun& run) {
    // Plays are tagged 0 and come first, fades are tagged 1 and follow, each kind in its recorded
    // order. How plays and fades interleave shows only through their elapsed ticks.
    std::vector<std::vector<int>> out;
    for (const CuePlay& p : run.plays)
        if (p.scene == 7) out.push_back({0, static_cast<int>(p.elapsed), p.sound, p.rate, p.volume, p.loop});
    for (const LoopFade& f : run.fades)
        if (f.scene == 7)
            out.push_back({1, static_cast<int>(f.elapsed), f.sound, f.target, static_cast<int>(f.samples), f.stopped});
    return out;
}

// Call this right after the run it checks: the cracks and the loops still on are read from the
// scene and the mixer, which hold the state of the latest run. A failed ASSERT leaves this helper
// only, and the calling test goes on.
void expect_scene7_sounds(const SceneRun& run) {
    const std::vector<uint32_t> frames = run.frames_of(7);
    const std::vector<CuePlay> breaths = run.plays_of(7, breath);
    const std::vector<CuePlay> pads = run.plays_of(7, pad);
    ASSERT_EQ(breaths.size(), 1u);
    ASSERT_EQ(pads.size(), 1u);
    EXPECT_EQ(breaths[0].elapsed, 0u);
    EXPECT_EQ(breaths[0].volume, 100);
    EXPECT_TRUE(breaths[0].loop);
    EXPECT_EQ(pads[0].elapsed, 0u);
    EXPECT_EQ(pads[0].volume, 80);
    EXPECT_EQ(pads[0].rate, semitone_rate(-7));

    // One knock per crack that has a point, at the first frame that shows it.
    std::vector<uint32_t> knocks;
    // Two ticks after its start a crack has its first point (2 * 2 / 3 = 1). A crack without
    // points is left out, as it never knocks.
    for (const Crack& c : fire_cracks().cracks)
        if (c.count > 0) knocks.push_back(first_frame_from(frames, c.start + 2));
    // Without this, a run with no cracks and no knocks would compare two empty lists and pass.
    EXPECT_FALSE(knocks.empty());
    EXPECT_EQ(ticks_of(run.plays_of(7, knock)), knocks);
    for (const CuePlay& p : run.plays_of(7, knock)) {
        EXPECT_EQ(p.rate, semitone_rate(-22));
        EXPECT_EQ(p.volume, 200);
    }

    const std::vector<CuePlay> flashes = run.plays_of(7, flash);
    const std::vector<CuePlay> fires = run.plays_of(7, fire_loop);
    ASSERT_EQ(flashes.size(), 1u);
    ASSERT_EQ(fires.size(), 1u);
    EXPECT_EQ(flashes[0].elapsed, 840u);
    EXPECT_EQ(flashes[0].rate, semitone_rate(-12));
    EXPECT_EQ(flashes[0].volume, 220);
    EXPECT_EQ(fires[0].elapsed, 840u);
    EXPECT_TRUE(fires[0].loop);
    EXPECT_EQ(fires[0].volume, 230);

    for (int sound : {fire_loop, pad}) {
        // Plain volume changes are recorded as fades too, so only those that end the loop are
        // kept.
        std::vector<LoopFade> stops;
        for (const LoopFade& f : run.fades_of(7, sound))
            if (f.stopped) stops.push_back(f);
        ASSERT_EQ(stops.size(), 1u) << sound;
        EXPECT_EQ(stops[0].elapsed, first_frame_from(frames, 2590)) << sound;
        EXPECT_EQ(stops[0].samples, ms_to_samples(3000)) << sound;
    }

    const std::vector<CuePlay> notes = run.plays_of(7, music_box);
    ASSERT_EQ(notes.size(), 8u);
    for (size_t k = 0; k < 8; ++k) {
        // One tick after the start of the rise, since a note does not sound on the starting tick
        // itself. Frames fall on multiples of 3, so face 0 sounds at 2838 rather than 2835, and
        // face 1 at 2889.
        EXPECT_EQ(notes[k].elapsed, first_frame_from(frames, 2836 + 52 * k)) << k;
        EXPECT_EQ(notes[k].rate, rise_note_rate(static_cast<int>(k))) << k;
        EXPECT_EQ(notes[k].volume, 140);
    }
    const std::vector<CuePlay> glasses = run.plays_of(7, glass);
    ASSERT_EQ(glasses.size(), 1u);
    EXPECT_EQ(glasses[0].elapsed, first_frame_from(frames, 3374));
    EXPECT_EQ(glasses[0].rate, semitone_rate(-12));
    EXPECT_EQ(glasses[0].volume, 170);

    EXPECT_FALSE(cue_loop_is_on(fire_loop));
    EXPECT_FALSE(cue_loop_is_on(pad));
    EXPECT_TRUE(cue_loop_is_on(breath)) << "the breath runs on into the credits";
    EXPECT_EQ(frames.size(), 1166u) << "every frame drawn, from tick 3 to 3498";
}

// The most particles seen alive after any frame of the run.
int most_particles = 0;
void note_particles() { most_particles = std::max(most_particles, fire_particles().count); }

SceneRun run_scene7(FakeDevice& device) {
    // The scene forces its three images at its start, pumping the audio as it goes; the
    // fixture's mixer has no output behind it, so they are made beforehand, silently.
    const int audio = audio_on();
    set_audio_on(0);
    for (const BackgroundImage image : {image_card, image_card_identity, image_edge_field}) background_get(image);
    set_audio_on(audio);
    // The maximum is shared by all runs, so it has to start from 0 or the run without a pool would
    // report the particles of the one before.
    most_particles = 0;
    set_post_present_hook(note_particles);
    const SceneRun run = run_sequence(device, 7, 8);
    // The hook is global and would otherwise go on counting in whatever runs next.
    set_post_present_hook(nullptr);
    return run;
}

TEST_F(SoundSceneFixture, CracksFlashFireFacesAndGlassSoundOnTheTimeline) {
    const SceneRun run = run_scene7(scope.fake);
    expect_scene7_sounds(run);
    EXPECT_GT(most_particles, 20);
    EXPECT_LE(most_particles, fire_capacity);
    EXPECT_FALSE(fire_particles_on()) << "the pool is freed at the end";
    // Read after the run, when the scene has given its pool back; a capacity of 0 is also what a
    // failed allocation leaves.
    EXPECT_EQ(fire_particles().capacity, 0);
}

TEST_F(SoundSceneFixture, WithoutAParticlePoolOnlyTheFlamesAndFlakesAreMissing) {
    const SceneRun with_pool = run_scene7(scope.fake);
    // The breath left running would otherwise be taken over rather than started again.
    for (int id = 0; id < sound_count; ++id)
        if (cue_loop_is_on(SoundId(id))) cue_loop_stop(SoundId(id), 0);
    // Unlike the failure used for the small pools above, this one picks its target by size, so the
    // rest of the scene still gets its memory. It stays in force until the test ends and has to be
    // created after the run with a pool.
    const FailingAllocationsOfSize no_pool(sizeof(Particle) * fire_capacity);
    const SceneRun without = run_scene7(scope.fake);
    // This also proves that the failure hit the pool: if the size did not match the request,
    // flames would have been counted.
    EXPECT_EQ(most_particles, 0);
    expect_scene7_sounds(without);
    // Equal timelines show that the missing particles shift no other event, such as the knocks,
    // whose ticks come from the generated cracks.
    EXPECT_EQ(sound_timeline(without), sound_timeline(with_pool));
}

}  // namespace
