// The constants of the formats the recorder writes, gathered in one place: the RIFF/AVI
// container layout, deflate's fixed Huffman code and its length/distance tables
// (RFC 1951), and the ZMBV frame header. Everything here is fixed by the formats or by
// the recording's shape (320x200, 70 frames a second, 22,050 Hz mono sound).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/device.hpp"
#include "platform/frame_clock.hpp"

// ---- Recording shape ---------------------------------------------------------------

// The picture is the screen's (screen_width x screen_height, one palette index per pixel),
// one frame per tick.
constexpr uint32_t rec_image_bytes = screen_bytes * 4;  // blue, green, red, 0
constexpr uint32_t rec_row_bytes = screen_width * 4;
constexpr uint32_t rec_audio_rate = output_rate;                               // the sound as it plays
constexpr uint32_t rec_samples_per_frame = rec_audio_rate / ticks_per_second;  // 315, exactly
constexpr uint32_t rec_audio_chunk_bytes = rec_samples_per_frame * 2;          // 630

// ---- AVI -----------------------------------------------------------------------------

constexpr uint32_t avi_microseconds_per_frame = 1000000 / ticks_per_second;  // 14285
constexpr uint32_t avi_flag_has_index = 0x10;                                // AVIF_HASINDEX
constexpr uint32_t avi_flag_interleaved = 0x100;                             // AVIF_ISINTERLEAVED
constexpr uint32_t avi_main_flags = avi_flag_has_index | avi_flag_interleaved;
constexpr uint32_t avi_index_keyframe = 0x10;   // AVIIF_KEYFRAME
constexpr char avi_video_chunk[] = "00dc";      // stream 0, compressed video
constexpr char avi_audio_chunk[] = "01wb";      // stream 1, audio
constexpr uint32_t avi_audio_sample_bytes = 2;  // one mono 16-bit sample
constexpr uint32_t avi_index_growth = 4096;     // index entries added per reallocation
constexpr uint32_t avi_index_entry_bytes = 16;
constexpr uint32_t avi_audio_buffer_size = rec_audio_chunk_bytes + 8;  // 638
// While recording, the header's sizes and lengths are brought up to date this often (two
// seconds of recording), so that a killed program leaves a file that plays that far.
constexpr uint32_t avi_progress_patch_frames = 2 * ticks_per_second;

// Where the fixed header puts things (byte offsets from the start of the file). The
// writer remembers the positions as it writes; these are the values it must find.
constexpr uint32_t avi_hdrl_size_at = 16;
constexpr uint32_t avi_video_strl_size_at = 92;
constexpr uint32_t avi_audio_strl_size_at = 216;
constexpr uint32_t avi_main_flags_at = 44;
constexpr uint32_t avi_movi_size_at = 318;
constexpr uint32_t avi_movi_base = 322;  // the "movi" code; index offsets count from here
constexpr uint32_t avi_header_bytes = 326;

// ---- Deflate (RFC 1951) -------------------------------------------------------------

constexpr int deflate_out_size = 16384;
constexpr int deflate_min_match = 3;
constexpr int deflate_max_match = 258;
constexpr int deflate_end_of_block = 256;

struct DeflateRange {
    uint16_t base;
    uint8_t extra_bits;
};

// Length symbol 257 + i -> the shortest length it codes and its extra bits (3.2.5).
constexpr std::array<DeflateRange, 29> deflate_length_table{{
    {3, 0},  {4, 0},  {5, 0},  {6, 0},   {7, 0},   {8, 0},   {9, 0},   {10, 0},  {11, 1},  {13, 1},
    {15, 1}, {17, 1}, {19, 2}, {23, 2},  {27, 2},  {31, 2},  {35, 3},  {43, 3},  {51, 3},  {59, 3},
    {67, 4}, {83, 4}, {99, 4}, {115, 4}, {131, 5}, {163, 5}, {195, 5}, {227, 5}, {258, 0},
}};

