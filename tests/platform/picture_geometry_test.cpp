// Where the picture goes in a window of any size.
#include <gtest/gtest.h>

#include "platform/picture_geometry.hpp"

namespace {

TEST(PictureGeometry, LargestCentred4by3AreaAndItsIntegerScale) {
    struct Case {
        int out_w, out_h;
        PictureRect rect;
        int scale;
    };
    const Case cases[] = {
        {960, 720, {0, 0, 960, 720}, 4},                                       // the default window: exact 4:3
        {1920, 1080, {240, 0, 1440, 1080}, 6},                                 // wide screen: bars left and right
        {800, 1000, {0, 200, 800, 600}, 3},                                    // tall window: bars above and below
        {320, 240, {0, 0, 320, 240}, 2},       {100, 75, {0, 0, 100, 75}, 1},  // smaller than the frame: never below 1
        {3840, 2160, {480, 0, 2880, 2160}, 8},                                 // 4K HiDPI output, capped
    };
    for (const Case& c : cases) {
        const PictureRect r = picture_rect(c.out_w, c.out_h);
        SCOPED_TRACE(std::to_string(c.out_w) + "x" + std::to_string(c.out_h));
        EXPECT_EQ(r.x, c.rect.x);
        EXPECT_EQ(r.y, c.rect.y);
        EXPECT_EQ(r.w, c.rect.w);
        EXPECT_EQ(r.h, c.rect.h);
        EXPECT_EQ(picture_integer_scale(r), c.scale);
        EXPECT_GE(screen_width * picture_integer_scale(r), std::min(r.w, screen_width * 8))
            << "the upscale covers the area";
    }
}

}  // namespace
