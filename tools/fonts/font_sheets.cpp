// font_sheets OUTDIR: writes PNG pictures for looking at the fonts.
//   glyphs_8x8.png, glyphs_8x16.png, glyphs_16x16.png: the 256 glyphs of each set on a
//     16 x 16 grid (row = high digit of the code, column = low digit), enlarged, each cell
//     shaded so that the ink can be seen against its cell;
//   scene_texts_N.png: every text of scene N drawn through the scene's font context where
//     the scene puts it (320 x 200 panels, doubled), accented capitals with their marks.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/glyphs.hpp"
#include "platform/display.hpp"
#include "png_file.hpp"
#include "scenes/scene_table.hpp"
#include "scenes/scene_texts.hpp"
#include "text/accents.hpp"
#include "text/cp850.hpp"
#include "text/font_context.hpp"

namespace {

// Draws two kinds of sheet into RGB images and writes them as PNG files. Glyph sheets read the
// font pixel by pixel, while scene sheets let the text code draw into the shared back buffer and
// carry the pixels over into panels. The back buffer must therefore exist, and the fonts and their
// contexts be ready, before any scene sheet is made. A failed write is reported on stdout and the
// run goes on to the next sheet.
struct Image {
    int width;
    int height;
    std::vector<uint8_t> rgb;
    Image(int w, int h, uint8_t grey) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3, grey) {}
    // Does no bounds check, so callers must keep x and y inside the image. Pixels are three bytes,
    // row by row: in an image 10 wide, (2, 1) starts at byte 36.
    void set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
};

// The leading :: is needed: inside this function the plain name finds only this two-argument
// version, which hides the global one.
bool write_png(const Image& img, const std::string& path) { return ::write_png(path, img.width, img.height, img.rgb); }

void glyph_sheet(const FontContext& fc, int zoom, const std::string& path) {
    const int cw = fc.cell_width * zoom, ch = fc.cell_height * zoom;
    const int pad = 2 * zoom;
    // One pad more than there are cells, so the grid has a white margin on every side. Cells 8
    // wide at zoom 4 give 16 * (32 + 8) + 8 = 648 pixels.
    Image img(16 * (cw + pad) + pad, 16 * (ch + pad) + pad, 255);
    for (int code = 0; code < 256; ++code) {
        const int ox = pad + (code % 16) * (cw + pad), oy = pad + (code / 16) * (ch + pad);
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                // A negative result means no ink at that place. Dividing by zoom repeats each font
                // pixel as a zoom x zoom block.
                const bool ink = glyph_pixel(fc, code, x / zoom, y / zoom) >= 0;
                const uint8_t v = ink ? 0 : 222;
                img.set(ox + x, oy + y, v, v, v);
            }
    }
    std::printf("%s %s\n", write_png(img, path) ? "wrote" : "FAILED", path.c_str());
}

// Returns a copy, so the title and countdown changes never reach the shared contexts. Scale counts
// in 256ths: 512 doubles the glyphs and 1280 makes them five times as large.
FontContext context_of(SceneFont font, const FontContext& small, const FontContext& medium, const FontContext& large) {
    FontContext fc;
    switch (font) {
    case scene_font_small: return small;
    case scene_font_medium: return medium;
    case scene_font_large: return large;
    case scene_font_title:
        fc = medium;
        fc.scale = 512;
        fc.spacing = 4;
        return fc;
    case scene_font_countdown:
        fc = large;
        fc.scale = 1280;
        fc.spacing = 0;
        return fc;
    }
    return fc;
}

// Panels of one scene: texts that would overlap go to a further panel.
struct Panel {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(screen_bytes, 0);
    std::vector<std::pair<int, int>> bands;  // rows taken
    bool takes(int top, int bottom) const {
        // Bands are half-open, so rows 10..26 and 26..42 may share a panel, while 25..42 would
        // need another.
        for (auto [t, b] : bands)
            if (top < b && t < bottom) return false;
        return true;
    }
};

