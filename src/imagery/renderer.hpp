// The photograph renderer: turns the shape list into 8-bit images in any framing.
//
// For every pixel a shade level 0..1 is computed from the backdrop (the photograph's own
// background, or the card with its white border lying on a table) and the soft shapes of
// the selected figures, then dithered into the photograph ramp (0..127) or, where a face
// shows, the face ramp (128..159), so that later effects can find faces by their colour.
// Rendering is progressive: a job renders a few rows per call so that a full image is
// spread over many frames. Shading arithmetic is single-precision floating point.
#pragma once

#include <cstdint>

#include "imagery/photo_model.hpp"

// Photograph coordinates of the top-left corner of pixel (0, 0), and photograph units per
// pixel across and down. Pixel (i, j) samples (x0 + (i + 0.5) sx, y0 + (j + 0.5) sy).
struct View {
    float x0, y0, sx, sy;
};

// mode bit 0: the photograph is a card on a table (border, rounded corners, shadow).
// mode bit 1: backdrop only, no figures and no face ramp.
constexpr int render_mode_card = 1;
constexpr int render_mode_backdrop_only = 2;
// group_mask bit g draws figure g; this selects all eight.
constexpr int render_all_figures = 0x1FE;
constexpr int render_max_width = 640;

struct RenderJob {
    View view;
    int mode;
    int group_mask;
    uint8_t* target;    // width x height palette indices
    uint8_t* id_image;  // width x height identity bytes, or null
    int width;          // at most render_max_width
    int height;
    int rows_done;
};

// Identity byte: low bits the figure 1..8 of the last shape covering more than half the
// pixel (0 for none), bit 7 when that shape is a head and the pixel is in the face ramp.
constexpr uint8_t identity_face_bit = 0x80;

void view_whole_photo(View* v);  // the picture area filling the screen
void view_group(View* v);        // the whole card with a little table around it
void view_close_up(View* v);     // the card smaller, centred on row 94
// One head `pixels` tall, its centre moved by (dx, dy) photograph units, centred on screen.
void view_portrait(View* v, int figure, float pixels, float dx, float dy);

void view_to_pixel(const View* v, float x, float y, int* px, int* py);
// The figure's head centre and half-sizes in pixels, each truncated toward zero.
void view_figure_rect(const View* v, int figure, int* cx, int* cy, int* hw, int* hh);
// The card's rectangle on screen in view_group.
void group_view_photo_rect(int* left, int* top, int* right, int* bottom);

void render_job_init(RenderJob* job, const View* v, int mode, int group_mask, uint8_t* target, uint8_t* id_image,
                     int width, int height);
// Renders up to n further rows; true once every row is done.
bool render_job_step(RenderJob* job, int n);

// Smooth value noise on the integer lattice, 0..1.
float lattice_noise(float x, float y, int seed);
float smoothstep(float e0, float e1, float x);

// The shading stages of one pixel, exposed for tests and tools.
float backdrop_shade(float x, float y, int mode, bool* in_picture);
float material_shade(const Shape* shape, float x, float y, float depth, float u, float v);
float picture_vignette(float shade, float x, float y);
