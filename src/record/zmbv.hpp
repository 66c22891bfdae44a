// The ZMBV video encoder: the data of one "00dc" chunk per recorded frame.
//
// The captured 8-bit frame is first turned into a 32-bit image through its palette and
// the fade level; then it is written either whole (a key frame, starting a new zlib
// stream) or as the 16x16 blocks that changed since the previous image, XORed with it
// (a delta frame, continuing the stream). One fixed subset of the format is written:
// version 0.1, zlib, 32 bits per pixel, 16x16 blocks, motion vectors always zero. The
// recording writes those bytes from the frames' indices and colours (zmbv_encode_indexed)
// without making the 32-bit images whole.
//
// Each encoder is a ZmbvEncoder of its own, passed to every call; its compressed bytes go
// to the AVI writer, and the caller frames them as a chunk.
#pragma once

#include <cstdint>

#include "gfx/palette.hpp"
#include "record/deflate.hpp"

enum class FrameKind {
    key,    // the whole image, in a zlib stream of its own
    delta,  // the blocks that changed, continuing the stream of the frames before
};

struct ZmbvEncoder {
    // The images (blue, green, red, 0 per pixel).
    uint8_t* current_image = nullptr;
    uint8_t* previous_image = nullptr;
    // What the previous image was made from, to know a repeat without converting it.
    bool image_known = false;
    Palette image_palette{};
    uint32_t image_level = 0;
    DeflateEncoder deflate;
};

// What both forms of the video share (pixel_bytes 4 or 1, the 32-bit and the palette form).
// The frame header of a key frame in the given format and zlib's header, then a fixed block.
void zmbv_begin_key_frame(DeflateEncoder& deflate, uint8_t format);
// The picture's rows, each with the row above as its second candidate.
void zmbv_encode_rows(DeflateEncoder& deflate, const uint8_t* picture, uint32_t pixel_bytes);
// The block table of the 16x16 blocks whose pixels differ, then the XOR of each such block,
// row by row.
void zmbv_encode_changed_blocks(DeflateEncoder& deflate, const uint8_t* current, const uint8_t* previous,
                                uint32_t pixel_bytes);

// Gives the encoder its buffers, zeroed; false when any is missing. Every allocation is
// tried, so after a failure zmbv_release frees what was obtained.
bool zmbv_allocate(ZmbvEncoder& encoder);
// Frees the buffers; safe with any of them missing.
void zmbv_release(ZmbvEncoder& encoder);

// The colours a recording shows for a palette of 6-bit levels at a fade level 0..256: each
// level c becomes the byte (c << 2) | (c >> 4), scaled by (value * level) >> 8; red, green,
// blue per entry into out768. Both forms of the video take their colours from here, so
// that they decode to the same picture.
void zmbv_output_palette(const uint8_t* palette768, uint32_t level, uint8_t* out768);

// The 32-bit colour of each index (blue, green, red, 0 in memory) for a palette of 6-bit
// levels at a fade level, through zmbv_output_palette: zmbv_colour_count entries.
void zmbv_colour_table(const uint8_t* palette768, uint32_t level, uint32_t* colours);

// Fills the current image from a frame of screen_bytes and a palette of 6-bit levels,
// through zmbv_output_palette; pixels are blue, green, red, 0.
void palette_to_bgr0(ZmbvEncoder& encoder, const uint8_t* frame8, const uint8_t* palette768, uint32_t level);
// The same into any image of rec_image_bytes.
void palette_to_bgr0_into(uint8_t* image, const uint8_t* frame8, const uint8_t* palette768, uint32_t level);

// Writes the current image against the previous one.
void zmbv_encode_frame(ZmbvEncoder& encoder, FrameKind kind);

// Writes the previous image again, as zmbv_encode_frame would for an identical current
// image, without converting or comparing anything.
void zmbv_encode_repeat(ZmbvEncoder& encoder, FrameKind kind);

// Writes current (a key frame) or current against previous (a delta), both images of
// rec_image_bytes that the caller keeps; the encoder's own images are not touched, its rows
// serve as scratch. Encoders working on different frames at once share nothing.
void zmbv_encode_images(ZmbvEncoder& encoder, FrameKind kind, const uint8_t* current, const uint8_t* previous);

// The bytes zmbv_encode_images writes for the images of frame8 through colours and of
// previous8 through previous_colours (colour tables of zmbv_colour_table), made from the
// indices without converting the pictures whole: a key frame is converted into the
// encoder's current image, a delta frame's changed blocks one at a time.
void zmbv_encode_indexed(ZmbvEncoder& encoder, FrameKind kind, const uint8_t* frame8, const uint32_t* colours,
                         const uint8_t* previous8, const uint32_t* previous_colours);

// One recorded frame: frame8 through palette at level. When nothing new was presented
// (fresh false) and the colours are those of the previous image, the previous image is
// repeated; otherwise the frame is converted, encoded and becomes the previous image.
void zmbv_encode_picture(ZmbvEncoder& encoder, FrameKind kind, const uint8_t* frame8, const Palette& palette,
                         uint32_t level, bool fresh);
