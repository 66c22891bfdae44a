// imagery_render: pictures of the photograph for looking at.
//
//   imagery_render [output folder]
//
// Writes PNG files:
//   view_group.png, view_whole.png, view_close_up.png, view_backdrop.png
//       the four framings through the default sepia grading; the group and whole views
//       also get face stamps (eyes open, looking ahead)
//   identity_whole.png, identity_group.png
//       the identity images in false colour: one hue per figure, faces brighter
//   portraits.png
//       one row per figure 1..8, each the head cut out of its portrait view with stamps at
//       several closures, gazes and bends (see `variants`)
//   portrait_<figure>.png
//       the whole portrait view of each figure with an open-eyed stamp
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/grading.hpp"
#include "gfx/palette.hpp"
#include "imagery/face_stamps.hpp"
#include "imagery/photo_model.hpp"
#include "imagery/renderer.hpp"
#include "platform/device.hpp"
#include "platform/display.hpp"
#include "png_file.hpp"

namespace {

struct Rgb {
    uint8_t r, g, b;
};

struct Picture {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    Picture(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, Rgb{0, 0, 0}) {}
};

std::string folder = ".";

bool write_picture(const Picture& p, const std::string& name) {
    const std::string path = folder + "/" + name;
    std::vector<uint8_t> rgb;
    rgb.reserve(p.pixels.size() * 3);
    for (const Rgb& c : p.pixels) rgb.insert(rgb.end(), {c.r, c.g, c.b});
    if (!write_png(path, p.width, p.height, rgb)) {
        std::fprintf(stderr, "imagery_render: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

// Palette indices through the current (graded) palette, 6-bit levels widened to 8 bits.
Rgb graded(uint8_t index) {
    const Palette& pal = current_palette();
    auto widen = [](uint8_t v) { return static_cast<uint8_t>((v & 63) * 255 / 63); };
    return Rgb{widen(pal[index * 3]), widen(pal[index * 3 + 1]), widen(pal[index * 3 + 2])};
}

Picture from_indices(const uint8_t* indices, int width, int height) {
    Picture p(width, height);
    for (int i = 0; i < width * height; ++i) p.pixels[i] = graded(indices[i]);
    return p;
}

// One hue per figure 1..8; 0 (no figure) is black.
constexpr Rgb figure_hues[9] = {
    {0, 0, 0},      {200, 60, 60},  {60, 160, 60},  {70, 90, 210},   {200, 170, 40},
    {170, 60, 190}, {40, 170, 170}, {220, 120, 40}, {140, 140, 140},
};

Picture false_colour(const uint8_t* identity, int width, int height) {
    Picture p(width, height);
    for (int i = 0; i < width * height; ++i) {
        const uint8_t id = identity[i];
        Rgb c = figure_hues[(id & 0x0F) <= 8 ? (id & 0x0F) : 0];
        if (id & identity_face_bit) {
            c = Rgb{static_cast<uint8_t>((c.r + 255) / 2), static_cast<uint8_t>((c.g + 255) / 2),
                    static_cast<uint8_t>((c.b + 255) / 2)};
        }
        p.pixels[i] = c;
    }
    return p;
}

void render_into(uint8_t* target, uint8_t* identity, const View& v, int mode) {
    RenderJob job;
    render_job_init(&job, &v, mode, render_all_figures, target, identity, screen_width, screen_height);
    render_job_step(&job, screen_height);
}

void stamp_all_faces(const View& v, int closure, int gaze, int bend) {
    for (int f = 1; f <= 8; ++f) draw_face_stamp(&v, f, 256, closure, gaze, bend, 0, 0, 0);
}

void framings() {
    std::vector<uint8_t> identity(screen_bytes);
    struct Framing {
        const char* name;
        void (*make)(View*);
        int mode;
        bool faces;
        const char* identity_name;
    };
    const Framing list[] = {
        {"view_group.png", view_group, render_mode_card, true, "identity_group.png"},
        {"view_whole.png", view_whole_photo, 0, true, "identity_whole.png"},
        {"view_close_up.png", view_close_up, render_mode_card, true, nullptr},
        {"view_backdrop.png", view_whole_photo, render_mode_backdrop_only, false, nullptr},
    };
    for (const Framing& fr : list) {
        View v;
        fr.make(&v);
        render_into(back_buffer(), identity.data(), v, fr.mode);
        if (fr.faces) stamp_all_faces(v, 0, 0, 0);
        write_picture(from_indices(back_buffer(), screen_width, screen_height), fr.name);
        if (fr.identity_name)
            write_picture(false_colour(identity.data(), screen_width, screen_height), fr.identity_name);
    }
}

struct Variant {
    int closure, gaze, bend;
};
// Open, half shut, shut; glances left and right; the mouth bent both ways (a positive bend
// lifts its middle).
constexpr Variant variants[] = {
    {0, 0, 0}, {128, 0, 0}, {256, 0, 0}, {0, -256, 0}, {0, 256, 0}, {0, 0, 256}, {0, 0, -256},
};
constexpr int tile_w = 110;
constexpr int tile_h = 140;

void portraits() {
    const int columns = static_cast<int>(sizeof variants / sizeof variants[0]);
    Picture sheet(columns * tile_w, 8 * tile_h);
    std::vector<uint8_t> plain(screen_bytes);
    for (int f = 1; f <= 8; ++f) {
        View v;
        view_portrait(&v, f, 118.0f, 0.0f, 0.26f * figure_heads[f][3]);
        render_into(plain.data(), nullptr, v, 0);
        int cx, cy, hw, hh;
        view_figure_rect(&v, f, &cx, &cy, &hw, &hh);
        for (int k = 0; k < columns; ++k) {
            std::memcpy(back_buffer(), plain.data(), screen_bytes);
            draw_face_stamp(&v, f, 256, variants[k].closure, variants[k].gaze, variants[k].bend, 0, 0, 0);
            for (int y = 0; y < tile_h; ++y) {
                for (int x = 0; x < tile_w; ++x) {
                    const int sx = cx - tile_w / 2 + x;
                    const int sy = cy - tile_h / 2 + 5 + y;
                    if (sx < 0 || sx >= screen_width || sy < 0 || sy >= screen_height) continue;
                    sheet.pixels[(static_cast<size_t>(f - 1) * tile_h + y) * sheet.width + k * tile_w + x] =
                        graded(back_buffer()[sy * screen_width + sx]);
                }
            }
            if (k == 0) {
                write_picture(from_indices(back_buffer(), screen_width, screen_height),
                              "portrait_" + std::to_string(f) + ".png");
            }
        }
    }
    write_picture(sheet, "portraits.png");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) folder = argv[1];
    device_install(&null_device());
    if (!back_buffer_alloc()) {
        std::fprintf(stderr, "imagery_render: out of memory\n");
        return 1;
    }
    GradingParams params;
    grading_defaults(params);
    apply_grading(params);
    build_photo_model();
    framings();
    portraits();
    back_buffer_free();
    return 0;
}
