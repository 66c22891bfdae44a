// The ZMBV encoder: palette conversion, key frames and delta frames.
#include "record/zmbv.hpp"

#include <cstring>
#include <new>
#include <utility>

#include "record/buffers.hpp"
#include "record/format.hpp"

namespace {

// The last block row may be cut off by the bottom of the picture: with a height of 200, block row
// 12 would start at 192 and get 8 rows. block_row must start inside the picture, since the
// unsigned subtraction would wrap otherwise. Only the height is clamped; the block loops take
// full-width blocks, so the picture's width must be a whole number of blocks.
constexpr uint32_t block_rows_high(uint32_t block_row) {
    const uint32_t top = block_row * zmbv_block_size;
    return screen_height - top < zmbv_block_size ? screen_height - top : zmbv_block_size;
}

// The two forms differ only in the bytes of a pixel; each gets its own copy of the loops,
// with the sizes known to the compiler.
template <uint32_t pixel_bytes>
struct Layout {
    static constexpr uint32_t row_bytes = screen_width * pixel_bytes;
    static constexpr uint32_t block_row_bytes = zmbv_block_size * pixel_bytes;
    // xor_row steps through a block row 8 bytes at a time and has no loop for a remainder.
    static_assert(block_row_bytes % 8 == 0);
};

template <uint32_t pixel_bytes>
void encode_rows(DeflateEncoder& d, const uint8_t* picture) {
    constexpr uint32_t row_bytes = Layout<pixel_bytes>::row_bytes;
    for (uint32_t y = 0; y < screen_height; ++y) {
        const uint8_t* row = picture + y * row_bytes;
        // The top row gets null because a row above it would lie before the start of the picture.
        deflate_encode_span(d, row, y ? row - row_bytes : nullptr, static_cast<int>(row_bytes));
    }
}

// True when any pixel row of the block differs; stops at the first row that does.
template <uint32_t pixel_bytes>
bool block_changed(const uint8_t* current, const uint8_t* previous, uint32_t offset, uint32_t rows) {
    using L = Layout<pixel_bytes>;
    // offset moves down by a whole picture row, while the comparison covers just the block's own
    // bytes in it.
    for (uint32_t y = 0; y < rows; ++y, offset += L::row_bytes)
        if (std::memcmp(current + offset, previous + offset, L::block_row_bytes) != 0) return true;
    return false;
}

template <uint32_t pixel_bytes>
void xor_row(uint8_t* out, const uint8_t* a, const uint8_t* b) {
    // Going through memcpy lets a and b have any alignment. The byte order of the machine does not
    // matter, as XOR never carries between bytes.
    for (uint32_t i = 0; i < Layout<pixel_bytes>::block_row_bytes; i += 8) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        x ^= y;
        std::memcpy(out + i, &x, 8);
    }
}

// Works in two passes because the whole table precedes the block data in the stream. The second
// pass follows the table in the same block order, which is how a decoder matches data to blocks.
template <uint32_t pixel_bytes>
void encode_changed_blocks(DeflateEncoder& d, const uint8_t* current, const uint8_t* previous, uint8_t* row_a,
                           uint8_t* row_b) {
    using L = Layout<pixel_bytes>;
    // Two bytes per block, one for each motion component. The second stays 0, and the first is 0
    // or 1, its low bit announcing XOR data.
    uint8_t table[zmbv_block_table_bytes] = {};
    for (uint32_t i = 0; i < zmbv_block_rows; ++i) {
        for (uint32_t j = 0; j < zmbv_block_columns; ++j) {
            const uint32_t offset = i * zmbv_block_size * L::row_bytes + j * L::block_row_bytes;
            if (block_changed<pixel_bytes>(current, previous, offset, block_rows_high(i)))
                table[(i * zmbv_block_columns + j) * 2] = 1;  // XOR data follows, no motion
        }
    }
    deflate_encode_span(d, table, nullptr, static_cast<int>(zmbv_block_table_bytes));

    // Two rows take turns so that the XOR row just encoded stays intact as a reference while the
    // next is computed. At a block's first row, other holds nothing from this block, so null is
    // passed instead.
    uint8_t* active = row_a;
    uint8_t* other = row_b;
    for (uint32_t k = 0; k < zmbv_block_columns * zmbv_block_rows; ++k) {
        if (!table[k * 2]) continue;
        const uint32_t i = k / zmbv_block_columns;
        const uint32_t j = k % zmbv_block_columns;
        // Rebuilds the offset the first pass used: with 20 blocks across, k = 25 would be block
        // row 1, column 5.
        uint32_t offset = i * zmbv_block_size * L::row_bytes + j * L::block_row_bytes;
        const uint32_t rows = block_rows_high(i);
        for (uint32_t y = 0; y < rows; ++y, offset += L::row_bytes) {
            xor_row<pixel_bytes>(active, current + offset, previous + offset);
            // The row above within the block was the span encoded just before.
            deflate_encode_span(d, active, y ? other : nullptr, static_cast<int>(L::block_row_bytes));
            std::swap(active, other);
        }
    }
}

