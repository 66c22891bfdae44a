// The background cache: job order and boundaries, what each image holds, the distance and
// radial fields, the portrait shuffle and the reseed.
#include "imagery/background_cache.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imagery/photo_model.hpp"
#include "imagery/renderer.hpp"
#include "platform/device.hpp"
#include "platform/frame_clock.hpp"
#include "util/random.hpp"

namespace {

using Image = std::vector<uint8_t>;

Image copy_of(const uint8_t* p) { return Image(p, p + screen_bytes); }

struct BackgroundCache : ::testing::Test {
    static void SetUpTestSuite() {
        build_photo_model();
        set_fixed_calendar_time(12345);
    }
    void SetUp() override {
        background_cache_release();
        set_first_use_done(true);
        set_scene_seed(0x5EED1234);
    }
    void TearDown() override { background_cache_fail_allocations(0); }
    static Image render(const View& view, int mode, int mask, Image* identity) {
        Image out(screen_bytes);
        if (identity) identity->assign(screen_bytes, 0);
        RenderJob job;
        render_job_init(&job, &view, mode, mask, out.data(), identity ? identity->data() : nullptr, 320, 200);
        while (!render_job_step(&job, 50)) {
        }
        return out;
    }
};

TEST_F(BackgroundCache, NothingHappensBeforeFirstUse) {
    set_first_use_done(false);
    background_cache_advance(10);
    for (int j = 0; j < background_job_count; ++j) EXPECT_EQ(background_job_progress(j), 0);
}

TEST_F(BackgroundCache, AdvanceCrossesAJobBoundary) {
    for (int i = 0; i < 198; ++i) ASSERT_FALSE(background_job_step(0));
    background_cache_advance(5);
    EXPECT_TRUE(background_job_done(0));
    EXPECT_EQ(background_job_progress(0), 200);
    EXPECT_EQ(background_job_progress(1), 3);
    EXPECT_FALSE(background_job_done(1));
    EXPECT_EQ(background_job_progress(2), 0);
    background_cache_advance(0);
    background_cache_advance(-3);
    EXPECT_EQ(background_job_progress(1), 3);
}

TEST_F(BackgroundCache, RenderedImagesMatchTheirViews) {
    int order[8];
    View portraits[8];
    portrait_views(order, portraits);
    View whole, group, close;
    view_whole_photo(&whole);
    view_group(&group);
    view_close_up(&close);
    struct Case {
        int image, identity;
        View view;
        int mode, mask;
    };
    const Case cases[] = {
        {0, 1, whole, 0, render_all_figures},
        {2, -1, whole, render_mode_backdrop_only, 0},
        {3, 4, group, render_mode_card, render_all_figures},
        {6, -1, close, render_mode_card, render_all_figures},
        {8, -1, portraits[0], 0, render_all_figures},
        {9, -1, portraits[1], 0, render_all_figures},
    };
    for (const Case& c : cases) {
        Image identity;
        const Image expected = render(c.view, c.mode, c.mask, c.identity >= 0 ? &identity : nullptr);
        EXPECT_EQ(copy_of(background_get(c.image)), expected) << "image " << c.image;
        if (c.identity >= 0) {
            EXPECT_EQ(copy_of(background_image(c.identity)), identity) << "image " << c.identity;
        }
    }
}

TEST_F(BackgroundCache, IdentityImageComesOnlyAfterEveryRow) {
    const uint8_t* identity = background_get(1);
    EXPECT_TRUE(background_job_done(0));
    EXPECT_EQ(background_job_progress(0), 200);
    const int faces = static_cast<int>(std::count_if(identity, identity + screen_bytes,
                                                     [](uint8_t b) { return (b & identity_face_bit) != 0; }));
    EXPECT_GT(faces, 2000);
    // The bottom row is written too: the figures' bodies reach the picture's lower edge.
    EXPECT_TRUE(std::any_of(identity + 199 * 320, identity + screen_bytes, [](uint8_t b) { return b != 0; }));
}

TEST_F(BackgroundCache, TexturesAndMasksFollowTheirRows) {
    const uint8_t* grain = background_get(5);
    int low = 255, high = 0;
    for (int i = 0; i < screen_bytes; ++i) {
        low = std::min<int>(low, grain[i]);
        high = std::max<int>(high, grain[i]);
    }
    EXPECT_GE(low, 128 - 50 - 64);
    EXPECT_LE(high, 128 + 50 + 64);
    EXPECT_GT(high - low, 100);

    const uint8_t* border = background_get(7);
    struct Case {
        int x, y, expected;  // -1: any value of the noisy inside (1..60, near 13)
    };
    const Case cases[] = {{0, 0, 2},   {11, 100, 2},  {308, 100, 2}, {160, 7, 2},   {160, 192, 2},
                          {12, 100, 34}, {15, 100, 25}, {160, 8, 34},  {307, 100, 34}, {160, 100, -1}};
    for (const Case& c : cases) {
        const int v = border[c.y * 320 + c.x];
        if (c.expected >= 0) {
            EXPECT_EQ(v, c.expected) << c.x << "," << c.y;
        } else {
            EXPECT_TRUE(v >= 13 - 8 && v <= 13 + 8) << v;
        }
    }
}

// The chamfer distance (10 straight, 14 diagonal) that the two passes compute exactly on
// an open grid.
int chamfer_to_faces(const uint8_t* identity, int x, int y) {
    int best = 1 << 30;
    for (int fy = 0; fy < 200; ++fy)
        for (int fx = 0; fx < 320; ++fx)
            if (identity[fy * 320 + fx] & identity_face_bit) {
                const int ax = std::abs(fx - x), ay = std::abs(fy - y);
                best = std::min(best, 10 * std::max(ax, ay) + 4 * std::min(ax, ay));
            }
    return best;
}

TEST_F(BackgroundCache, DistanceIsZeroOnFacesAndGrowsAwayFromThem) {
    const uint8_t* identity = background_get(1);
    const uint8_t* field = background_get(10);
    EXPECT_TRUE(background_job_done(8));
    EXPECT_EQ(background_job_progress(8), 600);
    int beside = 0;
    for (int i = 0; i < screen_bytes; ++i) {
        const bool face = identity[i] & identity_face_bit;
        ASSERT_EQ(field[i] == 0, face) << i;
        const int x = i % 320;
        if (!face && x > 0 && (identity[i - 1] & identity_face_bit)) {
            ++beside;
            EXPECT_LE(field[i], 10 / 6 + 33 + 6);  // distance 10, plus noise and 6
        }
    }
    EXPECT_GT(beside, 20);
    for (int y = 3; y < 200; y += 17)
        for (int x = 5; x < 320; x += 23) {
            if (identity[y * 320 + x] & identity_face_bit) continue;
            const int expected = chamfer_to_faces(identity, x, y) / 6 + 6;
            if (expected + 34 >= 255) continue;
            EXPECT_NEAR(field[y * 320 + x], expected, 34) << x << "," << y;
        }
}

TEST_F(BackgroundCache, DistanceWithoutItsBufferIsUniform) {
    background_get(1);
    ASSERT_NE(background_image(10), nullptr);
    background_cache_fail_allocations(1);
    EXPECT_TRUE(background_job_step(8));
    EXPECT_TRUE(background_job_done(8));
    const uint8_t* field = background_image(10);
    EXPECT_TRUE(std::all_of(field, field + screen_bytes, [](uint8_t b) { return b == 128; }));
}

TEST_F(BackgroundCache, RadialFieldStartsAtTheCardEdgeAndMasksFacesAndTable) {
    const uint8_t* field = background_get(11);
    const uint8_t* identity = background_image(4);
    int left, top, right, bottom;
    group_view_photo_rect(&left, &top, &right, &bottom);
    int px, py;
    random_edge_point(&px, &py);
    const bool on_bottom = py == bottom - 4 && px >= left + 10 && px < right - 10;
    const bool on_side = (px == left + 4 || px == right - 5) && py >= top + 20 && py < top + 140;
    EXPECT_TRUE(on_bottom || on_side) << px << "," << py;
    int again_x, again_y;
    random_edge_point(&again_x, &again_y);
    EXPECT_EQ(again_x, px);
    EXPECT_EQ(again_y, py);

    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const bool on_card = x >= left - 1 && x <= right && y >= top - 1 && y <= bottom;
            if (!on_card || (identity[y * 320 + x] & identity_face_bit)) {
                ASSERT_EQ(field[y * 320 + x], 255);
            }
        }
    if (!(identity[py * 320 + px] & identity_face_bit)) {
        EXPECT_LE(field[py * 320 + px], 10 + 33);
    }
}

