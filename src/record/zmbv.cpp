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

// The XOR of a block, its rows laid end to end: how deflate_encode_rows takes them.
template <uint32_t pixel_bytes>
void xor_block(uint8_t* out, const uint8_t* a, const uint8_t* b, uint32_t offset, uint32_t rows) {
    using L = Layout<pixel_bytes>;
    for (uint32_t y = 0; y < rows; ++y, offset += L::row_bytes, out += L::block_row_bytes)
        for (uint32_t i = 0; i < L::block_row_bytes; i += 8) {
            uint64_t x;
            uint64_t z;
            std::memcpy(&x, a + offset + i, 8);
            std::memcpy(&z, b + offset + i, 8);
            x ^= z;
            std::memcpy(out + i, &x, 8);
        }
}

constexpr uint32_t block_offset(uint32_t i, uint32_t j, uint32_t row_bytes, uint32_t block_row_bytes) {
    return i * zmbv_block_size * row_bytes + j * block_row_bytes;
}

// The block table of the blocks `changed(i, j)` finds changed, then the XOR of each such
// block that `fill(block, i, j, rows)` lays out, its rows end to end: the layout of every
// delta frame, whatever its pictures are made of.
template <uint32_t block_row_bytes, typename Changed, typename Fill>
void encode_blocks(DeflateEncoder& d, Changed changed, Fill fill) {
    uint8_t table[zmbv_block_table_bytes] = {};
    for (uint32_t i = 0; i < zmbv_block_rows; ++i)
        for (uint32_t j = 0; j < zmbv_block_columns; ++j)
            if (changed(i, j, block_rows_high(i)))
                table[(i * zmbv_block_columns + j) * 2] = 1;  // XOR data follows, no motion
    deflate_encode_span(d, table, nullptr, static_cast<int>(zmbv_block_table_bytes));

    alignas(16) uint8_t block[zmbv_block_size * block_row_bytes];
    for (uint32_t k = 0; k < zmbv_block_columns * zmbv_block_rows; ++k) {
        if (!table[k * 2]) continue;
        const uint32_t i = k / zmbv_block_columns;
        const uint32_t rows = block_rows_high(i);
        fill(block, i, k % zmbv_block_columns, rows);
        deflate_encode_rows(d, block, static_cast<int>(rows), static_cast<int>(block_row_bytes));
    }
}

template <uint32_t pixel_bytes>
void encode_changed_blocks(DeflateEncoder& d, const uint8_t* current, const uint8_t* previous) {
    using L = Layout<pixel_bytes>;
    const auto offset = [](uint32_t i, uint32_t j) { return block_offset(i, j, L::row_bytes, L::block_row_bytes); };
    encode_blocks<L::block_row_bytes>(
        d,
        [&](uint32_t i, uint32_t j, uint32_t rows) {
            return block_changed<pixel_bytes>(current, previous, offset(i, j), rows);
        },
        [&](uint8_t* block, uint32_t i, uint32_t j, uint32_t rows) {
            xor_block<pixel_bytes>(block, current, previous, offset(i, j), rows);
        });
}

// ---- The 32-bit form straight from palette indices ----
//
// A picture is kept as its indices and the 256 colours they stand for; a delta frame's
// XOR is made block by block from both pictures' indices, never from whole 32-bit images,
// which would be written and read again through memory for every frame.

// A pixel row of a block whose colours differ in the two pictures. Where both pictures
// have the same colours, equal indices mean equal colours; different indices may still
// show the same colour, so colours decide.
bool indexed_row_changed(const uint8_t* a, const uint32_t* colours, const uint8_t* b, const uint32_t* previous_colours,
                         bool same_colours) {
    if (same_colours && std::memcmp(a, b, zmbv_block_size) == 0) return false;
    for (uint32_t x = 0; x < zmbv_block_size; ++x)
        if (colours[a[x]] != previous_colours[b[x]]) return true;
    return false;
}

