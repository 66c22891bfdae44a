// imagery_cache: pictures of the background cache and of the film finish.
//
//   imagery_cache [output folder] [seed]
//
// Builds the whole cache one step at a time, as the scenes do, and writes PNG files
// (PNG files
// is missing):
//   cache_00.png .. cache_11.png
//       the twelve images: pictures (0, 2, 3, 6, 8, 9) through the default sepia grading,
//       identity images (1, 4) in false colour (one hue per figure, faces brighter), and the
//       fields (5 grain, 7 border mask, 10 face distance, 11 radial field) as grey levels,
//       the border mask (values 1..60) four times brighter so that it can be seen
//   cache_sheet.png   all twelve on one sheet, 4 x 3, in image order
//   frame_card.png    image 3 after 40 frames of film damage (intensity 600), grain 2,
//                     vignette 12: the finish every scene gives its frame
//   frame_photo.png   image 0 with stronger damage (900), grain 4, vignette 15
//   frame_blend.png   image 0 and image 2 cross-faded at level 128 (the figures half gone),
//                     a soft ellipse in the face ramp, then the finish
//   frame_zoom.png    image 0 magnified twice around the third figure's face, then the finish
// It also prints how many steps the cache took and their processor time.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "gfx/grading.hpp"
#include "gfx/palette.hpp"
#include "imagery/background_cache.hpp"
#include "imagery/photo_filter.hpp"
#include "imagery/photo_model.hpp"
#include "imagery/renderer.hpp"
#include "platform/device.hpp"
#include "platform/display.hpp"
#include "png_file.hpp"
#include "util/random.hpp"

namespace {

struct Rgb {
    uint8_t r, g, b;
};

struct Picture {
    int width, height;
    std::vector<Rgb> pixels;
    Picture(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, Rgb{0, 0, 0}) {}
};

std::string folder = ".";

void write_png(const Picture& p, const std::string& name) {
    const std::string path = folder + "/" + name + ".png";
    std::vector<uint8_t> rgb;
    rgb.reserve(p.pixels.size() * 3);
    for (const Rgb& c : p.pixels) rgb.insert(rgb.end(), {c.r, c.g, c.b});
    if (::write_png(path, p.width, p.height, rgb))
        std::printf("%s\n", path.c_str());
    else
        std::fprintf(stderr, "imagery_cache: cannot write %s\n", path.c_str());
}

Rgb graded(uint8_t index) {
    const Palette& pal = current_palette();
    auto widen = [](uint8_t v) { return static_cast<uint8_t>((v & 63) * 255 / 63); };
    return Rgb{widen(pal[index * 3]), widen(pal[index * 3 + 1]), widen(pal[index * 3 + 2])};
}

// One hue per figure 1..8; 0 (no figure) is black.
constexpr Rgb figure_hues[9] = {
    {0, 0, 0},      {200, 60, 60},  {60, 160, 60},  {70, 90, 210},   {200, 170, 40},
    {170, 60, 190}, {40, 170, 170}, {220, 120, 40}, {140, 140, 140},
};

enum class Kind { picture, identity, field };

Kind kind_of(int k) {
    switch (k) {
    case image_picture_identity:
    case image_card_identity: return Kind::identity;
    case image_grain:
    case image_border_mask:
    case image_face_distance:
    case image_edge_field: return Kind::field;
    default: return Kind::picture;
    }
}

Rgb colour_of(Kind kind, uint8_t v) {
    switch (kind) {
    case Kind::identity: {
        const Rgb c = figure_hues[(v & 0x0F) <= 8 ? (v & 0x0F) : 0];
        if (!(v & 0x80))
            return Rgb{static_cast<uint8_t>(c.r / 2), static_cast<uint8_t>(c.g / 2), static_cast<uint8_t>(c.b / 2)};
        return c;
    }
    case Kind::field: return Rgb{v, v, v};
    default: return graded(v);
    }
}

Picture picture_of(const uint8_t* image, Kind kind, int gain = 1) {
    Picture p(screen_width, screen_height);
    for (int i = 0; i < screen_bytes; ++i)
        p.pixels[i] = colour_of(kind, static_cast<uint8_t>(std::min(image[i] * gain, 255)));
    return p;
}

void write_cache() {
    Picture sheet(4 * screen_width, 3 * screen_height);
    for (int k = 0; k < background_image_count; ++k) {
        const uint8_t* image = background_image(k);
        if (!image) continue;
        const Picture p = picture_of(image, kind_of(k), k == image_border_mask ? 4 : 1);
        char name[32];
        std::snprintf(name, sizeof name, "cache_%02d", k);
        write_png(p, name);
        const int ox = (k % 4) * screen_width, oy = (k / 4) * screen_height;
        for (int y = 0; y < screen_height; ++y)
            for (int x = 0; x < screen_width; ++x)
                sheet.pixels[(oy + y) * sheet.width + ox + x] = p.pixels[y * screen_width + x];
    }
    write_png(sheet, "cache_sheet");
}

// The end of a scene's frame: film damage, then the photo filter. Damage runs for a few
// frames first so that scratches and hairs that live across frames are present.
void finish_frame(const uint8_t* background, Rng& rng, int intensity, int grain, int depth, const char* name) {
    film_damage_reset();
    for (int frame = 0; frame < 40; ++frame) {
        std::memcpy(back_buffer(), background, screen_bytes);
        draw_film_damage(&rng, intensity);
    }
    apply_photo_filter(&rng, grain, depth);
    write_png(picture_of(back_buffer(), Kind::picture), name);
}

void write_frames(uint32_t seed) {
    Rng rng;
    rng_seed(rng, seed ^ 0xA0A0);
    std::vector<uint8_t> scratch(screen_bytes);

    finish_frame(background_image(image_card), rng, 600, 2, 12, "frame_card");
    finish_frame(background_image(image_picture), rng, 900, 4, 15, "frame_photo");

    dither_blend(background_image(image_picture), background_image(image_empty_picture), 128);
    draw_soft_ellipse(60, 150, 24, 16, 28, 6);
    std::memcpy(scratch.data(), back_buffer(), screen_bytes);
    finish_frame(scratch.data(), rng, 300, 2, 10, "frame_blend");

    View whole;
    view_whole_photo(&whole);
    int cx, cy, hw, hh;
    view_figure_rect(&whole, 3, &cx, &cy, &hw, &hh);
    zoom_image(background_image(image_picture), cx, cy, 512);
    std::memcpy(scratch.data(), back_buffer(), screen_bytes);
    finish_frame(scratch.data(), rng, 300, 3, 12, "frame_zoom");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) folder = argv[1];
    device_install(&null_device());
    if (!back_buffer_alloc()) {
        std::fprintf(stderr, "imagery_cache: out of memory\n");
        return 1;
    }
    GradingParams params;
    grading_defaults(params);
    apply_grading(params);
    imagery_init();
    build_photo_model();
    const uint32_t seed = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0)) : 1;
    imagery_reseed(seed);

    const std::clock_t start = std::clock();
    int steps = 0;
    while (!background_job_done(background_job_count - 1)) {
        background_cache_advance(1);
        ++steps;
    }
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    std::printf("cache: %d steps, %.3f s of processor time\n", steps, seconds);

    write_cache();
    write_frames(seed);
    back_buffer_free();
    return 0;
}
