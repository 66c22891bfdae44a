// The group photograph as a list of soft shapes.
//
// The photograph is never stored as a picture: it is an ordered list of ellipses and
// convex polygons in photograph units (the card is 2048 x 1312, x to the right, y down),
// each tagged with the figure it belongs to and a shading material. The renderer paints
// the list in order, later shapes over earlier ones; the face stamps place features from
// the head table. The list is built once and kept for the program's life.
#pragma once

#include <cstdint>

constexpr int max_shapes = 120;
constexpr int max_polygon_vertices = 12;

// How a shape is shaded (the renderer's material_shade): its numbers are those of the
// model's own table.
enum PhotoMaterial : uint8_t {
    material_plain = 0,     // its tone, falling off near the edge
    material_skin = 1,      // fine grain, lit from the left
    material_face = 2,      // the faces' one shading, lit from the upper left
    material_hair = 3,      // strands along a slanted wave (extra[0] = 1: light hair)
    material_stripes = 4,   // vertical stripes (extra[0] period, extra[1] strength)
    material_ribbed = 5,    // ribbed cloth with a light band below extra[0]
    material_weave = 7,     // a fine weave
    material_diagonal = 9,  // diagonal bands
};

struct Shape {
    uint8_t kind;            // 0 ellipse, 1 polygon
    PhotoMaterial material;  // how the renderer shades it
    uint8_t group;           // figure number 1..8
    uint8_t is_head;         // 1 for the face ellipse of a figure
    float tone;              // base shade 0 dark .. 1 light
    float edge;              // soft edge width, photograph units
    float shade_depth;       // how much darker the shape gets at its edge (0..1)
    float shade_width;       // how far inside the darkening fades out
    float cx, cy;            // ellipse centre
    float rx, ry;            // ellipse radii
    float cos_angle, sin_angle;
    float r_min;  // min(rx, ry)
    int vertex_count;
    float vx[max_polygon_vertices], vy[max_polygon_vertices];
    // Per edge i (vertex i to i+1, the last closing to vertex 0): outward unit normal and
    // offset, so that nx*x + ny*y - nd is the signed distance to the edge's line.
    float nx[max_polygon_vertices], ny[max_polygon_vertices], nd[max_polygon_vertices];
    float extra[3];                    // material parameters
    float x_min, y_min, x_max, y_max;  // bounds including the soft edge plus 2 units
};

// The people of the photograph, figures 1..8: every scene that shows, names or burns them counts this many.
constexpr int photo_figure_count = 8;

// Per figure 1..8: head centre x, centre y, half-width, half-height. Entry 0 is unused.
extern const float figure_heads[photo_figure_count + 1][4];

// Appending to a full list returns a spare record that is not in the list: writes to it
// are harmless and it is never drawn.
Shape* shape_add_ellipse(int group, PhotoMaterial material, float tone, float cx, float cy, float rx, float ry,
                         float angle_degrees);
// vertices: count (x, y) pairs; at most 12 are kept.
Shape* shape_add_polygon(int group, PhotoMaterial material, float tone, int count, const float* vertices);
Shape* shape_add_head(int figure);
void shape_update_bounds(Shape* shape);

// Empties the list and builds the 78 shapes of the photograph.
void build_photo_model();

// The list as built, in painting order.
int shape_count();
const Shape* shape_list();
// Empties the list without building anything (tests build their own small scenes).
void shape_list_clear();
