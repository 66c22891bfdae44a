// Accent slots and the marks drawn above accented capitals.
#include "text/accents.hpp"

#include "gfx/draw.hpp"
#include "text/cp850.hpp"

namespace {

constexpr int slot_count = 24;
// Bounds the per-glyph record, not the layout: glyphs past the first 160 keep their accented code
// and are drawn straight from the glyph set.
constexpr int accent_glyphs = 160;

struct AccentSlot {
    // Compared by address, so a layout has to stay where it is from layout_text_accented until
    // release_accents. Null marks a free slot.
    const TextLayout* owner;
    uint8_t kind[accent_glyphs];
    // Lets the draw functions skip the mark pass for a layout without accented capitals.
    bool any;
};

struct AccentState {
    AccentSlot slots[slot_count] = {};
};
AccentState accents;

// Accented capital of code page 850 -> its plain letter and accent.
struct AccentedCapital {
    uint8_t code;
    uint8_t base;
    uint8_t kind;
};
constexpr AccentedCapital accented_capitals[] = {
    {0x8E, 'A', accent_diaeresis},  {0x90, 'E', accent_acute},      {0x99, 'O', accent_diaeresis},
    {0x9A, 'U', accent_diaeresis},  {0xB5, 'A', accent_acute},      {0xB6, 'A', accent_circumflex},
    {0xB7, 'A', accent_grave},      {0xD2, 'E', accent_circumflex}, {0xD3, 'E', accent_diaeresis},
    {0xD4, 'E', accent_grave},      {0xD7, 'I', accent_circumflex}, {0xD8, 'I', accent_diaeresis},
    {0xE2, 'O', accent_circumflex}, {0xEA, 'U', accent_circumflex}, {0xEB, 'U', accent_grave},
};

// Dots of each accent kind, (dx, dy) from the letter's ink centre column m and top ink row
// t: dx = m + mark.dx, dy = t + mark.dy.
struct Dot {
    int dx;
    int dy;
};
struct Mark {
    int count;
    Dot dots[4];
};
// Indexed by AccentKind, so the rows must keep the order of that enum.
constexpr Mark marks[5] = {
    {0, {}},
    {4, {{1, -3}, {2, -3}, {0, -2}, {1, -2}}},   // acute
    {4, {{-1, -3}, {0, -3}, {0, -2}, {1, -2}}},  // grave
    {3, {{0, -3}, {-1, -2}, {1, -2}}},           // circumflex
    {2, {{-2, -2}, {2, -2}}},                    // diaeresis
};

// Looks for the layout's own slot first, so laying out the same TextLayout again reuses it. With
// create set, the first free slot is wiped and claimed, or slot 0 when none is free; the layout
// that held slot 0 then finds no slot and is drawn as bare base letters.
AccentSlot* find_slot(const TextLayout& tl, bool create) {
    for (AccentSlot& slot : accents.slots)
        if (slot.owner == &tl) return &slot;
    if (!create) return nullptr;
    AccentSlot* slot = &accents.slots[0];
    for (AccentSlot& s : accents.slots) {
        if (!s.owner) {
            slot = &s;
            break;
        }
    }
    *slot = AccentSlot{};
    slot->owner = &tl;
    return slot;
}

// Scans from the top down, so marks sit just above the ink and not above the cell. A glyph without
// ink gives row 0.
int first_ink_row(const FontContext& fc, int ch) {
    for (int y = 0; y < fc.cell_height; ++y)
        for (int x = 0; x < fc.cell_width; ++x)
            if (glyph_pixel(fc, ch, x, y) >= 0) return y;
    return 0;
}

void draw_marks(const FontContext& fc, const PlacedGlyph& g, int kind, int colour) {
    if (kind <= accent_none || kind > accent_diaeresis) return;
    const int t = first_ink_row(fc, g.ch);
    // Centre column counted from the first ink column, because draw_glyph puts that column at g.x.
    // A width of 7 gives 3; a glyph without ink also gets 3.
    const int m = fc.width[g.ch] > 0 ? (fc.width[g.ch] - 1) / 2 : 3;
    // Side of one dot in whole pixels: scale 256 gives 1, 512 gives 2, and anything smaller stays
    // at 1.
    const int side = (fc.scale >> 8) > 1 ? fc.scale >> 8 : 1;
    const int ink = colour < 0 ? 15 : colour;  // as draw_glyph colours the letter
    for (int i = 0; i < marks[kind].count; ++i) {
        // Offsets are added in glyph pixels and then scaled. At scale 512 with m = 3 and t = 2,
        // the acute dot (1, -3) lands at g.x + 8, g.y - 2.
        const int px = g.x + (((m + marks[kind].dots[i].dx) * fc.scale) >> 8);
        const int py = g.y + (((t + marks[kind].dots[i].dy) * fc.scale) >> 8);
        fill_rect(px, py, px + side - 1, py + side - 1, ink);
    }
}

int accent_limit(const TextLayout& tl) { return tl.count < accent_glyphs ? tl.count : accent_glyphs; }

}  // namespace

