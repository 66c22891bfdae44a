// Photograph renderer: views, render jobs and the per-pixel shading.
#include "imagery/renderer.hpp"

#include <cmath>

#include "gfx/grading.hpp"
#include "imagery/photo_filter.hpp"
#include "platform/device.hpp"
#include "util/float_math.hpp"
#include "util/random.hpp"

namespace {

// Per-row work arrays shared by all jobs; a row is always rendered within one call, and
// every array is filled at the row's start, so they never need a reset.
struct RowWork {
    float shade[render_max_width];
    bool in_picture[render_max_width];
    uint8_t identity[render_max_width];
    float head[render_max_width];
};
RowWork row;

constexpr float card_width = 2048.0f;
constexpr float card_height = 1312.0f;
constexpr float two_pi = 6.28318531f;

// Floor or ceiling of a pixel position, limited to lo..hi; NaN (a degenerate view) gives lo.
int clamp_column(float v, int lo, int hi) {
    if (!(v > static_cast<float>(lo))) return lo;
    if (v > static_cast<float>(hi)) return hi;
    return static_cast<int>(v);
}

// Float to int for pixel positions; a degenerate view (no scale) must not overflow.
int to_pixel(float v) {
    if (!(v > -1e9f)) return v != v ? 0 : -1000000000;
    if (v > 1e9f) return 1000000000;
    return static_cast<int>(v);
}

float clamp01(float t) {
    if (!(t > 0.0f)) return 0.0f;
    return t > 1.0f ? 1.0f : t;
}

float min4(float a, float b, float c, float d) {
    const float ab = a < b ? a : b;
    const float cd = c < d ? c : d;
    return ab < cd ? ab : cd;
}

// Scale s, with the photograph point (cx, cy) in the screen's middle column, rows_above
// rows down from its top.
void set_view(View* v, float s, float cx, float cy, float rows_above) {
    constexpr float middle_column = screen_width / 2.0f;
    v->sx = s;
    v->sy = s;
    v->x0 = cx - middle_column * s;
    v->y0 = cy - rows_above * s;
}

// The photograph's own background: lit from above the middle, darker towards the left.
float photo_backdrop(float x, float y) {
    const float gx = (x - 1080.0f) / 1100.0f;
    const float gy = (y - 300.0f) / 1100.0f;
    const float light = 0.7f - 0.2f * gx * gx - 0.22f * gy * gy;
    const float left = x < 700.0f ? (700.0f - x) / 700.0f : 0.0f;
    return light - 0.05f * left + (lattice_noise(x / 160.0f, y / 160.0f, 15) - 0.5f) * 0.03f;
}

bool off_card(float x, float y) {
    if (x < 0.0f || x > card_width || y < 0.0f || y > card_height) return true;
    // The card's corners are rounded with a radius of 46 units.
    const float cxd = x < 46.0f ? 46.0f - x : (x > 2002.0f ? x - 2002.0f : 0.0f);
    const float cyd = y < 46.0f ? 46.0f - y : (y > 1266.0f ? y - 1266.0f : 0.0f);
    return cxd * cxd + cyd * cyd > 2116.0f;
}

// A dark table with long horizontal streaks; the card casts a shadow to the lower right.
float table_shade(float x, float y) {
    const float ex = x < 0.0f ? -x : (x > card_width ? x - card_width : 0.0f);
    const float ey = y < 0.0f ? -y : (y > card_height ? y - card_height : 0.0f);
    const float shadow = (x > 20.0f && y > 20.0f) ? (1.0f - smoothstep(0.0f, 60.0f, ex + ey)) * 0.04f : 0.0f;
    return lattice_noise(x / 400.0f, y / 18.0f, 11) * 0.035f + 0.07f +
           math_sinf(lattice_noise(x / 300.0f, y / 300.0f, 12) * 6.0f + y * 0.03f) * 0.02f - shadow;
}

// The card's light border, darker near the card's edge.
float border_shade(float x, float y) {
    const float e = min4(x, card_width - x, y, card_height - y);
    return (lattice_noise(x / 22.0f, y / 22.0f, 13) - 0.5f) * 0.035f + 0.88f -
           (1.0f - smoothstep(0.0f, 70.0f, e)) * 0.13f - lattice_noise(x / 200.0f, y / 200.0f, 14) * 0.05f;
}

// Signed distance to the shape (negative inside) and the shape-local coordinates u, v.
float shape_distance(const Shape& s, float x, float y, float* u, float* v) {
    if (s.kind == 1) {
        float dist = -1e9f;
        for (int e = 0; e < s.vertex_count; ++e) {
            const float d = s.nx[e] * x + s.ny[e] * y - s.nd[e];
            if (d > dist) dist = d;
        }
        *u = 2.0f * (x - (s.x_min + s.x_max) * 0.5f) / (s.x_max - s.x_min + 1.0f);
        *v = 2.0f * (y - (s.y_min + s.y_max) * 0.5f) / (s.y_max - s.y_min + 1.0f);
        return dist;
    }
    const float dx = x - s.cx;
    const float dy = y - s.cy;
    const float eu = (dx * s.cos_angle + dy * s.sin_angle) / s.rx;
    const float ev = (-dx * s.sin_angle + dy * s.cos_angle) / s.ry;
    *u = eu;
    *v = ev;
    return (std::sqrt(eu * eu + ev * ev) - 1.0f) * s.r_min;
}

// Paints one shape over the columns of the row that its bounds reach.
void paint_shape(const Shape& s, const View& view, int width, float y) {
    const int first = clamp_column(std::floor((s.x_min - view.x0) / view.sx), 0, width - 1);
    const int last = clamp_column(std::ceil((s.x_max - view.x0) / view.sx), 0, width - 1);
    const float soft = s.edge + view.sx;
    for (int k = first; k <= last; ++k) {
        // Figures never spill onto the card border or the table.
        if (!row.in_picture[k]) continue;
        const float x = (static_cast<float>(k) + 0.5f) * view.sx + view.x0;
        float u = 0.0f;
        float v = 0.0f;
        const float dist = shape_distance(s, x, y, &u, &v);
        float cov = 0.5f - dist / soft;
        if (!(cov > 0.0f)) continue;
        if (cov > 1.0f) cov = 1.0f;
        const float shade = material_shade(&s, x, y, -dist, u, v);
        row.shade[k] += (shade - row.shade[k]) * cov;
        if (s.is_head) {
            row.head[k] += (1.0f - row.head[k]) * cov;
        } else {
            row.head[k] *= 1.0f - cov;  // a shape in front hides the face
        }
        if (cov > 0.5f) row.identity[k] = static_cast<uint8_t>(s.group | (s.is_head ? identity_face_bit : 0));
    }
}

void render_row(const RenderJob& job, int r) {
    const View& view = job.view;
    const int width = job.width;
    const float y = (static_cast<float>(r) + 0.5f) * view.sy + view.y0;
    for (int i = 0; i < width; ++i) {
        const float x = (static_cast<float>(i) + 0.5f) * view.sx + view.x0;
        bool in_picture = true;
        row.shade[i] = backdrop_shade(x, y, job.mode, &in_picture);
        row.in_picture[i] = in_picture;
        row.identity[i] = 0;
        row.head[i] = 0.0f;
    }

    if (!(job.mode & render_mode_backdrop_only)) {
        const Shape* shapes = shape_list();
        const int n = shape_count();
        for (int s = 0; s < n; ++s) {
            const Shape& shape = shapes[s];
            if (shape.group >= 32 || !((job.group_mask >> shape.group) & 1)) continue;
            if (y < shape.y_min || y > shape.y_max) continue;
            paint_shape(shape, view, width, y);
        }
    }

    uint8_t* out = job.target + static_cast<long>(r) * width;
    uint8_t* id_out = job.id_image ? job.id_image + static_cast<long>(r) * width : nullptr;
    const bool faces = !(job.mode & render_mode_backdrop_only);
    for (int k = 0; k < width; ++k) {
        const float d = (static_cast<float>(bayer8[(r & 7) * 8 + (k & 7)]) - 31.5f) / 64.0f;
        float shade = row.shade[k];
        if (row.in_picture[k]) {
            const float x = (static_cast<float>(k) + 0.5f) * view.sx + view.x0;
            shade = picture_vignette(shade, x, y);
        }
        uint8_t identity = row.identity[k];
        if (faces && row.head[k] > 0.5f) {
            out[k] = static_cast<uint8_t>(index_of_shade(ramp_highlight, shade + d * 0.0177f));
        } else {
            out[k] = static_cast<uint8_t>(index_of_shade(ramp_image, shade + d * 0.0079f));
            identity &= 0x0F;
        }
        if (id_out) id_out[k] = identity;
    }
}

}  // namespace

