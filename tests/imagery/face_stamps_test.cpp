// Face stamps: the feature field, quantisation, the stamp cache and stamping onto faces.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "gfx/grading.hpp"
#include "imagery/face_stamps.hpp"
#include "imagery/photo_model.hpp"
#include "platform/display.hpp"
#include "support/allocation_failures.hpp"

namespace {

const float no_jitter[5] = {0, 0, 0, 0, 0};

struct FaceStampTest : ::testing::Test {
    View portrait{};
    void SetUp() override {
        build_photo_model();
        ASSERT_TRUE(back_buffer_alloc());
        view_portrait(&portrait, 1, 118.0f, 0.0f, 0.0f);
    }
};

}  // namespace

TEST(FaceFeatures, ClosedEyesAreALineWithoutPupils) {
    const float ex = -0.36f, ey = -0.1f;  // the left eye's centre without jitter
    const float open = face_feature_darkness(ex, ey, 0.0f, 0.0f, 0.0f, no_jitter);
    const float shut = face_feature_darkness(ex, ey, 1.0f, 0.0f, 0.0f, no_jitter);
    EXPECT_NEAR(open - shut, 0.6f, 1e-5f);  // the pupil is gone
    // Just beyond 0.012 above the eye line the shut eye has nothing but its socket, the
    // open eye still its lid opening.
    const float socket = face_feature_darkness(ex, ey - 0.013f, 1.0f, 0.0f, 0.0f, no_jitter);
    EXPECT_NEAR(socket, (1.0f - (0.017f / 0.16f) * (0.017f / 0.16f)) * 0.12f, 1e-5f);
    EXPECT_GT(face_feature_darkness(ex, ey - 0.013f, 0.0f, 0.0f, 0.0f, no_jitter), socket + 0.4f);
    // Pupils only while the closure is below 0.6.
    EXPECT_NEAR(face_feature_darkness(ex, ey, 0.59f, 0.0f, 0.0f, no_jitter) -
                    face_feature_darkness(ex, ey, 0.6f, 0.0f, 0.0f, no_jitter),
                0.6f, 1e-5f);
}

TEST(FaceFeatures, GazeMovesThePupilsAndBendMovesTheMouth) {
    const float ex = 0.36f, ey = -0.1f;
    // Looking right puts the pupil 0.06 to the right of the eye's centre.
    EXPECT_GT(face_feature_darkness(ex + 0.06f, ey, 0.0f, 1.0f, 0.0f, no_jitter),
              face_feature_darkness(ex + 0.06f, ey, 0.0f, 0.0f, 0.0f, no_jitter) + 0.3f);
    // The mouth line lies at 0.56; a bend of 1 lifts its middle by 0.07.
    EXPECT_NEAR(face_feature_darkness(0.0f, 0.56f, 0.0f, 0.0f, 0.0f, no_jitter), 0.5f, 1e-5f);
    EXPECT_NEAR(face_feature_darkness(0.0f, 0.49f, 0.0f, 0.0f, 1.0f, no_jitter), 0.5f, 1e-5f);
    EXPECT_EQ(face_feature_darkness(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, no_jitter), 0.0f);  // bare cheek
    EXPECT_EQ(face_feature_darkness(0.9f, 0.9f, 0.0f, 0.0f, 0.0f, no_jitter), 0.0f);
}

TEST(FaceFeatures, QuantisationOfClosureAndGaze) {
    const int closures[][2] = {{-50, 0}, {0, 0}, {31, 0}, {32, 64}, {100, 128}, {223, 192}, {256, 256}, {999, 256}};
    for (const auto& c : closures) EXPECT_EQ(face_quantise_closure(c[0]), c[1]) << c[0];
    const int gazes[][2] = {{0, -16},     {-999, -256}, {-256, -256}, {-231, -208},
                            {-233, -256}, {23, 32},     {256, 272},   {999, 272}};
    for (const auto& g : gazes) EXPECT_EQ(face_quantise_gaze(g[0]), g[1]) << g[0];
}

TEST_F(FaceStampTest, DrawingQuantisesBeforeAskingTheCache) {
    std::memset(back_buffer(), 150, screen_bytes);
    draw_face_stamp(&portrait, 1, 256, 10, 0, 0, 0, 0, 0);
    FaceStamp* drawn = face_stamp_get(&portrait, 1, 0, -16, 0, 0, 0, 0);
    ASSERT_NE(drawn, nullptr);
    const int use = drawn->last_use;
    // The same stamp again is a hit: same entry, newer use, no other parameters.
    EXPECT_EQ(face_stamp_get(&portrait, 1, 0, -16, 0, 0, 0, 0), drawn);
    EXPECT_EQ(drawn->last_use, use + 1);
    EXPECT_EQ(drawn->key[0], 1);
    EXPECT_EQ(drawn->key[2], -16);
    EXPECT_EQ(drawn->key[9], static_cast<int>(portrait.sx * 4096.0f));
}

TEST_F(FaceStampTest, TheSeventeenthStampEvictsTheLeastRecentlyUsed) {
    std::vector<FaceStamp*> made;
    for (int k = 0; k < 17; ++k) {
        FaceStamp* s = face_stamp_get(&portrait, 1, 0, 0, 1000 + k, 0, 0, 0);
        ASSERT_NE(s, nullptr);
        made.push_back(s);
    }
    for (int k = 1; k < 16; ++k) EXPECT_NE(made[k], made[0]);
    EXPECT_EQ(made[16], made[0]);  // the first one's entry was reused
    EXPECT_EQ(made[16]->key[3], 1016);
    // Asking the first again regenerates it in place of the second, now the oldest.
    FaceStamp* again = face_stamp_get(&portrait, 1, 0, 0, 1000, 0, 0, 0);
    EXPECT_EQ(again, made[1]);
    EXPECT_EQ(again->key[3], 1000);
    // The third is still cached.
    const int use = made[2]->last_use;
    EXPECT_EQ(face_stamp_get(&portrait, 1, 0, 0, 1002, 0, 0, 0), made[2]);
    EXPECT_GT(made[2]->last_use, use);
}

