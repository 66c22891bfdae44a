// make_icon OUTDIR SIZE...: the menu icon, OUTDIR/SIZE.png for each size (48, 128, 256),
// drawn from the demo's own bold 16x16 glyph of the title's first letter: a sepia print
// with a pale border, as the photograph the demo is about, the letter in the title's cream.
// Each pixel samples the glyph at its centre, so every size is as sharp as its grid allows.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/glyphs.hpp"
#include "png_file.hpp"
#include "text/font_context.hpp"

namespace {

struct Colour {
    uint8_t r, g, b;
};

// Border (the print's paper), the image's dark sepia, and the letter.
constexpr Colour paper = {222, 210, 184};
constexpr Colour sepia = {58, 40, 26};
constexpr Colour ink = {240, 214, 150};
constexpr char letter = 'P';
constexpr int glyph_size = 16;

bool write_icon(const FontContext& fc, int size, const std::string& path) {
    std::vector<uint8_t> rgb(static_cast<size_t>(size) * size * 3);
    const int border = size / 16;          // the paper round the print
    const int margin = size / 8 + border;  // the letter's distance from the edge
    const int inner = size - 2 * margin;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            Colour c = sepia;
            if (x < border || y < border || x >= size - border || y >= size - border) c = paper;
            const int gx = x - margin, gy = y - margin;
            if (gx >= 0 && gy >= 0 && gx < inner && gy < inner &&
                glyph_pixel(fc, letter, (2 * gx + 1) * glyph_size / (2 * inner),
                            (2 * gy + 1) * glyph_size / (2 * inner)) >= 0)
                c = ink;
            uint8_t* p = &rgb[(static_cast<size_t>(y) * size + x) * 3];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    return write_png(path, size, size, rgb);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_icon OUTDIR SIZE...\n");
        return 2;
    }
    build_font_16x16();
    FontContext fc;
    font_context_init(fc, font_16x16(), 1);
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const std::string path = std::string(argv[1]) + "/" + argv[i] + ".png";
        if (size < 16 || !write_icon(fc, size, path)) {
            std::fprintf(stderr, "make_icon: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
