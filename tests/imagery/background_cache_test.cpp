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
#include "support/allocation_failures.hpp"

namespace {

using Image = std::vector<uint8_t>;

// Takes a copy of a raw cache image, so that whole images can be compared by value.
Image copy_of(const uint8_t* p) { return Image(p, p + screen_bytes); }

// The photo model is built once for the suite, while the cache is released and reseeded before
// each test. Every test thus starts with no job progress and the same seed, whatever ran before
// it.
struct BackgroundCache : ::testing::Test {
    static void SetUpTestSuite() { build_photo_model(); }
    void SetUp() override {
        background_cache_release();
        imagery_reseed(0x5EED1234);
    }
    // Renders a reference image with the renderer directly, bypassing the cache. The identity
    // image is optional: a null pointer leaves it out, otherwise it is zeroed before the job
    // starts.
    static Image render(const View& view, int mode, int mask, Image* identity) {
        Image out(screen_bytes);
        if (identity) identity->assign(screen_bytes, 0);
        RenderJob job;
        render_job_init(&job, &view, mode, mask, out.data(), identity ? identity->data() : nullptr, screen_width,
                        screen_height);
        // The step returns true once the job is finished, so the empty loop runs it to the end.
        while (!render_job_step(&job, 50)) {}
        return out;
    }
};

TEST_F(BackgroundCache, NothingHappensBeforeFirstUse) {
    // The reseed in SetUp already counts as a use: ReseedRestartsOnlyTheSeededJobs advances right
    // after it and gets every job done. Only a further release brings back the state before first
    // use.
    background_cache_release();
    background_cache_advance(10);
    for (int j = 0; j < background_job_count; ++j) EXPECT_EQ(background_job_progress(j), 0);
}

TEST_F(BackgroundCache, AdvanceCrossesAJobBoundary) {
    // With 198 of 200 steps done, an advance of 5 spends two on finishing the picture and carries
    // the other three into the next job. The third job gets nothing.
    for (int i = 0; i < 198; ++i) ASSERT_FALSE(background_job_step(job_picture));
    background_cache_advance(5);
    EXPECT_TRUE(background_job_done(job_picture));
    EXPECT_EQ(background_job_progress(job_picture), 200);
    EXPECT_EQ(background_job_progress(job_empty_picture), 3);
    EXPECT_FALSE(background_job_done(job_empty_picture));
    EXPECT_EQ(background_job_progress(job_card), 0);
    // Zero and negative step counts must leave the progress alone.
    background_cache_advance(0);
    background_cache_advance(-3);
    EXPECT_EQ(background_job_progress(job_empty_picture), 3);
}

TEST_F(BackgroundCache, RenderedImagesMatchTheirViews) {
    int order[8];
    View portraits[8];
    // The portrait views depend on the seed, so they have to be asked for under the same seed the
    // cache renders with.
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
    // An identity of -1 marks an image for which no identity image is compared.
    const Case cases[] = {
        {image_picture, image_picture_identity, whole, 0, render_all_figures},
        {image_empty_picture, -1, whole, render_mode_backdrop_only, 0},
        {image_card, image_card_identity, group, render_mode_card, render_all_figures},
        {image_card_far, -1, close, render_mode_card, render_all_figures},
        {image_portrait_first, -1, portraits[0], 0, render_all_figures},
        {image_portrait_second, -1, portraits[1], 0, render_all_figures},
    };
    for (const Case& c : cases) {
        Image identity;
        const Image expected = render(c.view, c.mode, c.mask, c.identity >= 0 ? &identity : nullptr);
        // background_get runs the job to its end, whereas background_image only hands out the
        // buffer. The identity image may be read through the latter because the job just completed
        // fills both.
        EXPECT_EQ(copy_of(background_get(c.image)), expected) << "image " << c.image;
        if (c.identity >= 0) {
            EXPECT_EQ(copy_of(background_image(c.identity)), identity) << "image " << c.identity;
        }
    }
}

TEST_F(BackgroundCache, IdentityImageComesOnlyAfterEveryRow) {
    const uint8_t* identity = background_get(image_picture_identity);
    EXPECT_TRUE(background_job_done(job_picture));
    EXPECT_EQ(background_job_progress(job_picture), 200);
    // The face bit shares its byte with other information, so it is masked out rather than
    // compared with the whole value.
    const int faces = static_cast<int>(
        std::count_if(identity, identity + screen_bytes, [](uint8_t b) { return (b & identity_face_bit) != 0; }));
    EXPECT_GT(faces, 2000);
    // The bottom row is written too: the figures' bodies reach the picture's lower edge.
    EXPECT_TRUE(std::any_of(identity + (screen_height - 1) * screen_width, identity + screen_bytes,
                            [](uint8_t b) { return b != 0; }));
}

TEST_F(BackgroundCache, TexturesAndMasksFollowTheirRows) {
    const uint8_t* grain = background_get(image_grain);
    int low = 255, high = 0;
    for (int i = 0; i < screen_bytes; ++i) {
        low = std::min<int>(low, grain[i]);
        high = std::max<int>(high, grain[i]);
    }
    // The limits are 14 and 242, which leaves room at both ends of a byte, so the grain cannot
    // wrap from dark to bright. The spread of more than 100 rules out a flat image.
    EXPECT_GE(low, 128 - 50 - 64);
    EXPECT_LE(high, 128 + 50 + 64);
    EXPECT_GT(high - low, 100);

    const uint8_t* border = background_get(image_border_mask);
    struct Case {
        int x, y, expected;  // -1: any value of the noisy inside (1..60, near 13)
    };
    // The frame is 12 pixels wide at the sides and 8 at the top and bottom, with the value 2. Just
    // inside it the mask starts at 34 and falls by 3 per pixel, giving 25 at x = 15, three pixels
    // in.
    const Case cases[] = {{0, 0, 2},     {11, 100, 2},  {308, 100, 2}, {160, 7, 2},    {160, 192, 2},
                          {12, 100, 34}, {15, 100, 25}, {160, 8, 34},  {307, 100, 34}, {160, 100, -1}};
    for (const Case& c : cases) {
        const int v = border[c.y * screen_width + c.x];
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
    // Searches the whole screen for every point asked about, which is slow but independent of the
    // passes under test. Without any face the result stays at 1 << 30.
    int best = 1 << 30;
    for (int fy = 0; fy < screen_height; ++fy)
        for (int fx = 0; fx < screen_width; ++fx)
            if (identity[fy * screen_width + fx] & identity_face_bit) {
                const int ax = std::abs(fx - x), ay = std::abs(fy - y);
                // The shorter side is walked diagonally and the rest straight. For 3 across and 1
                // down that is 14 + 2 * 10 = 34, the same as 10 * 3 + 4 * 1.
                best = std::min(best, 10 * std::max(ax, ay) + 4 * std::min(ax, ay));
            }
    return best;
}

TEST_F(BackgroundCache, DistanceIsZeroOnFacesAndGrowsAwayFromThem) {
    const uint8_t* identity = background_get(image_picture_identity);
    const uint8_t* field = background_get(image_face_distance);
    EXPECT_TRUE(background_job_done(job_face_distance));
    EXPECT_EQ(background_job_progress(job_face_distance), 600);
    int beside = 0;
    for (int i = 0; i < screen_bytes; ++i) {
        const bool face = identity[i] & identity_face_bit;
        // Zero is reserved for faces. Noise must not push a neighbouring pixel down to 0, or it
        // would count as part of the face.
        ASSERT_EQ(field[i] == 0, face) << i;
        const int x = i % screen_width;
        // The check on x keeps i - 1 in the same row; at column 0 it would be the last pixel of
        // the row above.
        if (!face && x > 0 && (identity[i - 1] & identity_face_bit)) {
            ++beside;
            EXPECT_LE(field[i], 10 / 6 + 33 + 6);  // distance 10, plus noise and 6
        }
    }
    // Makes sure the loop did meet pixels beside a face, as the limit above would otherwise pass
    // without being tested.
    EXPECT_GT(beside, 20);
    // Only a coarse grid is sampled, because every call of chamfer_to_faces scans the full screen.
    for (int y = 3; y < screen_height; y += 17)
        for (int x = 5; x < screen_width; x += 23) {
            if (identity[y * screen_width + x] & identity_face_bit) continue;
            const int expected = chamfer_to_faces(identity, x, y) / 6 + 6;
            // Near the top of the byte range the stored value may be cut off at 255, so points
            // whose tolerance reaches that far are left out.
            if (expected + 34 >= 255) continue;
            EXPECT_NEAR(field[y * screen_width + x], expected, 34) << x << "," << y;
        }
}

TEST_F(BackgroundCache, DistanceWithoutItsBufferIsUniform) {
    // The picture job has to be finished and the output image allocated before memory is taken
    // away. Then the only thing the distance job can lack is its working buffer.
    background_get(image_picture_identity);
    ASSERT_NE(background_image(image_face_distance), nullptr);
    {
        FailingAllocations no_memory(0);
        // Unlike a job without its image, which waits, this one completes in a single step and
        // fills the field with 128, so whoever reads it still finds an even value.
        EXPECT_TRUE(background_job_step(job_face_distance));
    }
    EXPECT_TRUE(background_job_done(job_face_distance));
    const uint8_t* field = background_image(image_face_distance);
    EXPECT_TRUE(std::all_of(field, field + screen_bytes, [](uint8_t b) { return b == 128; }));
}

TEST_F(BackgroundCache, RadialFieldStartsAtTheCardEdgeAndMasksFacesAndTable) {
    const uint8_t* field = background_get(image_edge_field);
    // No separate request is needed for the card's identity image: getting the edge field has
    // already brought the card job to its end.
    const uint8_t* identity = background_image(image_card_identity);
    int left, top, right, bottom;
    group_view_photo_rect(&left, &top, &right, &bottom);
    int px, py;
    random_edge_point(&px, &py);
    const bool on_bottom = py == bottom - 4 && px >= left + 10 && px < right - 10;
    const bool on_side = (px == left + 4 || px == right - 5) && py >= top + 20 && py < top + 140;
    EXPECT_TRUE(on_bottom || on_side) << px << "," << py;
    // The point depends on the seed alone. Asking again must not move it, as the field was built
    // from the same point.
    int again_x, again_y;
    random_edge_point(&again_x, &again_y);
    EXPECT_EQ(again_x, px);
    EXPECT_EQ(again_y, py);

    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            // The card is taken with a margin of one pixel on every side. Beyond that, and on
            // faces, the field has to be exactly 255, with no noise.
            const bool on_card = x >= left - 1 && x <= right && y >= top - 1 && y <= bottom;
            if (!on_card || (identity[y * screen_width + x] & identity_face_bit)) {
                ASSERT_EQ(field[y * screen_width + x], 255);
            }
        }
    // The starting point may happen to lie on a face, where the field is 255, so its low value is
    // only expected elsewhere.
    if (!(identity[py * screen_width + px] & identity_face_bit)) {
        EXPECT_LE(field[py * screen_width + px], 10 + 33);
    }
}

TEST_F(BackgroundCache, PortraitShuffleIsStablePerSeedAndNewAfterReseed) {
    int order[8], again[8], after[8];
    View views[8], views_again[8], views_after[8];
    portrait_views(order, views);
    // A second call under the same seed must give the same answer, which would fail if the shuffle
    // drew from a generator that keeps running.
    portrait_views(again, views_again);
    EXPECT_TRUE(std::equal(order, order + 8, again));
    EXPECT_EQ(std::memcmp(views, views_again, sizeof views), 0);
    std::vector<int> sorted(order, order + 8);
    std::sort(sorted.begin(), sorted.end());
    // The order is a permutation of the figures 1 to 8, so nobody is shown twice or left out.
    EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    for (int k = 0; k < 8; ++k) {
        View plain;
        view_portrait(&plain, order[k], 118.0f, 0.0f, 0.26f * figure_heads[order[k]][3]);
        // Scale and vertical position come straight from view_portrait. Only x0 is shifted at
        // random, by at most 0.3 of the figure's third head value; the 0.01 allows for float
        // rounding.
        EXPECT_FLOAT_EQ(views[k].sx, plain.sx);
        EXPECT_FLOAT_EQ(views[k].y0, plain.y0);
        EXPECT_LE(std::abs(views[k].x0 - plain.x0), 0.3f * figure_heads[order[k]][2] + 0.01f);
    }

    imagery_reseed(0x5EED1235);
    portrait_views(after, views_after);
    // Two seeds may by chance give the same order, so the test fails only if the views are
    // identical as well.
    EXPECT_FALSE(std::equal(order, order + 8, after) && std::memcmp(views, views_after, sizeof views) == 0);
}

TEST_F(BackgroundCache, ReseedRestartsOnlyTheSeededJobs) {
    // 3000 steps are more than all the jobs need together, as the loop below confirms.
    background_cache_advance(3000);
    for (int j = 0; j < background_job_count; ++j) ASSERT_TRUE(background_job_done(j)) << j;
    imagery_reseed(0x5EED1235);
    // These four do not depend on the seed, so a reseed keeps their finished images and spares
    // rendering them again.
    for (int j : {job_picture, job_empty_picture, job_card, job_card_far}) {
        EXPECT_TRUE(background_job_done(j)) << j;
    }
    // The distance and edge fields start over although the pictures they are built from remain
    // valid.
    for (int j :
         {job_grain, job_border_mask, job_portrait_first, job_portrait_second, job_face_distance, job_edge_field}) {
        EXPECT_FALSE(background_job_done(j)) << j;
        EXPECT_EQ(background_job_progress(j), 0) << j;
    }
}

TEST_F(BackgroundCache, AJobWithoutItsImageWaitsForMemory) {
    // Numbers outside the range of images give null instead of a buffer.
    EXPECT_EQ(background_image(12), nullptr);
    EXPECT_EQ(background_image(-1), nullptr);
    {
        FailingAllocations no_memory(0);
        // Without its image the job reports unfinished and stays at 0, so a later step begins with
        // the first row. False therefore does not promise that any progress was made.
        EXPECT_FALSE(background_job_step(job_grain));
    }
    EXPECT_EQ(background_job_progress(job_grain), 0);
    const uint8_t* grain = background_get(image_grain);  // memory is back: the job runs to the end
    ASSERT_NE(grain, nullptr);
    EXPECT_TRUE(background_job_done(job_grain));

    {
        FailingAllocations no_memory(0);
        EXPECT_EQ(background_image(image_border_mask), nullptr);
    }
    EXPECT_NE(background_image(image_border_mask), nullptr);  // a failed request is tried again
}

}  // namespace
