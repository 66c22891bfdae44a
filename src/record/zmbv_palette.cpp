// The ZMBV encoder's 8-bit palette form: key frames, delta frames with the palette's XOR.
#include "record/zmbv_palette.hpp"

#include <cstring>

#include "record/format.hpp"

namespace {

// A decoder skips the block table padded to a multiple of 4 bytes; ours needs no padding.
static_assert(zmbv_block_table_bytes % 4 == 0);

void write_key_frame(DeflateEncoder& d, const uint8_t* frame8, const uint8_t* palette768) {
    zmbv_begin_key_frame(d, zmbv_format_8bpp);
    deflate_encode_span(d, palette768, nullptr, static_cast<int>(zmbv_palette_bytes));
    zmbv_encode_rows(d, frame8, 1);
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
    zmbv_encode_changed_blocks(d, frame8, previous8, 1);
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