// base and kind are written only on a match, so callers set their own defaults. Lower-case
// accented letters are not in the table and keep their own glyphs.
bool accented_capital(int ch, uint8_t& base, int& kind) {
    for (const AccentedCapital& a : accented_capitals) {
        if (a.code == ch) {
            base = a.base;
            kind = a.kind;
            return true;
        }
    }
    return false;
}

int layout_text_accented(TextLayout& tl, const FontContext& fc, const char* utf8, int x, int y, int width, int align) {
    // The text is laid out with the accented codes still in it; swapping in the base letters below
    // changes what is drawn, not the positions already set.
    const int count = text_layout(tl, fc, utf8_to_cp850(utf8), x, y, width, align);
    AccentSlot* slot = find_slot(tl, true);
    // The slot may still hold the accents of an earlier text in this same layout, so both the flag
    // and the kinds are cleared before recording.
    slot->any = false;
    for (uint8_t& k : slot->kind) k = accent_none;
    for (int i = 0; i < accent_limit(tl); ++i) {
        uint8_t base = 0;
        int kind = accent_none;
        // For example U+00C9 arrives here as 0x90 and becomes 'E' with accent_acute.
        if (accented_capital(tl.glyphs[i].ch, base, kind)) {
            slot->kind[i] = static_cast<uint8_t>(kind);
            tl.glyphs[i].ch = base;
            slot->any = true;
        }
    }
    return count;
}

void release_accents(const TextLayout& tl) {
    if (AccentSlot* slot = find_slot(tl, false)) *slot = AccentSlot{};
}

void draw_layout_accented(const TextLayout& tl, const FontContext& fc, int colour) {
    draw_layout(tl, fc, colour);
    const AccentSlot* slot = find_slot(tl, false);
    // No slot means the accents were released or the slot was taken over; the letters are already
    // drawn by then.
    if (!slot || !slot->any) return;
    for (int i = 0; i < accent_limit(tl); ++i) draw_marks(fc, tl.glyphs[i], slot->kind[i], colour);
}

int draw_layout_typed_accented(const TextLayout& tl, const FontContext& fc, int colour, int elapsed,
                               int ticks_per_glyph, int cursor_colour) {
    const int all = draw_layout_typed(tl, fc, colour, elapsed, ticks_per_glyph, cursor_colour);
    const AccentSlot* slot = find_slot(tl, false);
    if (!slot || !slot->any) return all;
    // Marks follow the typing: at 3 ticks per glyph, elapsed 10 gives marks to the first 3 glyphs.
    // A rate of zero or less counts as 1, which avoids dividing by zero.
    int shown = elapsed / (ticks_per_glyph > 0 ? ticks_per_glyph : 1);
    if (shown > accent_limit(tl)) shown = accent_limit(tl);
    for (int i = 0; i < shown; ++i) draw_marks(fc, tl.glyphs[i], slot->kind[i], colour);
    return all;
}

void draw_layout_fade_accented(const TextLayout& tl, const FontContext& fc, int colour, int steps, int elapsed,
                               int delay, int duration) {
    draw_layout_fade(tl, fc, colour, steps, elapsed, delay, duration);
    const AccentSlot* slot = find_slot(tl, false);
    if (!slot || !slot->any) return;
    for (int i = 0; i < accent_limit(tl); ++i) {
        int shade = 0;
        // Timed by the glyph's own index with the same fade parameters as the letters, so a mark
        // takes its letter's shade; nothing is drawn while layout_fade_colour returns false.
        if (slot->kind[i] && layout_fade_colour(tl.glyphs[i].index, colour, steps, elapsed, delay, duration, shade))
            draw_marks(fc, tl.glyphs[i], slot->kind[i], shade);
    }
}

int layout_accent(const TextLayout& tl, int i) {
    const AccentSlot* slot = find_slot(tl, false);
    return (slot && i >= 0 && i < accent_glyphs) ? slot->kind[i] : static_cast<int>(accent_none);
}
