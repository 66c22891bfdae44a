// grading_ramps: a picture of the colour grading model, for looking at.
//
//   grading_ramps [output.png]        (default grading_ramps.png)
//
// One strip per (setting, material): the 128 image levels (ramp 0), then the 32 highlight
// levels (ramp 1), the fire ramp, the blue ramp and a block of paper white, each separated by
// a dark gap. Strips are grouped by setting, a wider gap between groups; within a group the
// materials run sepia, red, grey, old paper, blue, dusk. The legend is printed on stdout.
#include "png_file.hpp"

#include <cstdio>
#include <vector>

#include "gfx/grading.hpp"
#include "gfx/palette.hpp"
#include "platform/device.hpp"

namespace {

struct Setting {
    const char* name;
    GradingParams params;
};

GradingParams with(int GradingParams::*field, int value, int GradingParams::*field2 = nullptr, int value2 = 0) {
    GradingParams p;
    grading_defaults(p);
    p.*field = value;
    if (field2) p.*field2 = value2;
    return p;
}

constexpr int cell = 3;  // pixels per palette entry, across
constexpr int strip_height = 12;
constexpr int gap = 6;
constexpr int group_gap = 14;
constexpr int material_count = material_dusk + 1;
constexpr int paper_shown = 8;  // paper white is one colour: a short block of it is enough
const char* const material_names[material_count] = {"sepia", "rouge", "gris", "vieux papier", "bleu", "crepuscule"};

struct Canvas {
    int width, height;
    std::vector<uint8_t> rgb;
    Canvas(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3, 24) {}
    void fill(int x0, int y0, int w, int h, const uint8_t* colour) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                for (int c = 0; c < 3; ++c) rgb[(static_cast<size_t>(y) * width + x) * 3 + c] = colour[c];
    }
};

// One strip of the current palette: the indices first..last, then a gap.
int draw_run(Canvas& canvas, int x, int y, int first, int last) {
    const Palette& pal = current_palette();
    for (int i = first; i <= last; ++i) {
        uint8_t colour[3];
        for (int c = 0; c < 3; ++c) colour[c] = static_cast<uint8_t>(pal[i * 3 + c] * 255 / 63);
        canvas.fill(x, y, cell, strip_height, colour);
        x += cell;
    }
    return x + gap;
}

}  // namespace

int main(int argc, char** argv) {
    const char* out = argc > 1 ? argv[1] : "grading_ramps.png";
    device_install(&null_device());

    const Setting settings[] = {
        {"defaults", with(&GradingParams::brightness, 1000)},
        {"brightness 500", with(&GradingParams::brightness, 500)},
        {"haze 400", with(&GradingParams::haze, 400)},
        {"warmth 800 (highlights)", with(&GradingParams::warmth, 800)},
        {"warmth -600 (highlights)", with(&GradingParams::warmth, -600)},
        {"red light 1000 (highlights), brightness 700",
         with(&GradingParams::red_light, 1000, &GradingParams::brightness, 700)},
        {"contrast 1600", with(&GradingParams::contrast, 1600)},
        {"contrast 500", with(&GradingParams::contrast, 500)},
    };
    const int setting_count = static_cast<int>(sizeof settings / sizeof settings[0]);

    const int width = gap + (image_ramp_levels + 3 * small_ramp_levels + paper_shown) * cell + 5 * gap;
    const int group_height = material_count * (strip_height + 2);
    const int height = group_gap + setting_count * (group_height + group_gap);
    Canvas canvas(width, height);

    int y = group_gap;
    for (int s = 0; s < setting_count; ++s) {
        std::printf("group %d (from y=%d): %s\n", s + 1, y, settings[s].name);
        for (int m = 0; m < material_count; ++m) {
            GradingParams p = settings[s].params;
            p.material = m;
            apply_grading(p);
            int x = gap;
            x = draw_run(canvas, x, y, image_ramp_base, highlight_ramp_base - 1);
            x = draw_run(canvas, x, y, highlight_ramp_base, fire_ramp_base - 1);
            x = draw_run(canvas, x, y, fire_ramp_base, blue_ramp_base - 1);
            x = draw_run(canvas, x, y, blue_ramp_base, paper_ramp_base - 1);
            draw_run(canvas, x, y, paper_ramp_base, paper_ramp_base + paper_shown - 1);
            y += strip_height + 2;
        }
        y += group_gap;
    }
    std::printf("rows in each group: ");
    for (int m = 0; m < material_count; ++m) std::printf("%s%s", m ? ", " : "", material_names[m]);
    std::printf("\ncolumns: image ramp, highlight ramp, fire, blue, paper white\n");

    if (!write_png(out, width, height, canvas.rgb)) {
        std::fprintf(stderr, "grading_ramps: cannot write %s\n", out);
        return 1;
    }
    std::printf("%s\n", out);
    return 0;
}