void write_key_frame(DeflateEncoder& d, const uint8_t* image) {
    zmbv_begin_key_frame(d, zmbv_format_32bpp);
    encode_rows<4>(d, image);
}

// The flag byte 0 goes out uncompressed, without the key frame bit. No zlib header follows it,
// because the decoder is still inside the stream begun by the last key frame.
void write_delta_frame(ZmbvEncoder& e, const uint8_t* current, const uint8_t* previous) {
    deflate_out_byte(e.deflate, 0);
    deflate_begin_fixed_block(e.deflate);
    encode_changed_blocks<4>(e.deflate, current, previous, e.row_a, e.row_b);
}

}  // namespace

// The order is fixed by the format: seven uncompressed bytes, then the two that open a new zlib
// stream, then compressed data. The block is left open for the caller to fill.
void zmbv_begin_key_frame(DeflateEncoder& deflate, uint8_t format) {
    const uint8_t header[7] = {
        zmbv_flag_keyframe, zmbv_version_major, zmbv_version_minor, zmbv_compression_zlib, format,
        zmbv_block_size,    zmbv_block_size};
    for (uint8_t b : header) deflate_out_byte(deflate, b);
    deflate_out_byte(deflate, zlib_header[0]);
    deflate_out_byte(deflate, zlib_header[1]);
    deflate_begin_fixed_block(deflate);
}

// Any pixel_bytes other than 4 is taken as the one-byte form.
void zmbv_encode_rows(DeflateEncoder& deflate, const uint8_t* picture, uint32_t pixel_bytes) {
    if (pixel_bytes == 4)
        encode_rows<4>(deflate, picture);
    else
        encode_rows<1>(deflate, picture);
}

void zmbv_encode_changed_blocks(DeflateEncoder& deflate, const uint8_t* current, const uint8_t* previous,
                                uint32_t pixel_bytes, uint8_t* row_a, uint8_t* row_b) {
    if (pixel_bytes == 4)
        encode_changed_blocks<4>(deflate, current, previous, row_a, row_b);
    else
        encode_changed_blocks<1>(deflate, current, previous, row_a, row_b);
}

bool zmbv_allocate(ZmbvEncoder& encoder) {
    bool ok = allocate(encoder.current_image, rec_image_bytes);
    // The call stands left of && so that an earlier failure does not skip it.
    ok = allocate(encoder.previous_image, rec_image_bytes) && ok;
    ok = allocate(encoder.row_a, rec_row_bytes) && ok;
    ok = allocate(encoder.row_b, rec_row_bytes) && ok;
    return ok;
}

void zmbv_release(ZmbvEncoder& encoder) {
    release_array(encoder.current_image);
    release_array(encoder.previous_image);
    release_array(encoder.row_a);
    release_array(encoder.row_b);
}

void zmbv_output_palette(const uint8_t* palette768, uint32_t level, uint8_t* out768) {
    for (uint32_t i = 0; i < zmbv_palette_bytes; ++i) {
        const uint32_t six = palette768[i];
        const uint8_t value = static_cast<uint8_t>((six << 2) | (six >> 4));
        // Level 256 leaves the value unchanged, and above it the byte could overflow. For example,
        // 63 widens to 255, and at level 128 becomes 255 * 128 >> 8 = 127.
        out768[i] = static_cast<uint8_t>((value * level) >> 8);
    }
}