void scene_sheet(int scene, const FontContext& small, const FontContext& medium, const FontContext& large,
                 const std::string& path) {
    std::vector<Panel> panels;
    for_each_scene_text([&](const SceneText& text) {
        if (text.scene != scene) return;
        const ScenePlace& t = text.place;
        const FontContext fc = context_of(t.font, small, medium, large);
        TextLayout tl;
        text_layout_init(tl, t.capacity > 0 ? t.capacity : 8);
        // A place without a width gets a single centred line at t.y; for the others the layout
        // below decides the rows.
        int top = t.y, bottom = t.y + line_height(fc);
        if (t.width > 0) {
            layout_text_accented(tl, fc, text.utf8, t.x, t.y, t.width, align_centre);
            // Four font rows, scaled: 4 at scale 256, 8 at 512.
            top = tl.y - 4 * fc.scale / 256;  // room for the accent marks
            bottom = tl.y + tl.height;
        }
        size_t p = 0;
        while (p < panels.size() && !panels[p].takes(top, bottom)) ++p;
        // The first panel with free rows wins, and a new one has no bands, so it accepts whatever
        // text comes.
        if (p == panels.size()) panels.emplace_back();
        panels[p].bands.emplace_back(top, bottom);
        // The text functions draw into the back buffer, so the panel's earlier texts are loaded
        // first and the result is saved after drawing.
        std::memcpy(back_buffer(), panels[p].pixels.data(), screen_bytes);
        if (t.width > 0)
            draw_layout_accented(tl, fc, 10);
        else
            draw_text_centered(fc, t.y, utf8_to_cp850(text.utf8), 10);
        std::memcpy(panels[p].pixels.data(), back_buffer(), screen_bytes);
        // The accents are reached through the layout, so they go before the layout itself is
        // freed.
        release_accents(tl);
        text_layout_free(tl);
    });
    const int zoom = 2, columns = 2, gap = 8;
    // Rounds up, so three panels take two rows and the last place stays grey.
    const int rows = (static_cast<int>(panels.size()) + columns - 1) / columns;
    const int panel_width = screen_width * zoom, panel_height = screen_height * zoom;
    Image img(columns * (panel_width + gap) + gap, rows * (panel_height + gap) + gap, 128);
    for (size_t p = 0; p < panels.size(); ++p) {
        const int ox = gap + static_cast<int>(p % columns) * (panel_width + gap);
        const int oy = gap + static_cast<int>(p / columns) * (panel_height + gap);
        for (int y = 0; y < panel_height; ++y)
            for (int x = 0; x < panel_width; ++x) {
                // Only zero or not zero matters here; the colour 10 used for drawing just marks
                // ink.
                const bool ink = panels[p].pixels[(y / zoom) * screen_width + x / zoom] != 0;
                if (ink)
                    img.set(ox + x, oy + y, 245, 232, 200);
                else
                    img.set(ox + x, oy + y, 24, 20, 18);
            }
    }
    std::printf("%s %s\n", write_png(img, path) ? "wrote" : "FAILED", path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : ".";
    if (!back_buffer_alloc()) return 1;
    build_font_8x8();
    build_font_8x16();
    build_font_16x16();
    FontContext small, medium, large;
    font_context_init(medium, font_8x16(), 1);
    font_context_init(small, font_8x8(), 1);
    font_context_init(large, font_16x16(), 1);
    // Texts in the large font keep this spacing, but context_of sets it to 0 for the countdown.
    large.spacing = 2;
    small.line_gap = 3;

    glyph_sheet(small, 4, dir + "/glyphs_8x8.png");
    glyph_sheet(medium, 4, dir + "/glyphs_8x16.png");
    glyph_sheet(large, 3, dir + "/glyphs_16x16.png");
    for (int scene = 0; scene < scene_count; ++scene) {
        bool any = false;
        // Looks for a text first, because a scene without any would have no panels and leave only
        // an 8-pixel strip of gap as its picture.
        for_each_scene_text([&](const SceneText& t) { any = any || t.scene == scene; });
        if (any) scene_sheet(scene, small, medium, large, dir + "/scene_texts_" + std::to_string(scene) + ".png");
    }
    back_buffer_free();
    return 0;
}
