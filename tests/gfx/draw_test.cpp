// Drawing primitives: clipping at every edge, both corner orders, discs cut by the frame,
// and the scratch buffers.
#include <gtest/gtest.h>

#include <vector>

#include "gfx/draw.hpp"
#include "platform/display.hpp"

namespace {

// Draws into a freshly allocated, zeroed back buffer for each test and judges a primitive by
// counting the pixels of its colour and reading single ones back. A count catches stray pixels as
// well as missing ones, so tests clear the buffer between shapes that share a colour. The
// coordinate reader does no bounds check and needs a point inside the frame. The scratch buffer
// test runs without this fixture.
struct DrawFixture : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(back_buffer_alloc(), 1);
        clear_back_buffer(0);
    }
    void TearDown() override { back_buffer_free(); }
    static int at(int x, int y) { return back_buffer()[y * screen_width + x]; }
    static int count(int colour) {
        int n = 0;
        for (int i = 0; i < screen_bytes; ++i) n += back_buffer()[i] == colour;
        return n;
    }
};

TEST_F(DrawFixture, PutPixelWritesOnlyInsideTheFrame) {
    struct Case {
        int x, y;
        bool written;
    };
    // An unchecked write at x = screen_width would land on the first pixel of the next row, and x
    // = -1 on the last pixel of the row above, so the count would show 1 instead of 0.
    const Case cases[] = {{screen_width, 0, false},
                          {-1, 5, false},
                          {0, screen_height, false},
                          {5, -1, false},
                          {screen_width - 1, screen_height - 1, true},
                          {0, 0, true}};
    for (const Case& c : cases) {
        clear_back_buffer(0);
        put_pixel(c.x, c.y, 9);
        EXPECT_EQ(count(9), c.written ? 1 : 0) << c.x << "," << c.y;
    }
    put_pixel(screen_width - 1, screen_height - 1, 0x1FF);  // only the low 8 bits count
    EXPECT_EQ(back_buffer()[screen_bytes - 1], 0xFF);
}

TEST_F(DrawFixture, LinesAreClippedToTheFrame) {
    draw_line(-10, 100, 330, 100, 5);
    EXPECT_EQ(count(5), screen_width);
    EXPECT_EQ(at(0, 100), 5);
    EXPECT_EQ(at(screen_width - 1, 100), 5);

    clear_back_buffer(0);
    draw_line(-50, -10, 400, -3, 5);  // wholly above
    EXPECT_EQ(count(5), 0);

    clear_back_buffer(0);
    draw_line(5, 5, 5, 5, 5);
    EXPECT_EQ(count(5), 1);
    EXPECT_EQ(at(5, 5), 5);
}

TEST_F(DrawFixture, ClippedDiagonalsStayOnTheirLine) {
    // A diagonal through the corner region leaves the frame on two sides; every drawn pixel
    // lies on y = x - 50 within a pixel, and both clipped ends touch the frame's edges.
    draw_line(-100, -150, 400, 350, 3);
    // The line enters at (50, 0) and leaves through the bottom at (249, 199), which is 200 rows
    // with one pixel each.
    int drawn = 0;
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x)
            if (at(x, y) == 3) {
                ++drawn;
                EXPECT_LE(std::abs(y - (x - 50)), 1) << x << "," << y;
            }
    EXPECT_EQ(drawn, screen_height);  // one pixel on every row
    EXPECT_EQ(at(50, 0), 3);
    EXPECT_EQ(at(249, 199), 3);
}

TEST_F(DrawFixture, RectOutlineClosesItsFourSides) {
    draw_rect(10, 20, 13, 22, 4);
    // Both corners belong to the outline: 4 by 3 pixels is 12, less the 2 inside, leaves 10.
    EXPECT_EQ(count(4), 10);
    EXPECT_EQ(at(11, 21), 0);
}

TEST_F(DrawFixture, FillRectIsTheSameInEitherCornerOrderAndClips) {
    fill_rect(10, 20, 30, 40, 1);
    const std::vector<uint8_t> first(back_buffer(), back_buffer() + screen_bytes);
    clear_back_buffer(0);
    fill_rect(30, 40, 10, 20, 1);
    EXPECT_EQ(std::vector<uint8_t>(back_buffer(), back_buffer() + screen_bytes), first);
    // Corners are inclusive, so 10..30 is 21 columns and 20..40 is 21 rows.
    EXPECT_EQ(count(1), 21 * 21);

    clear_back_buffer(0);
    fill_rect(-5, -5, 400, 300, 2);
    EXPECT_EQ(count(2), screen_bytes);

    clear_back_buffer(0);
    // These two miss the frame by a single column, at x = screen_width and x = -1.
    fill_rect(screen_width, 0, 400, 50, 2);
    fill_rect(-20, -20, -1, 50, 2);
    EXPECT_EQ(count(2), 0);
}

TEST_F(DrawFixture, DiscsAreCutByTheFrame) {
    fill_circle(0, 0, 10, 6);
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x)
            if (at(x, y) == 6) {
                EXPECT_LE(x * x + y * y, 11 * 11) << x << "," << y;
            }
    EXPECT_EQ(at(0, 0), 6);
    EXPECT_EQ(at(10, 0), 6);
    EXPECT_EQ(at(0, 10), 6);
    const int quarter = count(6);

    clear_back_buffer(0);
    fill_circle(100, 100, 10, 6);
    // The quarter includes both axes, so four of them exceed a full disc; hence the factor of 3.
    EXPECT_GT(count(6), 3 * quarter) << "the full disc is about four quarters";

    clear_back_buffer(0);
    fill_circle(50, 50, 0, 6);
    EXPECT_EQ(count(6), 1);
    // No clear is needed here, because colour 7 has not been drawn yet.
    fill_circle(50, 50, -1, 7);
    EXPECT_EQ(count(7), 0);
}

TEST(ScratchBuffers, SixSlotsZeroFilledAndKept) {
    EXPECT_EQ(scratch_buffer(scratch_buffer_count), nullptr);
    EXPECT_EQ(scratch_buffer(-1), nullptr);
    uint8_t* two = scratch_buffer(2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two[0], 0);
    // Reading the last byte shows that a slot holds a whole frame.
    EXPECT_EQ(two[screen_bytes - 1], 0);
    two[5] = 42;
    EXPECT_EQ(scratch_buffer(2), two);
    EXPECT_EQ(scratch_buffer(2)[5], 42) << "contents survive between requests";
    EXPECT_NE(scratch_buffer(3), two);
}

}  // namespace