void palette_to_bgr0(ZmbvEncoder& encoder, const uint8_t* frame8, const uint8_t* palette768, uint32_t level) {
    palette_to_bgr0_into(encoder.current_image, frame8, palette768, level);
}

void palette_to_bgr0_into(uint8_t* image, const uint8_t* frame8, const uint8_t* palette768, uint32_t level) {
    uint8_t rgb[zmbv_palette_bytes];
    zmbv_output_palette(palette768, level, rgb);
    // Each entry is a finished pixel, so fade and widening are computed 256 times rather than once
    // per pixel. Filling it by memcpy keeps the bytes in blue, green, red, 0 order on any machine.
    uint32_t colour[256];
    for (int k = 0; k < 256; ++k) {
        const uint8_t bgr0[4] = {rgb[k * 3 + 2], rgb[k * 3 + 1], rgb[k * 3], 0};
        std::memcpy(&colour[k], bgr0, 4);
    }
    uint8_t* out = image;
    for (uint32_t p = 0; p < screen_bytes; ++p, out += 4) std::memcpy(out, &colour[frame8[p]], 4);
}

void zmbv_encode_frame(ZmbvEncoder& encoder, FrameKind kind) {
    deflate_reset(encoder.deflate);
    if (kind == FrameKind::key)
        write_key_frame(encoder.deflate, encoder.current_image);
    else
        write_delta_frame(encoder, encoder.current_image, encoder.previous_image);
    // The flush ends the frame on a byte boundary without ending the zlib stream, so a following
    // delta can continue it.
    deflate_sync_flush(encoder.deflate);
}

void zmbv_encode_images(ZmbvEncoder& encoder, FrameKind kind, const uint8_t* current, const uint8_t* previous) {
    deflate_reset(encoder.deflate);
    if (kind == FrameKind::key)
        write_key_frame(encoder.deflate, current);
    else
        write_delta_frame(encoder, current, previous);
    deflate_sync_flush(encoder.deflate);
}

void zmbv_encode_repeat(ZmbvEncoder& encoder, FrameKind kind) {
    DeflateEncoder& d = encoder.deflate;
    deflate_reset(d);
    if (kind == FrameKind::key) {
        // A key frame must carry the whole image even when nothing changed. It comes from
        // previous_image, since after the swap in zmbv_encode_picture current_image holds an older
        // picture.
        write_key_frame(d, encoder.previous_image);
    } else {
        // No block changed: the flag byte and an all-zero block table.
        deflate_out_byte(d, 0);
        deflate_begin_fixed_block(d);
        const uint8_t table[zmbv_block_table_bytes] = {};
        deflate_encode_span(d, table, nullptr, static_cast<int>(zmbv_block_table_bytes));
    }
    deflate_sync_flush(d);
}

// With fresh false and unchanged colours frame8 is not read at all, so the caller must pass fresh
// whenever its contents changed. A changed fade level alone forces a new conversion.
void zmbv_encode_picture(ZmbvEncoder& encoder, FrameKind kind, const uint8_t* frame8, const Palette& palette,
                         uint32_t level, bool fresh) {
    if (!fresh && encoder.image_known && level == encoder.image_level && palette == encoder.image_palette) {
        // Nothing presented and the same colours: the image is the last one again (most
        // passes, as scenes draw one frame in three), so it is neither converted nor
        // compared. The bytes are those of an encoded identical image.
        zmbv_encode_repeat(encoder, kind);
        return;
    }
    palette_to_bgr0(encoder, frame8, palette.data(), level);
    zmbv_encode_frame(encoder, kind);
    // Only the pointers change places: the picture just encoded becomes the reference, and the
    // older buffer is overwritten by the next conversion. The palette and level stored below must
    // describe that same reference, or a later repeat would be detected wrongly.
    std::swap(encoder.current_image, encoder.previous_image);
    encoder.image_known = true;
    encoder.image_palette = palette;
    encoder.image_level = level;
}