void xor_indexed_block(uint8_t* out, const uint8_t* current8, const uint32_t* colours, const uint8_t* previous8,
                       const uint32_t* previous_colours, uint32_t offset, uint32_t rows) {
    for (uint32_t y = 0; y < rows; ++y, offset += screen_width, out += zmbv_block_row_bytes) {
        const uint8_t* a = current8 + offset;
        const uint8_t* b = previous8 + offset;
        for (uint32_t x = 0; x < zmbv_block_size; ++x) {
            const uint32_t v = colours[a[x]] ^ previous_colours[b[x]];
            std::memcpy(out + 4 * x, &v, 4);
        }
    }
}

void write_indexed_delta_frame(DeflateEncoder& d, const uint8_t* current8, const uint32_t* colours,
                               const uint8_t* previous8, const uint32_t* previous_colours) {
    deflate_out_byte(d, 0);
    deflate_begin_fixed_block(d);
    const bool same_colours = std::memcmp(colours, previous_colours, zmbv_colour_table_bytes) == 0;
    const auto offset = [](uint32_t i, uint32_t j) { return block_offset(i, j, screen_width, zmbv_block_size); };
    encode_blocks<zmbv_block_row_bytes>(
        d,
        [&](uint32_t i, uint32_t j, uint32_t rows) {
            uint32_t at = offset(i, j);
            for (uint32_t y = 0; y < rows; ++y, at += screen_width)
                if (indexed_row_changed(current8 + at, colours, previous8 + at, previous_colours, same_colours))
                    return true;
            return false;
        },
        [&](uint8_t* block, uint32_t i, uint32_t j, uint32_t rows) {
            xor_indexed_block(block, current8, colours, previous8, previous_colours, offset(i, j), rows);
        });
}

void fill_image(uint8_t* image, const uint8_t* frame8, const uint32_t* colours) {
    uint8_t* out = image;
    for (uint32_t p = 0; p < screen_bytes; ++p, out += 4) std::memcpy(out, &colours[frame8[p]], 4);
}

void write_key_frame(DeflateEncoder& d, const uint8_t* image) {
    zmbv_begin_key_frame(d, zmbv_format_32bpp);
    encode_rows<4>(d, image);
}

void write_delta_frame(ZmbvEncoder& e, const uint8_t* current, const uint8_t* previous) {
    deflate_out_byte(e.deflate, 0);
    deflate_begin_fixed_block(e.deflate);
    encode_changed_blocks<4>(e.deflate, current, previous);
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
                                uint32_t pixel_bytes) {
    if (pixel_bytes == 4)
        encode_changed_blocks<4>(deflate, current, previous);
    else
        encode_changed_blocks<1>(deflate, current, previous);
}

bool zmbv_allocate(ZmbvEncoder& encoder) {
    bool ok = allocate(encoder.current_image, rec_image_bytes);
    ok = allocate(encoder.previous_image, rec_image_bytes) && ok;
    return ok;
}

void zmbv_release(ZmbvEncoder& encoder) {
    release_array(encoder.current_image);
    release_array(encoder.previous_image);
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

void zmbv_colour_table(const uint8_t* palette768, uint32_t level, uint32_t* colours) {
    uint8_t rgb[zmbv_palette_bytes];
    zmbv_output_palette(palette768, level, rgb);
    for (uint32_t k = 0; k < zmbv_colour_count; ++k) {
        const uint8_t bgr0[4] = {rgb[k * 3 + 2], rgb[k * 3 + 1], rgb[k * 3], 0};
        std::memcpy(&colours[k], bgr0, 4);
    }
}

void palette_to_bgr0_into(uint8_t* image, const uint8_t* frame8, const uint8_t* palette768, uint32_t level) {
    uint32_t colours[zmbv_colour_count];
    zmbv_colour_table(palette768, level, colours);
    fill_image(image, frame8, colours);
}

void zmbv_encode_indexed(ZmbvEncoder& encoder, FrameKind kind, const uint8_t* frame8, const uint32_t* colours,
                         const uint8_t* previous8, const uint32_t* previous_colours) {
    deflate_reset(encoder.deflate);
    if (kind == FrameKind::key) {
        // One key frame in 300: made whole into the encoder's own image, then written.
        fill_image(encoder.current_image, frame8, colours);
        write_key_frame(encoder.deflate, encoder.current_image);
    } else {
        write_indexed_delta_frame(encoder.deflate, frame8, colours, previous8, previous_colours);
    }
    deflate_sync_flush(encoder.deflate);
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