void view_whole_photo(View* v) { set_view(v, 5.9375f, 1024.0f, 640.0f, 100.0f); }

void view_group(View* v) { set_view(v, 7.062069f, 1024.0f, 656.0f, 100.0f); }

void view_close_up(View* v) { set_view(v, 8.904347f, 1024.0f, 656.0f, 94.0f); }

void view_portrait(View* v, int figure, float pixels, float dx, float dy) {
    const float* head = figure_heads[figure >= 1 && figure <= 8 ? figure : 0];
    // A framing needs a positive size; an unknown figure or a zero height would make a
    // view without scale, so both fall back to something drawable.
    const float half_height = head[3] > 0.0f ? head[3] : 100.0f;
    const float tall = pixels >= 1.0f ? pixels : 1.0f;
    set_view(v, 2.0f * half_height / tall, head[0] + dx, head[1] + dy, 100.0f);
}

void view_to_pixel(const View* v, float x, float y, int* px, int* py) {
    *px = to_pixel(std::floor((x - v->x0) / v->sx + 0.5f));
    *py = to_pixel(std::floor((y - v->y0) / v->sy + 0.5f));
}

void view_figure_rect(const View* v, int figure, int* cx, int* cy, int* hw, int* hh) {
    const float* head = figure_heads[figure >= 1 && figure <= 8 ? figure : 0];
    *cx = to_pixel((head[0] - v->x0) / v->sx);
    *cy = to_pixel((head[1] - v->y0) / v->sy);
    *hw = to_pixel(head[2] / v->sx);
    *hh = to_pixel(head[3] / v->sy);
}

