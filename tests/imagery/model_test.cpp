// The photograph model: shape creation, polygon normals, bounds and the built list.
#include <cmath>
#include <cstring>
#include <set>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "imagery/photo_model.hpp"

namespace {

// Tests that build their own shapes restore the photograph for the tests after them.
struct ModelTest : ::testing::Test {
    // The shape list is shared by the whole program, so each of these tests starts from an empty
    // list, and TearDown puts the photograph back even when an assertion ended the test early.
    void SetUp() override { shape_list_clear(); }
    void TearDown() override { build_photo_model(); }
};

// Takes the largest n·p - d over the edges: negative inside a convex polygon, zero on its outline,
// positive outside. Past a corner the result is smaller than the true distance, so the tests probe
// points opposite an edge. The start value of -1e9 loses to any real edge.
float signed_distance(const Shape* s, float x, float y) {
    float d = -1e9f;
    for (int i = 0; i < s->vertex_count; ++i) d = std::fmax(d, s->nx[i] * x + s->ny[i] * y - s->nd[i]);
    return d;
}

}  // namespace

TEST(PhotoModel, BuildsSeventyEightShapesFigureByFigureEachEndingWithItsHead) {
    build_photo_model();
    ASSERT_EQ(shape_count(), 78);
    const Shape* list = shape_list();

    // Runs of equal group numbers collapse to one entry, so a figure whose shapes were split by
    // another figure's would appear twice and fail the comparison below.
    std::vector<int> figure_order;
    for (int i = 0; i < shape_count(); ++i) {
        if (figure_order.empty() || figure_order.back() != list[i].group) figure_order.push_back(list[i].group);
    }
    EXPECT_EQ(figure_order, (std::vector<int>{1, 2, 3, 5, 4, 7, 8, 6}));

    int heads = 0;
    for (int i = 0; i < shape_count(); ++i) {
        const Shape& s = list[i];
        // The test for the end of the list comes first and keeps list[i + 1] from being read after
        // the last shape.
        const bool last_of_figure = i + 1 == shape_count() || list[i + 1].group != s.group;
        EXPECT_EQ(s.is_head != 0, last_of_figure) << "shape " << i + 1;
        if (!s.is_head) continue;
        ++heads;
        const float* h = figure_heads[s.group];
        EXPECT_EQ(s.material, material_face);
        EXPECT_EQ(s.edge, 9.0f);
        EXPECT_EQ(s.cx, h[0]);
        EXPECT_EQ(s.cy, h[1]);
        EXPECT_EQ(s.rx, h[2]);
        EXPECT_EQ(s.ry, h[3]);
        // Bounds follow the wider edge of a head: radius + 9 + 2.
        const float r = std::fmax(h[2], h[3]);
        // The larger radius serves both axes: radii of 80 and 118 would give 118 + 9 + 2 = 129 to
        // every side of the centre.
        EXPECT_EQ(s.x_min, h[0] - (r + 11.0f));
        EXPECT_EQ(s.y_max, h[1] + (r + 11.0f));
    }
    EXPECT_EQ(heads, 8);
}

TEST(PhotoModel, RowsWithOwnValuesOverrideTheDefaults) {
    build_photo_model();
    const Shape* list = shape_list();
    struct Case {
        int number;  // 1-based position in the list
        float edge, shade_depth, shade_width, extra0, extra1, y_min;
    };
    // In y_min, 5 is the default edge of 3 plus the margin of 2. With edge 4 that part grows to 6,
    // which leaves 13 of the button's 19 for the shape itself.
    const Case cases[] = {
        {1, 3.0f, 0.35f, 90.0f, 0.0f, 0.0f, 398.0f - 5.0f},
        {11, 3.0f, 0.25f, 40.0f, 1.0f, 0.0f, 228.0f - 109.0f},  // light hair
        {17, 3.0f, 0.2f, 60.0f, 15.0f, -0.3f, 612.0f - 5.0f},   // stripes
        {46, 3.0f, 0.25f, 40.0f, 9.0f, 0.18f, 860.0f - 5.0f},
        {58, 4.0f, 0.0f, 40.0f, 0.0f, 0.0f, 960.0f - 19.0f},    // button: edge 4 moves bounds
        {74, 3.0f, 0.3f, 70.0f, 1005.0f, 0.0f, 925.0f - 5.0f},  // ribbon band
    };
    for (const Case& c : cases) {
        const Shape& s = list[c.number - 1];
        EXPECT_EQ(s.edge, c.edge) << c.number;
        EXPECT_FLOAT_EQ(s.shade_depth, c.shade_depth) << c.number;
        EXPECT_FLOAT_EQ(s.shade_width, c.shade_width) << c.number;
        EXPECT_FLOAT_EQ(s.extra[0], c.extra0) << c.number;
        EXPECT_FLOAT_EQ(s.extra[1], c.extra1) << c.number;
        EXPECT_FLOAT_EQ(s.y_min, c.y_min) << c.number;
    }
}

