// A small, fast deflate encoder (RFC 1951) for the ZMBV video stream.
//
// It knows nothing of images: the caller hands it spans of bytes and, optionally, the
// span encoded just before (the row above). Only the fixed Huffman code is used, and each
// position looks at two candidates: 4 bytes back (the pixel to the left) and one span
// back (the pixel above). No hash table, no lazy matching. Each video frame is a run of
// fixed blocks ended by a sync flush, so the stream never ends and a decoder can stop at
// any frame. Output is gathered in a 16 KiB buffer and handed to the AVI byte sink, or to
// the encoder's own destination when it has one (frames encoded away from the writer).
//
// Calling order for one frame: deflate_reset; raw header bytes with deflate_out_byte;
// deflate_begin_fixed_block; any number of deflate_encode_span; deflate_sync_flush.
//
// Every encoder is a DeflateEncoder of its own, passed to each call: two of them can work
// at once without sharing anything but the AVI writer their full buffers go to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "record/format.hpp"

// The bit writer and its output. Bits leave bit_acc from its least significant end, so
// header fields and extra bits go out least significant bit first, as RFC 1951 sends them;
// Huffman codes are reversed before they go in. Between calls bit_count is 0..7 and
// out_len 0..16,383. The buffer has slack so that bits can be stored a whole word at a time
// and a short span's bytes checked for a full buffer once, after the span; it is still
// handed on in pieces of exactly 16,384 bytes.
struct DeflateEncoder {
    uint8_t out[deflate_out_size + 96];
    int out_len = 0;
    uint32_t bit_acc = 0;
    int bit_count = 0;
    // Where full buffers go instead of the AVI writer, when set.
    void (*emit)(void* context, const uint8_t* data, size_t n) = nullptr;
    void* emit_context = nullptr;
};

void deflate_reset(DeflateEncoder& encoder);
void deflate_out_byte(DeflateEncoder& encoder, uint8_t b);
void deflate_flush_output(DeflateEncoder& encoder);
void deflate_put_bits(DeflateEncoder& encoder, uint32_t value, int n);
void deflate_put_code(DeflateEncoder& encoder, uint32_t code, int n);
void deflate_align(DeflateEncoder& encoder);
void deflate_put_symbol(DeflateEncoder& encoder, int s);
// length 3..258, distance 1..32768.
void deflate_put_match(DeflateEncoder& encoder, int length, int distance);
void deflate_begin_fixed_block(DeflateEncoder& encoder);
// Ends the block, adds an empty stored block and flushes: the frame's bytes end with
// 00 00 FF FF and the encoder is byte-aligned and empty.
void deflate_sync_flush(DeflateEncoder& encoder);
// Compresses len bytes at data. prev is null or the len bytes encoded just before, which
// therefore lie exactly len bytes back in the decompressed stream (len at most 32,768
// then, the reach of a deflate distance).
void deflate_encode_span(DeflateEncoder& encoder, const uint8_t* data, const uint8_t* prev, int len);
// The rows of a block laid end to end, row_count of row_len bytes each, every row after the
// first against the one before it: the same bytes as one deflate_encode_span per row, the
// first with no prev. One call for a delta frame's block instead of one per row: rows of 64
// and 16 bytes (the blocks of the 32-bit and the palette form) have their masks found
// together and the bit state kept in registers across them; other lengths go row by row.
void deflate_encode_rows(DeflateEncoder& encoder, const uint8_t* rows, int row_count, int row_len);

// How deflate_encode_span compares bytes: plain C++ on every machine, or SSE2, or AVX2 with
// BMI2's bit deposit for the literals, on the x86-64 processors that have them. All write
// the same bytes; the fastest one the processor has is used (SSE2 where the deposit is
// slow) unless a test or a benchmark asks for another.
enum class DeflatePath : uint8_t { scalar, sse2, avx2 };
// Bit 1 << path set for every path this build and this processor can run.
uint32_t deflate_paths_available();
// For every encoder from then on; call it while none is at work. False, and no change,
// for a path not available.
bool deflate_set_path(DeflatePath path);
DeflatePath deflate_path();
