// Where the 320x200 picture goes in a window: the largest 4:3 rectangle of the output,
// centred, and the whole-number upscale that precedes the final smooth fit.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/device.hpp"

struct PictureRect {
    int x, y, w, h;
};

// A VGA monitor showed 320x200 on a 4:3 screen, so its pixels were taller than wide.
inline PictureRect picture_rect(int out_w, int out_h) {
    PictureRect r{0, 0, out_w, out_h};
    if (static_cast<int64_t>(out_w) * 3 > static_cast<int64_t>(out_h) * 4)
        r.w = static_cast<int>(static_cast<int64_t>(out_h) * 4 / 3);
    else
        r.h = static_cast<int>(static_cast<int64_t>(out_w) * 3 / 4);
    r.x = (out_w - r.w) / 2;
    r.y = (out_h - r.h) / 2;
    return r;
}

// The smallest whole factor whose nearest-neighbour upscale covers the rectangle, so the
// last, linear step only shrinks a little: edges stay crisp and rows are never doubled
// unevenly. Capped, since a larger intermediate picture would gain nothing visible.
inline int picture_integer_scale(const PictureRect& r, int max_scale = 8) {
    const int fx = (r.w + screen_width - 1) / screen_width;
    const int fy = (r.h + screen_height - 1) / screen_height;
    return std::clamp(std::max(fx, fy), 1, max_scale);
}
