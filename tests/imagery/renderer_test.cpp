// The photograph renderer: views, render jobs, backdrop, shading and the identity image.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "gfx/grading.hpp"
#include "imagery/photo_model.hpp"
#include "imagery/renderer.hpp"
#include "platform/device.hpp"
#include "util/random.hpp"

namespace {

struct Image {
    int width, height;
    std::vector<uint8_t> pixels, identity;
    Image(int w, int h) : width(w), height(h), pixels(w * h, 0xEE), identity(w * h, 0xEE) {}
    uint8_t at(int x, int y) const { return pixels[y * width + x]; }
    uint8_t id(int x, int y) const { return identity[y * width + x]; }
};

Image render(const View& v, int mode, int mask, int width, int height) {
    Image img(width, height);
    RenderJob job;
    render_job_init(&job, &v, mode, mask, img.pixels.data(), img.identity.data(), width, height);
    EXPECT_TRUE(render_job_step(&job, height));
    return img;
}

// A small view of `pixels` x `pixels` centred on (x, y) at `scale` units per pixel.
View view_around(float x, float y, float scale, int pixels) {
    return View{x - scale * pixels / 2.0f, y - scale * pixels / 2.0f, scale, scale};
}

struct RendererTest : ::testing::Test {
    void SetUp() override { build_photo_model(); }
    void TearDown() override { build_photo_model(); }
};

}  // namespace

TEST(Renderer, ViewsAndPixelPositions) {
    View v;
    int px = 0, py = 0;
    view_whole_photo(&v);
    view_to_pixel(&v, 1024.0f, 640.0f, &px, &py);
    EXPECT_EQ(px, 160);
    EXPECT_EQ(py, 100);
    EXPECT_FLOAT_EQ(v.x0, 74.0f);
    EXPECT_FLOAT_EQ(v.y0, 46.25f);

    view_close_up(&v);
    view_to_pixel(&v, 1024.0f, 656.0f, &px, &py);
    EXPECT_EQ(px, 160);
    EXPECT_EQ(py, 94);

    int left, top, right, bottom;
    group_view_photo_rect(&left, &top, &right, &bottom);
    EXPECT_EQ(left, 15);
    EXPECT_EQ(top, 7);
    EXPECT_EQ(right, 305);
    EXPECT_EQ(bottom, 193);

    // A portrait: the head `pixels` tall, its centre (moved by dx, dy) in the screen centre.
    view_portrait(&v, 3, 118.0f, 20.0f, 0.0f);
    int cx, cy, hw, hh;
    view_figure_rect(&v, 3, &cx, &cy, &hw, &hh);
    EXPECT_EQ(cy, 100);
    EXPECT_EQ(hh, 59);
    EXPECT_EQ(hw, 42);   // 100 / (276 / 118) = 42.75
    EXPECT_LT(cx, 160);  // the view moved right, so the head sits left of centre
}

TEST(Renderer, FigureRectTruncatesTowardZero) {
    // Figure 1's head centre half a pixel left of the screen and 1.6 pixels above it.
    const float* head = figure_heads[1];
    const float s = 2.5f;
    const View v{head[0] + 0.5f * s, head[1] + 1.6f * s, s, s};
    int cx, cy, hw, hh;
    view_figure_rect(&v, 1, &cx, &cy, &hw, &hh);
    EXPECT_EQ(cx, 0);   // -0.5 -> 0, not -1
    EXPECT_EQ(cy, -1);  // -1.6 -> -1
    EXPECT_EQ(hw, 32);
    EXPECT_EQ(hh, 47);  // 47.2
}

TEST(Renderer, SmoothstepAndLatticeNoise) {
    EXPECT_EQ(smoothstep(0.0f, 1.0f, -3.0f), 0.0f);
    EXPECT_EQ(smoothstep(0.0f, 1.0f, 0.5f), 0.5f);
    EXPECT_EQ(smoothstep(0.0f, 1.0f, 7.0f), 1.0f);
    EXPECT_EQ(smoothstep(2.0f, 2.0f, 1.0f), 0.0f);  // equal edges: a step, not a NaN
    EXPECT_EQ(smoothstep(2.0f, 2.0f, 2.0f), 1.0f);

    // At lattice points the noise is the corner value; in between it stays within 0..1.
    for (int j = -3; j < 3; ++j) {
        for (int i = -3; i < 3; ++i) {
            const float corner =
                static_cast<float>(hash3(static_cast<uint32_t>(i), static_cast<uint32_t>(j), 7) & 1023) / 1023.0f;
            EXPECT_FLOAT_EQ(lattice_noise(static_cast<float>(i), static_cast<float>(j), 7), corner);
            for (float f : {0.25f, 0.5f, 0.9f}) {
                const float n = lattice_noise(i + f, j + f * 0.5f, 7);
                EXPECT_GE(n, 0.0f);
                EXPECT_LE(n, 1.0f);
            }
        }
    }
}

