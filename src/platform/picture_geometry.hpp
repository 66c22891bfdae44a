// Where the 320x200 picture goes in a window: the largest 4:3 rectangle of the output,
// centred, and the whole-number upscale that precedes the final smooth fit.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/device.hpp"

// The largest window (and renderer output) the picture is drawn in: 24 times the 4:3
// picture, 7680x5760, which covers an 8K screen. Another program can resize a window at
// will; one forced larger is asked back within these bounds and not drawn meanwhile, so
// the renderer never allocates gigabytes or meets X11's 32767-pixel limit.
constexpr int max_window_width = 7680;
constexpr int max_window_height = 5760;

inline bool window_size_allowed(int w, int h) {
    return w > 0 && h > 0 && w <= max_window_width && h <= max_window_height;
}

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
