// Face stamps: eyes, brows, nose and mouth added to the rendered faces.
//
// The renderer gives every face a smooth featureless shading in the face ramp (128..159).
// Features are drawn afterwards by darkening face pixels through a stamp, a small darkness
// image generated from an analytic feature field for one head in one view, with a given
// eye closure, gaze, mouth bend and individual variation. The last 16 stamps are cached so
// that blinking and glancing reuse a handful of them frame after frame.
#pragma once

#include <cstdint>

#include "imagery/renderer.hpp"

constexpr int face_stamp_cache_size = 16;

struct FaceStamp {
    // figure, closure, gaze, bend, dx, dy, variation, then the view's x0 * 16, y0 * 16 and
    // sx * 4096, each truncated toward zero.
    int key[10];
    int left, top;  // screen position of the stamp's top-left pixel
    int width, height;
    int last_use;     // use counter when last created or found
    uint8_t* pixels;  // darkness 0..255 per pixel; null marks a free entry
};

// Closure 0 (open) .. 256 (closed), gaze -256..256 moves the pupils sideways, bend bends the
// mouth, all in 256ths. Variation 0 is the standard face; other values give a repeatable
// individual face. Closure and gaze are quantised to a few values here before the cache
// is asked, so that blinking and glancing reuse stamps.
void draw_face_stamp(const View* view, int figure, int strength, int closure, int gaze, int bend, int dx, int dy,
                     int variation);
// The cached or newly made stamp for exactly these parameters; null when the head is too
// small, off screen, or memory is short.
FaceStamp* face_stamp_get(const View* view, int figure, int closure, int gaze, int bend, int dx, int dy, int variation);
// The feature field at a point of the head's normalised frame (nx across the half-width,
// ny down the half-height, centre 0); closure, gaze and bend as fractions of 256.
float face_feature_darkness(float nx, float ny, float closure, float gaze, float bend, const float jitter[5]);

// The quantisation draw_face_stamp applies: closure to the nearest of 0, 64 .. 256, gaze
// to the nearest of -256 + 48 k.
int face_quantise_closure(int closure);
int face_quantise_gaze(int gaze);