// Once the list is full, each way of adding a shape must still return a writable Shape, one that
// lies outside the list, so callers can set fields without checking for null.
TEST_F(ModelTest, TheHundredAndTwentyFirstShapeIsTheSpare) {
    const Shape* first = nullptr;
    for (int i = 0; i < max_shapes; ++i) {
        Shape* s = shape_add_ellipse(1, material_plain, 0.5f, 10.0f * i, 0.0f, 5.0f, 5.0f, 0.0f);
        if (i == 0) first = s;
    }
    ASSERT_EQ(shape_count(), max_shapes);
    ASSERT_EQ(first, shape_list());

    const Shape before = shape_list()[max_shapes - 1];
    const float square[] = {0, 0, 10, 0, 10, 10, 0, 10};
    for (Shape* spare : {shape_add_ellipse(2, material_plain, 0.5f, 1, 2, 3, 4, 0),
                         shape_add_polygon(2, material_plain, 0.5f, 4, square), shape_add_head(3)}) {
        ASSERT_NE(spare, nullptr);
        EXPECT_TRUE(spare < shape_list() || spare >= shape_list() + max_shapes);
        spare->tone = 0.25f;  // harmless
    }
    EXPECT_EQ(shape_count(), max_shapes);
    // Comparing the last entry byte for byte shows that neither the three calls nor the write to
    // tone reached a listed shape.
    EXPECT_EQ(std::memcmp(&before, &shape_list()[max_shapes - 1], sizeof before), 0);
}

TEST_F(ModelTest, APolygonKeepsAtMostTwelveVertices) {
    float v[26];
    // Thirteen points at steps of 0.48 radians reach 12 * 0.48 = 5.76, short of a full turn, so
    // the outline stays convex. Vertex 11, at v[22] and v[23], is the last one kept.
    for (int i = 0; i < 13; ++i) {
        v[2 * i] = 100.0f * std::cos(i * 0.48f);
        v[2 * i + 1] = 100.0f * std::sin(i * 0.48f);
    }
    const Shape* s = shape_add_polygon(1, material_plain, 0.5f, 13, v);
    EXPECT_EQ(s->vertex_count, 12);
    EXPECT_EQ(s->vx[11], v[22]);
    EXPECT_EQ(s->vy[11], v[23]);
    EXPECT_EQ(shape_count(), 1);
}

TEST_F(ModelTest, EqualConsecutiveVerticesGiveAFiniteNormal) {
    // Edge 0 runs from a point to itself, and dividing by its length of zero would give NaN.
    const float v[] = {0, 0, 0, 0, 10, 0, 10, 10};
    const Shape* s = shape_add_polygon(1, material_plain, 0.5f, 4, v);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(std::isfinite(s->nx[i]) && std::isfinite(s->ny[i]) && std::isfinite(s->nd[i])) << i;
    }
    // The degenerate edge contributes nothing; the others still bound the triangle.
    EXPECT_EQ(s->nx[0], 0.0f);
    EXPECT_EQ(s->ny[0], 0.0f);
    // With a zero normal, edge 0 adds -nd[0] to the maximum, so a negative result here also needs
    // nd[0] above zero. The point (3, 7) lies about 2.8 beyond the diagonal.
    EXPECT_LT(signed_distance(s, 7.0f, 3.0f), 0.0f);
    EXPECT_GT(signed_distance(s, 3.0f, 7.0f), 0.0f);
}

TEST_F(ModelTest, NormalsPointOutwardWhicheverWayTheVerticesRun) {
    const float clockwise[] = {0, 0, 10, 0, 10, 10, 0, 10};
    const float counter[] = {0, 10, 10, 10, 10, 0, 0, 0};
    const std::set<std::tuple<float, float, float>> outward = {
        {0.0f, -1.0f, 0.0f}, {1.0f, 0.0f, 10.0f}, {0.0f, 1.0f, 10.0f}, {-1.0f, 0.0f, 0.0f}};
    for (const float* v : {clockwise, counter}) {
        const Shape* s = shape_add_polygon(1, material_plain, 0.5f, 4, v);
        std::set<std::tuple<float, float, float>> got;
        // A set ignores the order in which the edges come, which differs between the two windings.
        for (int i = 0; i < 4; ++i) got.insert({s->nx[i] + 0.0f, s->ny[i] + 0.0f, s->nd[i] + 0.0f});
        EXPECT_EQ(got, outward);
        EXPECT_FLOAT_EQ(signed_distance(s, 5.0f, 5.0f), -5.0f);
        EXPECT_FLOAT_EQ(signed_distance(s, 15.0f, 5.0f), 5.0f);
        EXPECT_FLOAT_EQ(signed_distance(s, 5.0f, -2.0f), 2.0f);
    }
}

TEST_F(ModelTest, BoundsIncludeTheSoftEdgePlusTwo) {
    const Shape* e = shape_add_ellipse(1, material_plain, 0.5f, 100.0f, 200.0f, 30.0f, 80.0f, 20.0f);
    // Both axes use the larger radius: 80 + 3 + 2 = 85, so x runs from 100 - 85 to 100 + 85. The
    // smaller radius is kept in r_min.
    EXPECT_EQ(e->x_min, 15.0f);
    EXPECT_EQ(e->x_max, 185.0f);
    EXPECT_EQ(e->y_min, 115.0f);
    EXPECT_EQ(e->y_max, 285.0f);
    EXPECT_EQ(e->r_min, 30.0f);

    const float v[] = {10, 20, 50, 25, 30, 60};
    Shape* p = shape_add_polygon(1, material_plain, 0.5f, 3, v);
    EXPECT_EQ(p->x_min, 5.0f);
    EXPECT_EQ(p->x_max, 55.0f);
    EXPECT_EQ(p->y_min, 15.0f);
    EXPECT_EQ(p->y_max, 65.0f);
    // Changing the edge does not move the bounds until shape_update_bounds runs; then the margin
    // is 10 + 2 = 12, and 10 - 12 gives -2.
    p->edge = 10.0f;
    shape_update_bounds(p);
    EXPECT_EQ(p->x_min, -2.0f);
    EXPECT_EQ(p->y_max, 72.0f);
}
