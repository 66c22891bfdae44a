// Easing curves for animated transitions, and the progress of a timed interval, both as
// 16.16 fractions (0x10000 = 1.0).
#pragma once

#include <cstdint>

// Curve numbers understood by ease(); any other number is linear.
enum EaseCurve : int {
    ease_linear = 0,
    ease_in_quad = 1,
    ease_out_quad = 2,
    ease_in_out_cubic = 3,
    ease_in_cubic = 4,
    ease_out_cubic = 5,
    ease_in_out_sine = 6,
    ease_out_back = 7,
    ease_out_bounce = 8,
    ease_out_elastic = 9,
};

// The eased value of t; t <= 0 gives 0 and t >= 0x10000 gives 0x10000 for every curve.
int32_t ease(int curve, int32_t t);
// (now - start) / duration in 16.16, clamped to 0..0x10000; duration 0 counts as elapsed.
int32_t fx_progress(uint32_t now, uint32_t start, uint32_t duration);
