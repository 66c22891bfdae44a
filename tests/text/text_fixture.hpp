// The three glyph sets and the scenes' font contexts, built once, and a cleared back buffer
// for every drawing test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "gfx/glyphs.hpp"
#include "platform/display.hpp"
#include "text/font_context.hpp"

struct SceneFonts {
    FontContext small;   // 8x8, line gap 3
    FontContext medium;  // 8x16
    FontContext large;   // 16x16, spacing 2
};

inline const SceneFonts& scene_fonts() {
    static const SceneFonts fonts = [] {
        if (!font_8x8().glyphs) build_font_8x8();
        if (!font_8x16().glyphs) build_font_8x16();
        if (!font_16x16().glyphs) build_font_16x16();
        SceneFonts f;
        font_context_init(f.medium, font_8x16(), 1);
        font_context_init(f.small, font_8x8(), 1);
        font_context_init(f.large, font_16x16(), 1);
        f.large.spacing = 2;
        f.medium.spacing = 1;
        f.small.line_gap = 3;
        return f;
    }();
    return fonts;
}

constexpr uint8_t background = 7;  // what the frame holds where nothing was drawn

class DrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(back_buffer_alloc(), 1);
        std::memset(back_buffer(), background, screen_bytes);
    }
    static uint8_t at(int x, int y) { return back_buffer()[y * screen_width + x]; }
    static int drawn_pixels() {
        int n = 0;
        for (int i = 0; i < screen_bytes; ++i) n += back_buffer()[i] != background;
        return n;
    }
};
