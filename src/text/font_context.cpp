// Font contexts: ink widths, measuring and glyph drawing.
#include "text/font_context.hpp"

#include "platform/display.hpp"

namespace {

// The bitmap of glyph ch, or null when the font has no set or the code no glyph.
const uint8_t* glyph_bitmap(const FontContext& fc, int ch) {
    // The range test on ch must come before slot_of_code is indexed; a negative slot there means
    // the code has no glyph.
    if (!fc.font || !fc.font->glyphs || ch < 0 || ch > 255) return nullptr;
    const GlyphSet& set = *fc.font->glyphs;
    const int slot = set.slot_of_code[ch];
    if (slot < 0 || slot >= set.capacity || !set.data) return nullptr;
    return set.data + slot * set.glyph_bytes;
}

// Kind 2 stores two bytes per row. The font and its set are not tested here, so call this and
// glyph_row only after glyph_bitmap has returned a bitmap.
bool wide_rows(const FontContext& fc) { return fc.font->glyphs->kind == 2; }

// Row r of a glyph, left-aligned in a 16-bit word (bit 15 = column 0); 0 past the bitmap.
uint32_t glyph_row(const FontContext& fc, const uint8_t* bitmap, int r) {
    const GlyphSet& set = *fc.font->glyphs;
    if (wide_rows(fc)) {
        // Row 3 reads bytes 6 and 7, high byte first, so the glyph needs at least 8 bytes.
        if (2 * r + 1 >= set.glyph_bytes) return 0;
        return (static_cast<uint32_t>(bitmap[2 * r]) << 8) | bitmap[2 * r + 1];
    }
    if (r >= set.glyph_bytes) return 0;
    // Shifted into the high byte so that callers can test column x with 0x8000 >> x for both row
    // widths.
    return static_cast<uint32_t>(bitmap[r]) << 8;
}

// blend is a table of 256 by 256 entries: the ink colour picks the row, the pixel already on
// screen the column.
inline void plot(uint8_t* pixel, uint8_t colour, const uint8_t* blend) {
    *pixel = blend ? blend[*pixel + colour * 256] : colour;
}

// Natural size, 8-pixel cell wholly inside the frame horizontally: no tests on x.
void draw_narrow_inside(const uint8_t* bitmap, int rows, int x0, int y, uint8_t colour, const uint8_t* blend) {
    // Rows are clipped here, but x0 must lie in 0..screen_width - 8, and bitmap[r] is read
    // directly, so the glyph must hold at least rows bytes.
    for (int r = 0; r < rows; ++r) {
        const uint8_t bits = bitmap[r];
        const int sy = y + r;
        if (bits == 0 || sy < 0 || sy >= screen_height) continue;
        uint8_t* line = back_buffer() + sy * screen_width + x0;
        for (int c = 0; c < 8; ++c)
            if (bits & (0x80 >> c)) plot(line + c, colour, blend);
    }
}

}  // namespace

// The font and cell size are set first because the measuring loop calls glyph_pixel, which clips
// against them. The last parameter is ignored.
void font_context_init(FontContext& fc, const Font& font, int) {
    fc.font = &font;
    fc.cell_width = 8;
    fc.cell_height = 8;
    // Kind 1 gets an 8 by 16 cell and kind 2 a 16 by 16 one; any other kind stays 8 by 8.
    if (font.glyphs && font.glyphs->kind == 1) fc.cell_height = 16;
    if (font.glyphs && font.glyphs->kind == 2) fc.cell_width = fc.cell_height = 16;
    fc.scale = 256;
    fc.line_gap = 0;
    fc.proportional = 1;
    fc.spacing = 1;
    // Three eighths of the cell width, rounded: 3 for an 8-pixel cell, 6 for a 16-pixel one.
    const int space = (fc.cell_width * 3 + 4) / 8;
    fc.space_width = space > 2 ? space : 2;
    for (int ch = 0; ch < 256; ++ch) {
        int first = -1;
        int last = -1;
        for (int x = 0; x < fc.cell_width; ++x) {
            for (int y = 0; y < fc.cell_height; ++y) {
                // One inked pixel settles a column. Ink in columns 2 to 6 gives left 2 and width
                // 5; a blank or missing glyph gives 0 and 0.
                if (glyph_pixel(fc, ch, x, y) >= 0) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
            }
        }
        fc.left[ch] = static_cast<uint8_t>(first < 0 ? 0 : first);
        fc.width[ch] = static_cast<uint8_t>(first < 0 ? 0 : last - first + 1);
    }
}

int glyph_pixel(const FontContext& fc, int ch, int x, int y) {
    const uint8_t* bitmap = glyph_bitmap(fc, ch);
    // Works in unscaled cell coordinates. Callers test for >= 0, as -1 stands for no ink, no glyph
    // or a point outside the cell.
    if (!bitmap || x < 0 || y < 0 || x >= fc.cell_width || y >= fc.cell_height || x >= 16) return -1;
    return (glyph_row(fc, bitmap, y) & (0x8000u >> x)) ? 15 : -1;
}

