// The ZMBV video encoder: one "00dc" chunk per recorded frame.
//
// The captured 8-bit frame is first turned into a 32-bit image through its palette and
// the fade level; then it is written either whole (a key frame, starting a new zlib
// stream) or as the 16x16 blocks that changed since the previous image, XORed with it
// (a delta frame, continuing the stream). One fixed subset of the format is written:
// version 0.1, zlib, 32 bits per pixel, 16x16 blocks, motion vectors always zero.
// The images live in the Recorder record (avi.hpp); the recording control swaps them.
#pragma once

#include <cstdint>

// Fills the recorder's current image from a 64,000-byte frame and a 768-byte palette of
// 6-bit levels: each level c becomes the byte (c << 2) | (c >> 4), scaled by
// (value * level) >> 8 with level 0..256; pixels are blue, green, red, 0.
void palette_to_bgr0(const uint8_t* frame8, const uint8_t* palette768, uint32_t level);

// Writes the current image against the previous one; key != 0 makes a key frame.
// Does nothing when the recorder already has an error.
void zmbv_encode_frame(int key);

// Writes the last encoded image (the previous one) again, as zmbv_encode_frame would for
// an identical current image, without converting or comparing anything.
void zmbv_encode_repeat(int key);
