// Drawing primitives. Lines are clipped by Cohen-Sutherland with 32-bit integer arithmetic
// (division truncating toward zero) and stepped by Bresenham; rows and spans are block fills.
#include "gfx/draw.hpp"

#include <cstring>
#include <new>

#include "platform/display.hpp"

namespace {

// Draws pixels, lines, rectangles and discs into the back buffer, one byte per pixel at y *
// screen_width + x. Coordinates are checked before memory is touched: lines are cut to the frame
// first, filled shapes pass through fill_span, and a single pixel is tested by itself. The only
// state kept here is the table of scratch buffers.
constexpr int max_x = screen_width - 1;
constexpr int max_y = screen_height - 1;

// Outcode bits: left 1, right 2, below 4, above 8.
int outcode(int x, int y) {
    // Zero means inside the frame. A corner region sets two bits: (-5, 210) gives 1 | 4 = 5.
    int code = 0;
    if (x < 0) code |= 1;
    if (x > max_x) code |= 2;
    if (y > max_y) code |= 4;
    if (y < 0) code |= 8;
    return code;
}

bool clip_line(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) {
    int code0 = outcode(x0, y0);
    int code1 = outcode(x1, y1);
    for (;;) {
        if ((code0 | code1) == 0) return true;
        // A shared bit puts both ends beyond the same edge, so nothing of the line can be visible.
        if (code0 & code1) return false;
        const bool first = code0 != 0;
        const int code = first ? code0 : code1;
        const int32_t dx = x1 - x0;
        const int32_t dy = y1 - y0;
        int32_t x;
        int32_t y;
        // The divisor cannot be zero: the other end lacks this bit, or the test above would have
        // rejected the line, so the two ends differ in y (in x for the side edges). For
        // (0,0)-(100,398) the far end moves to x = 199 * 100 / 398 = 50, y = 199.
        if (code & 4) {
            x = x0 + (max_y - y0) * dx / dy;
            y = max_y;
        } else if (code & 8) {
            x = x0 + (0 - y0) * dx / dy;
            y = 0;
        } else if (code & 2) {
            y = y0 + (max_x - x0) * dy / dx;
            x = max_x;
        } else {
            y = y0 + (0 - x0) * dy / dx;
            x = 0;
        }
        if (first) {
            x0 = x;
            y0 = y;
            // The moved end may still lie beyond a second edge, so its code is computed again.
            code0 = outcode(x0, y0);
        } else {
            x1 = x;
            y1 = y;
            code1 = outcode(x1, y1);
        }
    }
}

void fill_span(int row, int left, int right, uint8_t colour) {
    if (row < 0 || row > max_y) return;
    if (left < 0) left = 0;
    if (right > max_x) right = max_x;
    // An empty span must leave here, as a negative length would turn into a huge size_t.
    if (right < left) return;
    std::memset(back_buffer() + row * screen_width + left, colour, static_cast<size_t>(right - left + 1));
}

// The scratch buffers, each allocated on its first request and kept for the program.
struct DrawState {
    uint8_t* scratch[scratch_buffer_count] = {};
};
DrawState draw_state;

}  // namespace

void clear_back_buffer(int colour) { std::memset(back_buffer(), static_cast<uint8_t>(colour), screen_bytes); }

void put_pixel(int x, int y, int colour) {
    if (x < 0 || x > max_x || y < 0 || y > max_y) return;
    back_buffer()[y * screen_width + x] = static_cast<uint8_t>(colour);
}

void draw_line(int x0, int y0, int x1, int y1, int colour) {
    int32_t ax = x0, ay = y0, bx = x1, by = y1;
    if (!clip_line(ax, ay, bx, by)) return;
    const uint8_t c = static_cast<uint8_t>(colour);
    const int32_t dx = ax < bx ? bx - ax : ax - bx;
    const int32_t dy = ay < by ? by - ay : ay - by;
    const int32_t sx = ax < bx ? 1 : -1;
    const int32_t sy = ay < by ? 1 : -1;
    // Both tests below use the same e2, so one pass can step in x, in y or in both. From (0,0) to
    // (4,2), err starts at 2 and the pixels are (0,0), (1,0), (2,1), (3,1), (4,2).
    int32_t err = dx - dy;
    for (;;) {
        back_buffer()[ay * screen_width + ax] = c;
        if (ax == bx && ay == by) break;
        const int32_t e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            ax += sx;
        }
        if (e2 < dx) {
            err += dx;
            ay += sy;
        }
    }
}

void draw_rect(int x0, int y0, int x1, int y1, int colour) {
    draw_line(x0, y0, x1, y0, colour);
    draw_line(x1, y0, x1, y1, colour);
    draw_line(x1, y1, x0, y1, colour);
    draw_line(x0, y1, x0, y0, colour);
}

void fill_rect(int x0, int y0, int x1, int y1, int colour) {
    if (x1 < x0) {
        const int t = x0;
        x0 = x1;
        x1 = t;
    }
    if (y1 < y0) {
        const int t = y0;
        y0 = y1;
        y1 = t;
    }
    // Both corners are inclusive and now in order, so clipping leaves just the visible rows to
    // loop over.
    if (x0 < 0) x0 = 0;
    if (x1 > max_x) x1 = max_x;
    if (y0 < 0) y0 = 0;
    if (y1 > max_y) y1 = max_y;
    if (x1 < x0 || y1 < y0) return;
    for (int y = y0; y <= y1; ++y) fill_span(y, x0, x1, static_cast<uint8_t>(colour));
}

void fill_circle(int cx, int cy, int radius, int colour) {
    if (radius < 0) return;
    const uint8_t c = static_cast<uint8_t>(colour);
    int x = 0;
    int y = radius;
    // d decides whether y shrinks as x grows; the four spans mirror one eighth of the circle.
    // Radius 0 fills one pixel, radius 1 a plus of five.
    int d = 3 - 2 * radius;
    while (x <= y) {
        fill_span(cy - y, cx - x, cx + x, c);
        fill_span(cy + y, cx - x, cx + x, c);
        fill_span(cy - x, cx - y, cx + y, c);
        fill_span(cy + x, cx - y, cx + y, c);
        if (d < 0) {
            d = d + 4 * x + 6;
        } else {
            d = d + 4 * (x - y) + 10;
            y = y - 1;
        }
        x = x + 1;
    }
}

uint8_t* scratch_buffer(int index) {
    if (index < 0 || index >= scratch_buffer_count) return nullptr;
    // A reference to the slot, so a new buffer is remembered; after a failed allocation it stays
    // null and the next request tries again.
    uint8_t*& buffer = draw_state.scratch[index];
    if (!buffer) buffer = new (std::nothrow) uint8_t[screen_bytes]();
    return buffer;
}