TEST(Renderer, BackdropPlacesTableBorderAndPicture) {
    struct Case {
        float x, y;
        int mode;
        bool in_picture;
        float lo, hi;  // the shade it must fall in
    };
    const Case cases[] = {
        {1000.0f, 600.0f, 0, true, 0.55f, 0.75f},    // the photograph's own backdrop
        {1000.0f, 600.0f, 1, true, 0.55f, 0.75f},    // the same point on the card
        {-60.0f, 600.0f, 1, false, 0.0f, 0.15f},     // table left of the card
        {2100.0f, 1400.0f, 1, false, 0.0f, 0.15f},   // table below right
        {3.0f, 3.0f, 1, false, 0.0f, 0.15f},         // outside the rounded corner
        {60.0f, 600.0f, 1, false, 0.7f, 0.95f},      // white border
        {1000.0f, 1290.0f, 1, false, 0.65f, 0.95f},  // white border at the bottom
        {60.0f, 600.0f, 0, true, 0.3f, 0.75f},       // without the card: picture
    };
    for (const Case& c : cases) {
        bool in_picture = true;
        const float shade = backdrop_shade(c.x, c.y, c.mode, &in_picture);
        EXPECT_EQ(in_picture, c.in_picture) << c.x << "," << c.y << " mode " << c.mode;
        EXPECT_GE(shade, c.lo) << c.x << "," << c.y;
        EXPECT_LE(shade, c.hi) << c.x << "," << c.y;
    }
    bool a = true, b = true;
    EXPECT_EQ(backdrop_shade(1000.0f, 600.0f, 0, &a), backdrop_shade(1000.0f, 600.0f, 1, &b));
}

TEST(Renderer, EdgeShadingDarkensTowardsTheEdgeExceptOnFaces) {
    Shape s{};
    s.tone = 0.5f;
    s.shade_depth = 0.3f;
    s.shade_width = 60.0f;
    EXPECT_FLOAT_EQ(material_shade(&s, 0, 0, 0.0f, 0, 0), 0.35f);
    EXPECT_FLOAT_EQ(material_shade(&s, 0, 0, 30.0f, 0, 0), 0.425f);
    EXPECT_FLOAT_EQ(material_shade(&s, 0, 0, 60.0f, 0, 0), 0.5f);
    EXPECT_FLOAT_EQ(material_shade(&s, 0, 0, 500.0f, 0, 0), 0.5f);

    // Faces ignore tone and edge shading.
    s.material = material_face;
    const float face = material_shade(&s, 100, 100, 0.0f, 0.1f, 0.2f);
    s.tone = 0.1f;
    s.shade_depth = 1.0f;
    EXPECT_EQ(material_shade(&s, 100, 100, 0.0f, 0.1f, 0.2f), face);
    EXPECT_GT(face, 0.85f);

    // Stripes without a period stay plain instead of dividing by zero.
    Shape stripes{};
    stripes.material = material_stripes;
    stripes.tone = 0.4f;
    stripes.extra[1] = 0.3f;
    stripes.shade_width = 10.0f;
    EXPECT_FLOAT_EQ(material_shade(&stripes, 123.0f, 0, 50.0f, 0, 0), 0.4f);
    stripes.extra[0] = 20.0f;
    EXPECT_FLOAT_EQ(material_shade(&stripes, 5.0f, 0, 50.0f, 0, 0), 0.7f);   // crest
    EXPECT_FLOAT_EQ(material_shade(&stripes, 15.0f, 0, 50.0f, 0, 0), 0.4f);  // trough
}

TEST_F(RendererTest, BackdropOnlyModeHasNoFiguresAndNoFaces) {
    View v;
    view_whole_photo(&v);
    const Image img = render(v, render_mode_backdrop_only, render_all_figures, screen_width, screen_height);
    for (int i = 0; i < screen_bytes; ++i) {
        ASSERT_LT(img.pixels[i], highlight_ramp_base) << i;
        ASSERT_EQ(img.identity[i], 0) << i;
    }
}

TEST_F(RendererTest, AHeadCoveringAPixelPutsItInTheFaceRamp) {
    const float* head = figure_heads[1];
    const Image img = render(view_around(head[0], head[1], 4.0f, 8), 0, render_all_figures, 8, 8);
    for (int i = 0; i < 64; ++i) {
        EXPECT_GE(img.pixels[i], highlight_ramp_base) << i;
        EXPECT_LT(img.pixels[i], fire_ramp_base) << i;
        EXPECT_EQ(img.identity[i], 0x81) << i;
    }
    // Without figure 1 in the mask the same pixels are plain backdrop.
    const Image none = render(view_around(head[0], head[1], 4.0f, 8), 0, render_all_figures & ~2, 8, 8);
    for (int i = 0; i < 64; ++i) {
        EXPECT_LT(none.pixels[i], highlight_ramp_base) << i;
        EXPECT_EQ(none.identity[i], 0) << i;
    }
}

