// Helpers for the scene tests: a fake display with a back buffer, the frozen recording
// clock stepped one tick per main-loop pass, and a record of what each pass showed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "driver/sequencer.hpp"
#include "gfx/palette.hpp"
#include "platform/display.hpp"
#include "platform/frame_clock.hpp"
#include "scenes/framework.hpp"
#include "support/fake_device.hpp"

// The fake device, the back buffer and the recording clock for the length of a test. The
// seed is fixed so that seeds do not depend on the day the tests run.
struct SceneFixture : ::testing::Test {
    FakeDeviceScope scope;

    void SetUp() override {
        ASSERT_EQ(back_buffer_alloc(), 1);
        set_seed_input(true, 1234567);
        set_recording_clock(1);
    }
    void TearDown() override {
        set_post_present_hook(nullptr);
        sequence_configure({});
        set_recording_clock(0);
        back_buffer_free();
    }

    static uint32_t now() { return ticks_now(); }
    static uint32_t scene_elapsed() { return ticks_between(scene_start_tick(), ticks_now()); }
    static void advance(uint32_t ticks) {
        for (uint32_t i = 0; i < ticks; ++i) advance_recording_tick();
    }
};

// A colour as it is shown, 0..255 per channel (the 6-bit DAC level scaled up).
struct ShownColour {
    double red = 0, green = 0, blue = 0;
    double luminance() const { return 0.299 * red + 0.587 * green + 0.114 * blue; }
};

// The colour of palette index i in the palette made current last (the frame being shown,
// when asked from the post-present hook).
inline ShownColour shown_colour(int i) {
    const Palette& p = current_palette();
    const auto level = [&](int c) { return p[(i & 255) * 3 + c] * 255.0 / 63.0; };
    return {level(0), level(1), level(2)};
}

// The mean shown colour of the back buffer's pixels in the rectangle x0..x1, y0..y1
// (inclusive) for which keep(index) holds; the count of those pixels in `count`.
template <typename Keep>
ShownColour mean_shown_colour(int x0, int y0, int x1, int y1, Keep keep, int* count = nullptr) {
    ShownColour sum;
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const int i = back_buffer()[y * screen_width + x];
            if (!keep(i)) continue;
            const ShownColour c = shown_colour(i);
            sum.red += c.red;
            sum.green += c.green;
            sum.blue += c.blue;
            ++n;
        }
    if (count) *count = n;
    if (n > 0) sum = {sum.red / n, sum.green / n, sum.blue / n};
    return sum;
}

// The shown luminance of the back buffer's pixels in the rectangle x0..x1, y0..y1
// (inclusive): its mean and its standard deviation, the film's grain where nothing else is.
struct ShownSpread {
    double mean = 0, spread = 0;
};
inline ShownSpread shown_spread(int x0, int y0, int x1, int y1) {
    double sum = 0, squares = 0;
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const double l = shown_colour(back_buffer()[y * screen_width + x]).luminance();
            sum += l;
            squares += l * l;
            ++n;
        }
    const double mean = sum / n;
    return {mean, std::sqrt(std::max(squares / n - mean * mean, 0.0))};
}
