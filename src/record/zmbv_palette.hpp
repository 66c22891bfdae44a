// The ZMBV video in its 8-bit palette form (/PAL8): the data of one "00dc" chunk per frame.
//
// The screen's palette indices are written as they are, beside the palette the recording
// shows (zmbv_output_palette: widened and faded, 8 bits per component), so the picture
// decodes to exactly what the 32-bit form gives, from a quarter of the pixel data. A key
// frame holds the palette and the whole picture in a zlib stream of its own. A delta frame
// continues the stream: the XOR of the palette with the previous one when it changed
// (zmbv_flag_delta_palette), then the block table and the XOR of the 16x16 blocks whose
// indices changed. A colour change alone therefore costs one palette, not the picture.
//
// Nothing is kept between calls: the caller holds the frame and palette written last and
// passes them in, and the bytes go through the DeflateEncoder it gives, to the AVI writer.
#pragma once

#include <cstdint>

#include "record/deflate.hpp"
#include "record/zmbv.hpp"

// Writes frame8 (screen_bytes indices) with palette768 (the output palette). For a delta
// frame, previous8 and previous_palette768 are the frame and palette written last; a key
// frame does not read them (they may be null).
void zmbv_palette_encode_frame(DeflateEncoder& deflate, FrameKind kind, const uint8_t* frame8,
                               const uint8_t* palette768, const uint8_t* previous8, const uint8_t* previous_palette768);

// Writes the frame written last again (frame8 and palette768 are that frame), as
// zmbv_palette_encode_frame would for an identical frame, without comparing anything.
void zmbv_palette_encode_repeat(DeflateEncoder& deflate, FrameKind kind, const uint8_t* frame8,
                                const uint8_t* palette768);
