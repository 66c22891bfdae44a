// The ZMBV encoder's 8-bit palette form: key frames, delta frames with the palette's XOR.
#include "record/zmbv_palette.hpp"

#include <cstring>

#include "record/format.hpp"

namespace {

// A decoder skips the block table padded to a multiple of 4 bytes; ours needs no padding.
static_assert(zmbv_block_table_bytes % 4 == 0);

constexpr uint32_t row_bytes = screen_width;

constexpr uint32_t block_rows_high(uint32_t block_row) {
    const uint32_t top = block_row * zmbv_block_size;
    return screen_height - top < zmbv_block_size ? screen_height - top : zmbv_block_size;
}

void write_key_frame(DeflateEncoder& d, const uint8_t* frame8, const uint8_t* palette768) {
    const uint8_t header[7] = {zmbv_flag_keyframe, zmbv_version_major, zmbv_version_minor, zmbv_compression_zlib,
                               zmbv_format_8bpp,   zmbv_block_size,    zmbv_block_size};
    for (uint8_t b : header) deflate_out_byte(d, b);
    deflate_out_byte(d, zlib_header[0]);
    deflate_out_byte(d, zlib_header[1]);
    deflate_begin_fixed_block(d);
    deflate_encode_span(d, palette768, nullptr, static_cast<int>(zmbv_palette_bytes));
    for (uint32_t y = 0; y < screen_height; ++y) {
        const uint8_t* row = frame8 + y * row_bytes;
        deflate_encode_span(d, row, y ? row - row_bytes : nullptr, static_cast<int>(row_bytes));
    }
}

// True when any row of the block differs; stops at the first row that does.
bool block_changed(const uint8_t* current, const uint8_t* previous, uint32_t offset, uint32_t rows) {
    for (uint32_t y = 0; y < rows; ++y, offset += row_bytes)
        if (std::memcmp(current + offset, previous + offset, zmbv8_block_row_bytes) != 0) return true;
    return false;
}

void write_delta_frame(DeflateEncoder& d, const uint8_t* frame8, const uint8_t* palette768, const uint8_t* previous8,
                       const uint8_t* previous_palette768) {
    // A fade changes every colour and no index: the palette's XOR carries it, and the
    // blocks stay unchanged.
    const bool palette_changed = std::memcmp(palette768, previous_palette768, zmbv_palette_bytes) != 0;
    deflate_out_byte(d, palette_changed ? zmbv_flag_delta_palette : 0);
    deflate_begin_fixed_block(d);
    if (palette_changed) {
        uint8_t palette_xor[zmbv_palette_bytes];
        for (uint32_t i = 0; i < zmbv_palette_bytes; ++i)
            palette_xor[i] = static_cast<uint8_t>(palette768[i] ^ previous_palette768[i]);
        deflate_encode_span(d, palette_xor, nullptr, static_cast<int>(zmbv_palette_bytes));
    }

    uint8_t table[zmbv_block_table_bytes] = {};
    for (uint32_t i = 0; i < zmbv_block_rows; ++i) {
        for (uint32_t j = 0; j < zmbv_block_columns; ++j) {
            const uint32_t offset = i * zmbv_block_size * row_bytes + j * zmbv8_block_row_bytes;
            if (block_changed(frame8, previous8, offset, block_rows_high(i)))
                table[(i * zmbv_block_columns + j) * 2] = 1;  // XOR data follows, no motion
        }
    }
    deflate_encode_span(d, table, nullptr, static_cast<int>(zmbv_block_table_bytes));

    uint8_t rows[2][zmbv8_block_row_bytes];
    int active = 0;
    for (uint32_t k = 0; k < zmbv_block_columns * zmbv_block_rows; ++k) {
        if (!table[k * 2]) continue;
        const uint32_t i = k / zmbv_block_columns;
        const uint32_t j = k % zmbv_block_columns;
        uint32_t offset = i * zmbv_block_size * row_bytes + j * zmbv8_block_row_bytes;
        const uint32_t high = block_rows_high(i);
        for (uint32_t y = 0; y < high; ++y, offset += row_bytes) {
            uint8_t* out = rows[active];
            for (uint32_t x = 0; x < zmbv8_block_row_bytes; ++x)
                out[x] = static_cast<uint8_t>(frame8[offset + x] ^ previous8[offset + x]);
            // The row above within the block was the span encoded just before.
            deflate_encode_span(d, out, y ? rows[1 - active] : nullptr, static_cast<int>(zmbv8_block_row_bytes));
            active = 1 - active;
        }
    }
}

}  // namespace

void zmbv_palette_encode_frame(DeflateEncoder& deflate, FrameKind kind, const uint8_t* frame8,
                               const uint8_t* palette768, const uint8_t* previous8,
                               const uint8_t* previous_palette768) {
    deflate_reset(deflate);
    if (kind == FrameKind::key)
        write_key_frame(deflate, frame8, palette768);
    else
        write_delta_frame(deflate, frame8, palette768, previous8, previous_palette768);
    deflate_sync_flush(deflate);
}

void zmbv_palette_encode_repeat(DeflateEncoder& deflate, FrameKind kind, const uint8_t* frame8,
                                const uint8_t* palette768) {
    deflate_reset(deflate);
    if (kind == FrameKind::key) {
        write_key_frame(deflate, frame8, palette768);
    } else {
        // Same palette, no block changed: the flag byte and an all-zero block table.
        deflate_out_byte(deflate, 0);
        deflate_begin_fixed_block(deflate);
        const uint8_t table[zmbv_block_table_bytes] = {};
        deflate_encode_span(deflate, table, nullptr, static_cast<int>(zmbv_block_table_bytes));
    }
    deflate_sync_flush(deflate);
}