int glyph_advance(const FontContext& fc, int ch) {
    const int ink = ch == ' ' ? fc.space_width : (ch >= 0 && ch <= 255 ? fc.width[ch] : 0);
    // Only the ink is scaled, the spacing is added as it is: a width of 7 at scale 512 with
    // spacing 4 advances 18 pixels.
    return ((ink * fc.scale) >> 8) + fc.spacing;
}

int text_width(const FontContext& fc, const char* text) {
    int sum = 0;
    int n = 0;
    for (const char* p = text; *p && *p != '\n'; ++p, ++n) sum += glyph_advance(fc, static_cast<uint8_t>(*p));
    // The gap after the last glyph is not counted: three glyphs 5 wide with spacing 1 sum to 18
    // and measure 17. Empty text gives 0.
    return n ? sum - fc.spacing : 0;
}

int line_height(const FontContext& fc) { return ((fc.cell_height * fc.scale) >> 8) + fc.line_gap; }

void draw_glyph(const FontContext& fc, int x, int y, int ch, int colour, int size, const uint8_t* blend) {
    const uint8_t* bitmap = glyph_bitmap(fc, ch);
    if (!bitmap || !back_buffer()) return;
    // x names the first ink column, so the empty columns left of the ink are subtracted from the
    // start position.
    const int e = fc.left[ch];
    // Both factors are in 256ths: size 256 with scale 512 gives 512, double size.
    const int32_t m = (static_cast<int32_t>(size) * fc.scale) >> 8;
    const auto ink = static_cast<uint8_t>(colour < 0 ? 15 : colour);

    if (m == 256) {
        const int x0 = x - e;
        // Narrow glyphs fully inside the frame take the quick path; wide ones and those crossing a
        // side edge are clipped pixel by pixel below.
        if (!wide_rows(fc) && x0 >= 0 && x0 + 7 < screen_width) {
            draw_narrow_inside(bitmap, fc.cell_height, x0, y, ink, blend);
            return;
        }
        for (int r = 0; r < fc.cell_height; ++r) {
            const uint32_t bits = glyph_row(fc, bitmap, r);
            const int sy = y + r;
            if (bits == 0 || sy < 0 || sy >= screen_height) continue;
            for (int c = 0; c < fc.cell_width; ++c) {
                const int sx = x0 + c;
                if ((bits & (0x8000u >> c)) && sx >= 0 && sx < screen_width)
                    plot(back_buffer() + sy * screen_width + sx, ink, blend);
            }
        }
        return;
    }
    // m divides below, so a size of zero or less has to leave here.
    if (m <= 0) return;

    // Nearest neighbour: drawn pixel (j, i) shows glyph pixel (256 j / m, 256 i / m).
    const int32_t w = fc.cell_width * m / 256;
    const int32_t h = fc.cell_height * m / 256;
    const int32_t x0 = x - e * m / 256;
    // Clipping is done once on the loop bounds: with x0 = -3 the loop starts at j = 3, the first
    // column on screen.
    const int32_t j_first = x0 < 0 ? -x0 : 0;
    const int32_t j_end = screen_width - x0 < w ? screen_width - x0 : w;
    const int32_t i_first = y < 0 ? -y : 0;
    const int32_t i_end = screen_height - y < h ? screen_height - y : h;
    for (int32_t i = i_first; i < i_end; ++i) {
        // At m = 512, drawn rows 0 and 1 both read glyph row 0, and rows 2 and 3 read row 1.
        const uint32_t bits = glyph_row(fc, bitmap, 256 * i / m);
        if (bits == 0) continue;
        const int32_t row = (y + i) * screen_width + x0;
        for (int32_t j = j_first; j < j_end; ++j)
            if (bits & (0x8000u >> (256 * j / m))) plot(back_buffer() + row + j, ink, blend);
    }
}

void draw_text(const FontContext& fc, int x, int y, const char* text, int colour) {
    for (const char* p = text; *p && *p != '\n'; ++p) {
        // The cast keeps codes from 0x80 up positive where char is signed, so they index the glyph
        // tables correctly.
        const auto ch = static_cast<uint8_t>(*p);
        if (ch != ' ') draw_glyph(fc, x, y, ch, colour, 256, nullptr);
        x += glyph_advance(fc, ch);
    }
}

void draw_text_centered(const FontContext& fc, int y, const char* text, int colour) {
    // Text wider than the screen gets a negative start and runs off both sides, where draw_glyph
    // clips it.
    draw_text(fc, (screen_width - text_width(fc, text)) / 2, y, text, colour);
}