TEST_F(FaceStampTest, VariationZeroGivesTheSameFaceToHeadsOfTheSameSize) {
    // At 12 units a pixel, figures 1 (80 x 118) and 2 (80 x 110) both measure 6 x 9 pixels.
    const View far{-100.0f, -100.0f, 12.0f, 12.0f};
    const FaceStamp* a = face_stamp_get(&far, 1, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(a, nullptr);
    const int w = a->width, h = a->height, left = a->left;
    const std::vector<uint8_t> first(a->pixels, a->pixels + w * h);
    const FaceStamp* b = face_stamp_get(&far, 2, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b->left, left);
    ASSERT_EQ(b->width, w);
    ASSERT_EQ(b->height, h);
    EXPECT_EQ(std::vector<uint8_t>(b->pixels, b->pixels + w * h), first);
    int dark = 0;
    for (uint8_t p : first) dark += p > 0;
    EXPECT_GT(dark, 0);

    // An individual variation changes the face, and repeats.
    const FaceStamp* v1 = face_stamp_get(&portrait, 1, 0, 0, 0, 0, 0, 5);
    const std::vector<uint8_t> varied(v1->pixels, v1->pixels + v1->width * v1->height);
    const FaceStamp* v0 = face_stamp_get(&portrait, 1, 0, 0, 0, 0, 0, 0);
    EXPECT_NE(std::vector<uint8_t>(v0->pixels, v0->pixels + v0->width * v0->height), varied);
    const FaceStamp* v2 = face_stamp_get(&portrait, 1, 0, 0, 0, 0, 0, 5);
    EXPECT_EQ(std::vector<uint8_t>(v2->pixels, v2->pixels + v2->width * v2->height), varied);
}

TEST_F(FaceStampTest, StrengthDarkensFacePixelsOnly) {
    // Face pixels at the top of the face ramp, and non-face pixels in every other ramp.
    constexpr int face_top = small_ramp_levels - 1;
    constexpr uint8_t top_face = highlight_ramp_base + face_top;
    const uint8_t others[] = {0, 127, 160, 200, 255};
    for (int i = 0; i < screen_bytes; ++i) back_buffer()[i] = (i % 3) ? top_face : others[(i / 3) % 5];
    const std::vector<uint8_t> before(back_buffer(), back_buffer() + screen_bytes);

    // Strength 640 takes exactly the stamp's darkness in levels: l * 640 * 40 / 25600 = l.
    draw_face_stamp(&portrait, 1, 640, 0, 0, 0, 0, 0, 0);
    const FaceStamp* s = face_stamp_get(&portrait, 1, 0, -16, 0, 0, 0, 0);
    ASSERT_NE(s, nullptr);
    int touched = 0, floored = 0;
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) {
            const int i = y * screen_width + x;
            int l = 0;
            if (x >= s->left && x < s->left + s->width && y >= s->top && y < s->top + s->height) {
                l = s->pixels[(y - s->top) * s->width + (x - s->left)];
            }
            if (before[i] != top_face || l == 0) {
                ASSERT_EQ(back_buffer()[i], before[i]) << x << "," << y;
                continue;
            }
            ++touched;
            ASSERT_EQ(back_buffer()[i], highlight_ramp_base + (l >= face_top ? 0 : face_top - l)) << x << "," << y;
            floored += back_buffer()[i] == highlight_ramp_base;
        }
    }
    EXPECT_GT(touched, 100);
    EXPECT_GT(floored, 10);

    // Strength 0 or below draws nothing.
    std::memcpy(back_buffer(), before.data(), screen_bytes);
    draw_face_stamp(&portrait, 1, 0, 0, 0, 0, 0, 0, 0);
    draw_face_stamp(&portrait, 1, -5, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(std::memcmp(back_buffer(), before.data(), screen_bytes), 0);
}

TEST_F(FaceStampTest, NoStampForTinyHeadsHeadsOffScreenOrWithoutMemory) {
    const View tiny{0.0f, 0.0f, 30.0f, 30.0f};  // figure 1's head is 2 x 3 pixels
    EXPECT_EQ(face_stamp_get(&tiny, 1, 0, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(face_stamp_get(&portrait, 1, 0, 0, 0, 400, 0, 0), nullptr);   // moved off the right
    EXPECT_EQ(face_stamp_get(&portrait, 1, 0, 0, 0, 0, -300, 0), nullptr);  // and off the top

    {
        FailingAllocations no_memory(0);
        EXPECT_EQ(face_stamp_get(&portrait, 1, 0, 0, 777, 0, 0, 0), nullptr);
        std::memset(back_buffer(), 150, screen_bytes);
        draw_face_stamp(&portrait, 1, 256, 0, 0, 777, 0, 0, 0);
        for (int i = 0; i < screen_bytes; ++i) ASSERT_EQ(back_buffer()[i], 150);
    }
    FaceStamp* s = face_stamp_get(&portrait, 1, 0, 0, 777, 0, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->key[3], 777);
}
