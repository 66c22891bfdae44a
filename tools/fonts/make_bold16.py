#!/usr/bin/env python3
"""Builds the 16x16 bold display face: src/gfx/glyphs_16x16_data.cpp.

Usage: make_bold16.py [--sheet sheet.pgm]

The letters, digits and symbols are drawn by hand in bold16.txt (next to this script). The
rest of the 256 code page 850 glyphs is composed here from them, so that every accented
letter shares its base letter's shape exactly:
  - accented lower case: the letter, with the accent on rows 1..3;
  - accented capitals: the capital shortened to rows 4..12 (two repeated rows of its
    straight parts removed, or a shortened form drawn in bold16.txt under code 0x100 + c),
    with the accent on rows 0..2;
  - cedillas, slashed O, eth, mu, inverted punctuation, mirrored and turned arrows,
    inverse symbols, fractions and small figures, the shades, blocks and box drawings.
The generator checks the rules of the face (capitals on rows 2..12, the telling rows of
0x01 and H, accented capitals, descenders) before writing anything.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
OUT = os.path.join(ROOT, "src", "gfx", "glyphs_16x16_data.cpp")

EMPTY = [[0] * 16 for _ in range(16)]


def blank():
    return [[0] * 16 for _ in range(16)]


def copy(g):
    return [row[:] for row in g]


def read_glyphs(path):
    glyphs = {}
    code = None
    row = 0
    with open(path) as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith("=="):
                parts = line.split()
                code = int(parts[1], 16)
                row = 0
                for p in parts[2:]:
                    if p.startswith("@") and p[1:].isdigit():
                        row = int(p[1:])
                if code in glyphs:
                    sys.exit(f"bold16.txt:{lineno}: glyph {code:#x} drawn twice")
                glyphs[code] = blank()
            elif line and set(line) <= {".", "#"} and code is not None:
                if len(line) > 16 or row > 15:
                    sys.exit(f"bold16.txt:{lineno}: row outside the 16x16 cell")
                for c, ch in enumerate(line):
                    glyphs[code][row][c] = 1 if ch == "#" else 0
                row += 1
            elif line.strip() and not line.startswith("#"):
                sys.exit(f"bold16.txt:{lineno}: cannot read {line!r}")
    return glyphs


def ink_rows(g):
    return [r for r in range(16) if any(g[r])]


def ink_cols(g):
    return [c for c in range(16) if any(g[r][c] for r in range(16))]


def overlay(g, pattern, top, left):
    for r, line in enumerate(pattern):
        for c, ch in enumerate(line):
            if ch == "#":
                rr, cc = top + r, left + c
                if 0 <= rr < 16 and 0 <= cc < 16:
                    g[rr][cc] = 1
    return g


def shift(g, dr, dc):
    out = blank()
    for r in range(16):
        for c in range(16):
            if g[r][c]:
                rr, cc = r + dr, c + dc
                if not (0 <= rr < 16 and 0 <= cc < 16):
                    sys.exit("shift moves ink out of the cell")
                out[rr][cc] = 1
    return out


def to_left(g, col):
    return shift(g, 0, col - ink_cols(g)[0])


def mirror(g):
    return [row[::-1] for row in g]


def flip(g):
    return [row[:] for row in g[::-1]]


def turn_right(g):  # a quarter turn clockwise
    return [[g[15 - c][r] for c in range(16)] for r in range(16)]


def turn_left(g):
    return [[g[c][15 - r] for c in range(16)] for r in range(16)]


def invert(g):
    return [[1 - v for v in row] for row in g]


def line(g, x0, y0, x1, y1, thick=2):
    """A Bresenham line, thick pixels wide to the right of each point."""
    dx, dy = abs(x1 - x0), -abs(y1 - y0)
    sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
    err = dx + dy
    while True:
        for t in range(thick):
            if 0 <= x0 + t < 16 and 0 <= y0 < 16:
                g[y0][x0 + t] = 1
        if x0 == x1 and y0 == y1:
            return g
        e2 = 2 * err
        if e2 >= dy:
            err += dy
            x0 += sx
        if e2 <= dx:
            err += dx
            y0 += sy


# Accents, drawn to sit above a letter; each is centred on the letter's ink.
ACCENTS = {
    "acute": ["...###", "..###", ".###"],
    "grave": ["###", ".###", "..###"],
    "circumflex": ["..###", ".##.##", "##...##"],
    "diaeresis": ["###..###", "###..###"],
    "tilde": [".####.##", "##.####"],
    "ring": [".###", "##.##", ".###"],
}


def accent_width(pattern):
    return max(len(l.rstrip(".")) for l in pattern)


def put_accent(g, name, bottom_row):
    """Accent centred over the ink of g, its last row on bottom_row."""
    pattern = ACCENTS[name]
    cols = ink_cols(g)
    centre2 = cols[0] + cols[-1]  # twice the ink centre
    w = accent_width(pattern)
    left = (centre2 - (w - 1)) // 2
    return overlay(g, pattern, bottom_row - len(pattern) + 1, left)


def shorten(g, code):
    """The capital moved down onto rows 4..12: two of its repeated rows are dropped, one
    in each half, those nearest a quarter from the top and a quarter from the bottom."""
    rows = list(range(2, 13))
    repeats = [r for r in rows[1:] if g[r] == g[r - 1]]
    upper = [r for r in repeats if r <= 7]
    lower = [r for r in repeats if r > 7]
    if not upper or not lower:
        sys.exit(f"glyph {code:#x}: no rows to drop; draw its short form as {0x100 + code:#x}")
    drop = {min(upper, key=lambda r: abs(r - 5)), min(lower, key=lambda r: abs(r - 10))}
    kept = [g[r] for r in rows if r not in drop]
    out = blank()
    for i, row in enumerate(kept):
        out[4 + i] = row[:]
    return out


SMALL_DIGITS = {
    "1": ["..##", ".###", "####", "..##", "..##", "..##", "..##"],
    "2": [".###", "##.##", "...##", "..##", ".##", "##", "#####"],
    "3": ["####", "...##", "...##", ".###", "...##", "...##", "####"],
    "4": ["...##", "..###", ".####", "##.##", "#####", "...##", "...##"],
}


def fraction(num, den):
    g = blank()
    overlay(g, SMALL_DIGITS[num], 0, 0)
    overlay(g, SMALL_DIGITS[den], 9, 11)
    return line(g, 2, 15, 13, 0)


def box(up, down, left, right):
    """Box drawing from the arms' styles: 0 none, 1 single (two pixels thick through the
    middle), 2 double (two lines two pixels thick, two apart)."""
    g = blank()

    def fill(r0, r1, c0, c1):
        for r in range(r0, r1 + 1):
            for c in range(c0, c1 + 1):
                g[r][c] = 1

    S, D1, D2 = (7, 8), (5, 6), (9, 10)
    doubles = 2 in (up, down, left, right)
    if not doubles:
        if up:
            fill(0, 8, *S)
        if down:
            fill(7, 15, *S)
        if left:
            fill(*S, 0, 8)
        if right:
            fill(*S, 7, 15)
        return g
    # Double lines: each quadrant between two arms gets the corner of the inner line;
    # a side without an arm is closed by the outer line.
    vert = up or down
    horiz = left or right
    if vert and not horiz:
        fill(0, 15, *D1)
        fill(0, 15, *D2)
        return g
    if horiz and not vert:
        fill(*D1, 0, 15)
        fill(*D2, 0, 15)
        return g
    # Left side lines (columns D1) and right side lines (columns D2) of vertical arms.
    if up:
        fill(0, D1[1] if left else D2[1], *D1)   # left line of the up arm
        fill(0, D1[1] if right else D2[1], *D2)
    if down:
        fill(D2[0] if left else D1[0], 15, *D1)
        fill(D2[0] if right else D1[0], 15, *D2)
    if left:
        fill(*D1, 0, D1[1] if up else D2[1])
        fill(*D2, 0, D1[1] if down else D2[1])
    if right:
        fill(*D1, D2[0] if up else D1[0], 15)
        fill(*D2, D2[0] if down else D1[0], 15)
    # A straight-through side with no arm on the other side is one unbroken outer line.
    if up and down and not left:
        fill(0, 15, *D1)
    if up and down and not right:
        fill(0, 15, *D2)
    if left and right and not up:
        fill(*D1, 0, 15)
    if left and right and not down:
        fill(*D2, 0, 15)
    return g


# Code page 850 box drawings: code -> (up, down, left, right).
BOXES = {
    0xB3: (1, 1, 0, 0), 0xB4: (1, 1, 1, 0), 0xB9: (2, 2, 2, 0), 0xBA: (2, 2, 0, 0),
    0xBB: (0, 2, 2, 0), 0xBC: (2, 0, 2, 0), 0xBF: (0, 1, 1, 0), 0xC0: (1, 0, 0, 1),
    0xC1: (1, 0, 1, 1), 0xC2: (0, 1, 1, 1), 0xC3: (1, 1, 0, 1), 0xC4: (0, 0, 1, 1),
    0xC5: (1, 1, 1, 1), 0xC8: (2, 0, 0, 2), 0xC9: (0, 2, 0, 2), 0xCA: (2, 0, 2, 2),
    0xCB: (0, 2, 2, 2), 0xCC: (2, 2, 0, 2), 0xCD: (0, 0, 2, 2), 0xCE: (2, 2, 2, 2),
    0xD9: (1, 0, 1, 0), 0xDA: (0, 1, 0, 1),
}

# Accented letters: code -> (base code, accent).
LOWER_ACCENTED = {
    0x81: (0x75, "diaeresis"), 0x82: (0x65, "acute"), 0x83: (0x61, "circumflex"),
    0x84: (0x61, "diaeresis"), 0x85: (0x61, "grave"), 0x86: (0x61, "ring"),
    0x88: (0x65, "circumflex"), 0x89: (0x65, "diaeresis"), 0x8A: (0x65, "grave"),
    0x8B: (0xD5, "diaeresis"), 0x8C: (0xD5, "circumflex"), 0x8D: (0xD5, "grave"),
    0x93: (0x6F, "circumflex"), 0x94: (0x6F, "diaeresis"), 0x95: (0x6F, "grave"),
    0x96: (0x75, "circumflex"), 0x97: (0x75, "grave"), 0x98: (0x79, "diaeresis"),
    0xA0: (0x61, "acute"), 0xA1: (0xD5, "acute"), 0xA2: (0x6F, "acute"),
    0xA3: (0x75, "acute"), 0xA4: (0x6E, "tilde"), 0xC6: (0x61, "tilde"),
    0xE4: (0x6F, "tilde"), 0xEC: (0x79, "acute"),
}
CAPITAL_ACCENTED = {
    0x8E: (0x41, "diaeresis"), 0x8F: (0x41, "ring"), 0x90: (0x45, "acute"),
    0x99: (0x4F, "diaeresis"), 0x9A: (0x55, "diaeresis"), 0xA5: (0x4E, "tilde"),
    0xB5: (0x41, "acute"), 0xB6: (0x41, "circumflex"), 0xB7: (0x41, "grave"),
    0xC7: (0x41, "tilde"), 0xD2: (0x45, "circumflex"), 0xD3: (0x45, "diaeresis"),
    0xD4: (0x45, "grave"), 0xD6: (0x49, "acute"), 0xD7: (0x49, "circumflex"),
    0xD8: (0x49, "diaeresis"), 0xDE: (0x49, "grave"), 0xE0: (0x4F, "acute"),
    0xE2: (0x4F, "circumflex"), 0xE3: (0x4F, "grave"), 0xE5: (0x4F, "tilde"),
    0xE9: (0x55, "acute"), 0xEA: (0x55, "circumflex"), 0xEB: (0x55, "grave"),
    0xED: (0x59, "acute"),
}


def compose(drawn):
    g = {c: copy(v) for c, v in drawn.items() if c < 0x100}
    short = {c - 0x100: v for c, v in drawn.items() if c >= 0x100}

    def put(code, glyph):
        if code in g:
            sys.exit(f"glyph {code:#x} is both drawn and composed")
        g[code] = glyph

    for code in (0x00, 0x20, 0xFF):
        put(code, blank())
    # Dotless i first: the accented i's stand on it.
    dotless = copy(drawn[0x69])
    for r in range(5):
        dotless[r] = [0] * 16
    put(0xD5, dotless)
    for code, (base, accent) in LOWER_ACCENTED.items():
        put(code, put_accent(copy(g[base]), accent, 3 if accent not in ("diaeresis", "tilde") else 3))
    for code, (base, accent) in CAPITAL_ACCENTED.items():
        letter = copy(short[base]) if base in short else shorten(g[base], base)
        put(code, put_accent(letter, accent, 2))

    cedilla = ["..###", "...##", "####"]
    for code, base in ((0x80, 0x43), (0x87, 0x63)):
        glyph = copy(g[base])
        cols = ink_cols(glyph)
        put(code, overlay(glyph, cedilla, 13, (cols[0] + cols[-1]) // 2 - 2))
    put(0x9B, line(copy(g[0x6F]), 2, 13, 12, 4))
    put(0x9D, line(copy(g[0x4F]), 2, 13, 13, 1))
    put(0xD1, overlay(copy(g[0x44]), ["########"], 7, 0))
    mu = copy(g[0x75])
    overlay(mu, ["####", "####"], 13, 2)
    put(0xE6, mu)
    put(0xA8, to_left(shift(flip(mirror(g[0x3F])), 2, 0), 2))
    put(0xAD, to_left(shift(flip(mirror(g[0x21])), 2, 0), 2))
    dollar = copy(g[0x53])
    overlay(dollar, ["##", "##"], 0, 7)
    overlay(dollar, ["##", "##"], 13, 7)
    put(0x24, dollar)

    put(0x08, invert(g[0x07]))
    put(0x0A, invert(g[0x09]))
    put(0x11, mirror(g[0x10]))
    put(0x19, flip(g[0x18]))
    put(0x1A, turn_right(g[0x18]))
    put(0x1B, turn_left(g[0x18]))
    put(0x1D, turn_right(g[0x12]))
    put(0x1F, flip(g[0x1E]))
    put(0x14, copy(g[0xF4]))
    put(0x15, copy(g[0xF5]))

    put(0xEF, overlay(blank(), ACCENTS["acute"], 2, 4))
    put(0xF9, overlay(blank(), ACCENTS["diaeresis"], 2, 2))
    put(0xF7, overlay(blank(), cedilla, 12, 2))
    put(0xF0, copy(g[0x2D]))
    put(0xFB, overlay(blank(), SMALL_DIGITS["1"], 1, 0))
    put(0xFD, overlay(blank(), SMALL_DIGITS["2"], 1, 0))
    put(0xFC, overlay(blank(), SMALL_DIGITS["3"], 1, 0))
    put(0xAB, fraction("1", "2"))
    put(0xAC, fraction("1", "4"))
    put(0xF3, fraction("3", "4"))

    # Shades: a quarter, a half and three quarters of the pixels, in the usual weave.
    shades = {0xB0: (0x2222, 0x8888), 0xB1: (0x5555, 0xAAAA), 0xB2: (0xDDDD, 0x7777)}
    for code, (even, odd) in shades.items():
        put(code, [[(w >> (15 - c)) & 1 for c in range(16)] for w in [even, odd] * 8])
    put(0xDB, [[1] * 16 for _ in range(16)])
    put(0xDC, [[0] * 16] * 8 + [[1] * 16 for _ in range(8)])
    put(0xDF, [[1] * 16 for _ in range(8)] + [[0] * 16] * 8)
    for code, arms in BOXES.items():
        put(code, box(*arms))
    return g


def words(g):
    return [sum(bit << (15 - c) for c, bit in enumerate(row)) for row in g]


def check(g):
    missing = [c for c in range(256) if c not in g]
    if missing:
        sys.exit("no glyph for " + ", ".join(f"{c:#04x}" for c in missing))
    want = {
        0x01: [0x0000, 0x0000, 0x3FFC, 0x6006, 0xC003, 0xCC33, 0xC003, 0xC003,
               0xCFF3, 0xC3C3, 0xC003, 0x6006, 0x3FFC, 0x0000, 0x0000, 0x0000],
        0x48: [0x0000, 0x0000, 0x3C1E, 0x3C1E, 0x3C1E, 0x3C1E, 0x3C1E, 0x3FFE,
               0x3C1E, 0x3C1E, 0x3C1E, 0x3C1E, 0x3C1E, 0x0000, 0x0000, 0x0000],
    }
    for code, rows in want.items():
        if words(g[code]) != rows:
            sys.exit(f"glyph {code:#x} does not have its telling rows")
    for code in list(range(0x41, 0x5B)) + list(range(0x30, 0x3A)):
        rows = ink_rows(g[code])
        last = 13 if code == 0x51 else 12  # the tail of Q
        if rows[0] != 2 or rows[-1] != last:
            sys.exit(f"glyph {code:#x} is not on rows 2..12")
    for code in CAPITAL_ACCENTED:
        rows = ink_rows(g[code])
        if rows[0] > 1 or any(g[code][3]) or rows[-1] != 12 or not any(g[code][4]):
            sys.exit(f"glyph {code:#x}: accent on rows 0..2, letter on rows 4..12")
    for code in range(0x61, 0x7B):
        rows = ink_rows(g[code])
        if rows[-1] not in (12, 14) or rows[-1] > 14:
            sys.exit(f"glyph {code:#x}: ends on row {rows[-1]}")
    for code in b"gjpqy":
        if ink_rows(g[code])[-1] != 14:
            sys.exit(f"glyph {chr(code)}: descender does not reach row 14")


def write_cpp(g):
    out = [
        "// Generated by tools/fonts/make_bold16.py from tools/fonts/bold16.txt. Do not edit by hand.",
        "// The 16x16 bold display face: code k -> 16 rows, top row first, bit 15 the leftmost pixel.",
        '#include "gfx/glyphs_data.hpp"',
        "",
        "const uint16_t glyph_rows_16x16[256][16] = {",
    ]
    for code in range(256):
        name = bytes([code]).decode("cp850") if code >= 0x20 and code != 0x7F else ""
        name = name if name.isprintable() and name.strip() else ""
        if name == "\\":
            name = "backslash"  # a backslash ending a // comment would swallow the next line
        cells = ", ".join(f"0x{w:04X}" for w in words(g[code]))
        out.append(f"    {{{cells}}},  // 0x{code:02X} {name}".rstrip())
    out.append("};")
    with open(OUT, "w") as f:
        f.write("\n".join(out) + "\n")


def write_sheet(g, path):
    """A 16x16 grid of the glyphs, each at three times its size, in a PGM picture."""
    cell, zoom = 20, 3
    size = 16 * cell * zoom
    pix = bytearray([255]) * (size * size)
    for code in range(256):
        gy, gx = divmod(code, 16)
        for r in range(cell * zoom):
            for c in range(cell * zoom):
                y, x = r // zoom - 2, c // zoom - 2
                inside = 0 <= y < 16 and 0 <= x < 16
                v = 0 if inside and g[code][y][x] else (225 if inside else 255)
                pix[(gy * cell * zoom + r) * size + gx * cell * zoom + c] = v
    with open(path, "wb") as f:
        f.write(b"P5 %d %d 255\n" % (size, size) + bytes(pix))


def main():
    g = compose(read_glyphs(os.path.join(HERE, "bold16.txt")))
    check(g)
    write_cpp(g)
    if len(sys.argv) == 3 and sys.argv[1] == "--sheet":
        write_sheet(g, sys.argv[2])


if __name__ == "__main__":
    main()