void group_view_photo_rect(int* left, int* top, int* right, int* bottom) {
    View v;
    view_group(&v);
    view_to_pixel(&v, 0.0f, 0.0f, left, top);
    view_to_pixel(&v, card_width, card_height, right, bottom);
}

void render_job_init(RenderJob* job, const View* v, int mode, int group_mask, uint8_t* target, uint8_t* id_image,
                     int width, int height) {
    job->view = *v;
    job->mode = mode;
    job->group_mask = group_mask;
    job->target = target;
    job->id_image = id_image;
    // The row arrays hold render_max_width columns; a wider job is cut to that width.
    job->width = width < 0 ? 0 : (width > render_max_width ? render_max_width : width);
    job->height = height < 0 ? 0 : height;
    job->rows_done = 0;
}

bool render_job_step(RenderJob* job, int n) {
    // Without a target there is nothing to draw into: the job counts as finished.
    if (!job->target) job->rows_done = job->height;
    while (n > 0 && job->rows_done < job->height) {
        render_row(*job, job->rows_done);
        ++job->rows_done;
        --n;
    }
    return job->rows_done >= job->height;
}

float lattice_noise(float x, float y, int seed) {
    const float fx_floor = std::floor(x);
    const float fy_floor = std::floor(y);
    const int32_t ix = static_cast<int32_t>(fx_floor);
    const int32_t iy = static_cast<int32_t>(fy_floor);
    const float fx = x - fx_floor;
    const float fy = y - fy_floor;
    const uint32_t s = static_cast<uint32_t>(seed);
    auto corner = [s](int32_t i, int32_t j) {
        return static_cast<float>(hash3(static_cast<uint32_t>(i), static_cast<uint32_t>(j), s) & 1023u) / 1023.0f;
    };
    const float wx = fx * fx * (3.0f - 2.0f * fx);
    const float wy = fy * fy * (3.0f - 2.0f * fy);
    const float c00 = corner(ix, iy);
    const float c10 = corner(ix + 1, iy);
    const float c01 = corner(ix, iy + 1);
    const float c11 = corner(ix + 1, iy + 1);
    const float a = c00 + (c10 - c00) * wx;
    const float b = c01 + (c11 - c01) * wx;
    return a + (b - a) * wy;
}