TEST_F(BackgroundCache, PortraitShuffleIsStablePerSeedAndNewAfterReseed) {
    int order[8], again[8], after[8];
    View views[8], views_again[8], views_after[8];
    portrait_views(order, views);
    portrait_views(again, views_again);
    EXPECT_TRUE(std::equal(order, order + 8, again));
    EXPECT_EQ(std::memcmp(views, views_again, sizeof views), 0);
    std::vector<int> sorted(order, order + 8);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    for (int k = 0; k < 8; ++k) {
        View plain;
        view_portrait(&plain, order[k], 118.0f, 0.0f, 0.26f * figure_heads[order[k]][3]);
        EXPECT_FLOAT_EQ(views[k].sx, plain.sx);
        EXPECT_FLOAT_EQ(views[k].y0, plain.y0);
        EXPECT_LE(std::abs(views[k].x0 - plain.x0), 0.3f * figure_heads[order[k]][2] + 0.01f);
    }

    imagery_reseed();
    portrait_views(after, views_after);
    EXPECT_FALSE(std::equal(order, order + 8, after) && std::memcmp(views, views_after, sizeof views) == 0);
}

TEST_F(BackgroundCache, ReseedRestartsOnlyTheSeededJobs) {
    background_cache_advance(3000);
    for (int j = 0; j < background_job_count; ++j) ASSERT_TRUE(background_job_done(j)) << j;
    const uint32_t before = scene_seed();
    imagery_reseed();
    EXPECT_EQ(scene_seed(), hash32(12345u ^ (ticks_now() * 0x9E3779B1u) ^ before));
    for (int j : {0, 1, 2, 4}) EXPECT_TRUE(background_job_done(j)) << j;
    for (int j : {3, 5, 6, 7, 8, 9}) {
        EXPECT_FALSE(background_job_done(j)) << j;
        EXPECT_EQ(background_job_progress(j), 0) << j;
    }
}

TEST_F(BackgroundCache, AJobWithoutItsImageWaitsForMemory) {
    EXPECT_EQ(background_image(12), nullptr);
    EXPECT_EQ(background_image(-1), nullptr);
    background_cache_fail_allocations(1);
    EXPECT_FALSE(background_job_step(3));
    EXPECT_EQ(background_job_progress(3), 0);
    const uint8_t* grain = background_get(5);  // memory is back: the job runs to the end
    ASSERT_NE(grain, nullptr);
    EXPECT_TRUE(background_job_done(3));

    background_cache_fail_allocations(1);
    EXPECT_EQ(background_image(7), nullptr);
    EXPECT_NE(background_image(7), nullptr);  // a failed request is tried again
}

}  // namespace
