// UTF-8 to code page 850: every string of the program is stored as UTF-8 (French, with
// typographic quotes and ellipses) and shown through 8-bit glyph sets in code page 850.
#pragma once

#include <cstdint>

// Decodes one code point and moves the cursor past it. Only the shape of the bytes is
// checked: a stray or invalid lead byte gives U+FFFD and moves by one; a missing
// continuation byte gives U+FFFD and leaves the cursor on that byte, so that it is decoded
// anew (a NUL therefore still ends the text). Overlong forms and surrogates pass.
uint32_t utf8_decode(const char*& cursor);

// Converts NUL-terminated UTF-8 into NUL-terminated code page 850, at most 511 characters
// (a replacement that does not fit is cut). Carriage returns are dropped; no-break and thin
// spaces become spaces; typographic quotes, dashes and ellipses their ASCII forms; OE and
// the euro sign are spelt out; anything else without a code becomes "?".
// The result lives in one of eight rotating buffers: it stays valid for 8 more calls.
const char* utf8_to_cp850(const char* text);