TEST_F(RendererTest, AShapeInFrontOfAFacePushesItBackIntoThePhotographRamp) {
    shape_list_clear();
    shape_add_head(1);
    const float* head = figure_heads[1];
    // A hand over the left half of the face, drawn after the head.
    shape_add_ellipse(4, material_skin, 0.3f, head[0] - 40.0f, head[1], 40.0f, 60.0f, 0.0f);
    const Image img = render(view_around(head[0], head[1], 4.0f, 40), 0, render_all_figures, 40, 40);
    // Under the hand: photograph ramp, identity of the hand's figure without the face bit.
    EXPECT_LT(img.at(10, 20), highlight_ramp_base);
    EXPECT_EQ(img.id(10, 20), 4);
    // Beside it the face shows.
    EXPECT_GE(img.at(30, 20), highlight_ramp_base);
    EXPECT_EQ(img.id(30, 20), 0x81);
    // A head drawn without its figure's mask bit is absent altogether.
    const Image masked = render(view_around(head[0], head[1], 4.0f, 40), 0, 1 << 4, 40, 40);
    EXPECT_LT(masked.at(30, 20), highlight_ramp_base);
    EXPECT_EQ(masked.id(30, 20), 0);
}

TEST_F(RendererTest, TheSpareShapeIsNeverDrawn) {
    shape_list_clear();
    for (int i = 0; i < max_shapes; ++i)
        shape_add_ellipse(1, material_plain, 0.5f, -5000.0f, -5000.0f, 5.0f, 5.0f, 0.0f);
    Shape* spare = shape_add_head(2);
    spare->group = 2;
    const float* head = figure_heads[2];
    const Image img = render(view_around(head[0], head[1], 4.0f, 8), 0, render_all_figures, 8, 8);
    for (int i = 0; i < 64; ++i) {
        EXPECT_LT(img.pixels[i], highlight_ramp_base);
        EXPECT_EQ(img.identity[i], 0);
    }
}

TEST_F(RendererTest, CardBorderAndTableCarryNoFigures) {
    View v;
    view_group(&v);
    const Image img = render(v, render_mode_card, render_all_figures, screen_width, screen_height);
    int figures = 0, faces = 0, outside = 0;
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) {
            bool in_picture = true;
            backdrop_shade((x + 0.5f) * v.sx + v.x0, (y + 0.5f) * v.sy + v.y0, render_mode_card, &in_picture);
            if (!in_picture) {
                ++outside;
                ASSERT_EQ(img.id(x, y), 0) << x << "," << y;
                ASSERT_LT(img.at(x, y), highlight_ramp_base) << x << "," << y;
            } else if (img.id(x, y) != 0) {
                ++figures;
                if (img.id(x, y) & identity_face_bit) ++faces;
            }
        }
    }
    // The figures' bodies run down to y 1400, well into the bottom border (from y 1250).
    EXPECT_GT(outside, 5000);
    EXPECT_GT(figures, 10000);
    EXPECT_GT(faces, 1000);
}

TEST_F(RendererTest, StepsStopAtTheLastRow) {
    const float* head = figure_heads[7];
    const View v = view_around(head[0], head[1], 6.0f, 10);
    std::vector<uint8_t> pixels(10 * 5, 0xEE);
    RenderJob job;
    render_job_init(&job, &v, 0, render_all_figures, pixels.data(), nullptr, 10, 5);
    EXPECT_FALSE(render_job_step(&job, 3));
    EXPECT_EQ(job.rows_done, 3);
    EXPECT_EQ(pixels[3 * 10], 0xEE);

    EXPECT_TRUE(render_job_step(&job, 4));  // two rows left: renders two
    EXPECT_EQ(job.rows_done, 5);
    for (uint8_t p : pixels) EXPECT_NE(p, 0xEE);

    std::fill(pixels.begin(), pixels.end(), 0xEE);
    EXPECT_TRUE(render_job_step(&job, 4));  // nothing left
    EXPECT_EQ(job.rows_done, 5);
    for (uint8_t p : pixels) EXPECT_EQ(p, 0xEE);
}

TEST_F(RendererTest, JobsOutsideTheRowArraysAreMadeSafe) {
    View v;
    view_whole_photo(&v);
    RenderJob job;
    render_job_init(&job, &v, 0, render_all_figures, nullptr, nullptr, screen_width, screen_height);
    EXPECT_TRUE(render_job_step(&job, 1));  // nothing to draw into

    std::vector<uint8_t> wide(1000, 0xEE);
    render_job_init(&job, &v, 0, render_all_figures, wide.data(), nullptr, 1000, 1);
    EXPECT_EQ(job.width, render_max_width);
    EXPECT_TRUE(render_job_step(&job, 1));
    EXPECT_NE(wide[render_max_width - 1], 0xEE);
    EXPECT_EQ(wide[render_max_width], 0xEE);
}