// Distance code j -> the shortest distance it codes and its extra bits (3.2.5).
constexpr std::array<DeflateRange, 30> deflate_distance_table{{
    {1, 0},     {2, 0},     {3, 0},     {4, 0},      {5, 1},      {7, 1},      {9, 2},     {13, 2},
    {17, 3},    {25, 3},    {33, 4},    {49, 4},     {65, 5},     {97, 5},     {129, 6},   {193, 6},
    {257, 7},   {385, 7},   {513, 8},   {769, 8},    {1025, 9},   {1537, 9},   {2049, 10}, {3073, 10},
    {4097, 11}, {6145, 11}, {8193, 12}, {12289, 12}, {16385, 13}, {24577, 13},
}};

struct FixedCode {
    uint16_t bits;  // the code with its bits already reversed, ready to send LSB first
    uint8_t length;
};

constexpr uint32_t reverse_bits(uint32_t code, int n) {
    uint32_t r = 0;
    for (int i = 0; i < n; ++i) r |= ((code >> i) & 1u) << (n - 1 - i);
    return r;
}

// The fixed literal/length code of RFC 1951 3.2.6: symbol s -> its code as sent.
// 0..143: 8 bits from 0x30; 144..255: 9 bits from 0x190; 256..279: 7 bits from 0;
// 280..287: 8 bits from 0xC0.
constexpr FixedCode fixed_literal_code(int s) {
    if (s < 144) return {static_cast<uint16_t>(reverse_bits(static_cast<uint32_t>(s + 48), 8)), 8};
    if (s < 256) return {static_cast<uint16_t>(reverse_bits(static_cast<uint32_t>(s + 256), 9)), 9};
    if (s < 280) return {static_cast<uint16_t>(reverse_bits(static_cast<uint32_t>(s - 256), 7)), 7};
    return {static_cast<uint16_t>(reverse_bits(static_cast<uint32_t>(s - 88), 8)), 8};
}

constexpr std::array<FixedCode, 288> make_fixed_literal_codes() {
    std::array<FixedCode, 288> codes{};
    for (int s = 0; s < 288; ++s) codes[static_cast<std::size_t>(s)] = fixed_literal_code(s);
    return codes;
}

// Symbol -> reversed fixed code, the same code as above in a table for the literal loop.
constexpr std::array<FixedCode, 288> deflate_fixed_codes = make_fixed_literal_codes();

// zlib stream header: deflate with a 32 KiB window, no dictionary, fastest level; the
// check bits make 0x7801 a multiple of 31.
constexpr uint8_t zlib_header[2] = {0x78, 0x01};

// ---- ZMBV ----------------------------------------------------------------------------

constexpr uint8_t zmbv_flag_keyframe = 0x01;
constexpr uint8_t zmbv_flag_delta_palette = 0x02;  // a delta frame's data starts with the palette's XOR
constexpr uint8_t zmbv_version_major = 0;
constexpr uint8_t zmbv_version_minor = 1;
constexpr uint8_t zmbv_compression_zlib = 1;
constexpr uint8_t zmbv_format_32bpp = 8;
constexpr uint8_t zmbv_format_8bpp = 4;
constexpr uint32_t zmbv_block_size = 16;
constexpr uint32_t zmbv_block_columns = screen_width / zmbv_block_size;                        // 20
constexpr uint32_t zmbv_block_rows = (screen_height + zmbv_block_size - 1) / zmbv_block_size;  // 13
constexpr uint32_t zmbv_block_table_bytes = zmbv_block_columns * zmbv_block_rows * 2;          // 520
constexpr uint32_t zmbv_block_row_bytes = zmbv_block_size * 4;                                 // 64
// The 8-bit form: the palette as sent (red, green, blue of 8 bits per entry) and a block's
// row of palette indices.
constexpr uint32_t zmbv_palette_bytes = 768;
constexpr uint32_t zmbv8_block_row_bytes = zmbv_block_size;  // 16
// The 32-bit form's colour of every palette index, 4 bytes each.
constexpr uint32_t zmbv_colour_count = 256;
constexpr uint32_t zmbv_colour_table_bytes = zmbv_colour_count * 4;
constexpr uint32_t zmbv_keyframe_interval = 300;