float smoothstep(float e0, float e1, float x) {
    // Equal edges make a step instead of a division by zero.
    if (e1 == e0) return x < e0 ? 0.0f : 1.0f;
    const float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

float backdrop_shade(float x, float y, int mode, bool* in_picture) {
    if (mode & render_mode_card) {
        if (off_card(x, y)) {
            *in_picture = false;
            return table_shade(x, y);
        }
        if (x < 118.0f || x > 1930.0f || y < 66.0f || y > 1250.0f) {
            *in_picture = false;
            return border_shade(x, y);
        }
    }
    return photo_backdrop(x, y);
}

float material_shade(const Shape* s, float x, float y, float depth, float u, float v) {
    float shade = s->tone;
    switch (s->material) {
    case material_skin: {
        // Lit skin: fine grain and light from the left.
        const float mid = (s->x_min + s->x_max) * 0.5f;
        shade +=
            (lattice_noise(x / 30.0f, y / 30.0f, 5) - 0.5f) * 0.03f + (mid - x) * 0.05f / (s->x_max - s->x_min + 1.0f);
        break;
    }
    case material_face: {
        // Faces share one shading, lit from the upper left, whatever their tone.
        const float r2 = u * u + v * v;
        const float lu = u + 0.3f;
        const float lv = v + 0.35f;
        return 0.93f - 0.08f * r2 * r2 - 0.05f * u + 0.04f * (1.0f - 2.0f * (lu * lu + lv * lv)) +
               (lattice_noise(x / 25.0f, y / 25.0f, 9) - 0.5f) * 0.015f;
    }
    case material_hair: {
        // Hair: strands along a slanted wave, light hair with more contrast.
        const bool light = s->extra[0] > 0.5f;
        shade += (lattice_noise(x / 16.0f, y / 11.0f, 3) - 0.5f) * (light ? 0.14f : 0.09f) +
                 math_sinf(0.22f * x + 0.05f * y + 9.0f * lattice_noise(x / 50.0f, y / 50.0f, 4)) * 0.06f +
                 smoothstep(0.0f, 1.0f, -v - 0.5f * u) * (light ? 0.1f : 0.05f);
        break;
    }
    case material_stripes: {
        // Vertical stripes; a missing period leaves the cloth plain.
        float w = 0.0f;
        if (s->extra[0] > 0.0f) {
            w = math_sinf(two_pi * x / s->extra[0]);
            if (w < 0.0f) w = 0.0f;
        }
        const float w2 = w * w;
        shade += s->extra[1] * w2 * w2;
        break;
    }
    case material_ribbed: {
        // Ribbed cloth with a light band (a ribbon) 40..52 units below extra[0].
        shade += math_sinf(0.6f * x) * 0.02f;
        const float below = y - s->extra[0];
        if (below > 40.0f && below < 52.0f) shade += 0.12f;
        break;
    }
    case material_weave:
        shade += math_sinf(0.55f * x) * 0.025f + (lattice_noise(x / 8.0f, y / 8.0f, 6) - 0.5f) * 0.02f;
        break;
    case material_diagonal: shade += math_sinf(0.22f * (x + y)) * 0.12f; break;
    default: break;
    }
    return shade * (1.0f - (1.0f - smoothstep(0.0f, s->shade_width, depth)) * s->shade_depth);
}

float picture_vignette(float shade, float x, float y) {
    const float dx = (x - 1024.0f) / 980.0f;
    const float dy = (y - 658.0f) / 640.0f;
    const float r = std::sqrt(dx * dx + dy * dy);
    shade *= 1.0f - smoothstep(0.6f, 1.1f, r) * 0.22f;
    return shade * (1.0f + (lattice_noise(x / 90.0f, y / 90.0f, 21) - 0.5f) * 0.05f);
}
