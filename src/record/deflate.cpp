// The deflate encoder: fixed Huffman blocks, a two-candidate greedy match finder, sync
// flushes. See deflate.hpp for what it is for and how a frame is written.
#include "record/deflate.hpp"

#include <bit>
#include <cstring>

#include "record/avi.hpp"

namespace {

DeflateWriter writer;

void flush_output() {
    if (writer.out_len != 0) avi_write_bytes(writer.out, static_cast<size_t>(writer.out_len));
    writer.out_len = 0;
}

inline void out_byte(uint8_t b) {
    writer.out[writer.out_len++] = b;
    if (writer.out_len == deflate_out_size) flush_output();
}

// value holds no bits at or above n; n <= 16, so the accumulator never holds more than
// 7 + 16 bits.
inline void put_bits(uint32_t value, int n) {
    writer.bit_acc |= value << writer.bit_count;
    writer.bit_count += n;
    while (writer.bit_count >= 8) {
        out_byte(static_cast<uint8_t>(writer.bit_acc));
        writer.bit_acc >>= 8;
        writer.bit_count -= 8;
    }
}

inline void put_symbol(int s) {
    const FixedCode code = deflate_fixed_codes[static_cast<size_t>(s)];
    put_bits(code.bits, code.length);
}

// The length symbol index i (symbol 257 + i) whose base is the largest not above length,
// as a scan down the length table would find it: 3..10 map one to one; above that each
// power-of-two range of length - 3 is split into four codes.
inline int length_index(int length) {
    if (length == deflate_max_match) return 28;
    const uint32_t v = static_cast<uint32_t>(length - 3);
    if (v < 8) return static_cast<int>(v);
    const int top = 31 - std::countl_zero(v);
    return 4 * (top - 1) + static_cast<int>((v >> (top - 2)) & 3u);
}

// The distance code j whose base is the largest not above distance: 1..4 map one to one;
// above that each power-of-two range of distance - 1 is split into two codes.
inline int distance_code(int distance) {
    const uint32_t v = static_cast<uint32_t>(distance - 1);
    if (v < 4) return static_cast<int>(v);
    const int top = 31 - std::countl_zero(v);
    return 2 * top + static_cast<int>((v >> (top - 1)) & 1u);
}

inline void put_match(int length, int distance) {
    const int i = length_index(length);
    const DeflateRange& l = deflate_length_table[static_cast<size_t>(i)];
    put_symbol(257 + i);
    if (l.extra_bits) put_bits(static_cast<uint32_t>(length - l.base), l.extra_bits);
    const int j = distance_code(distance);
    const DeflateRange& d = deflate_distance_table[static_cast<size_t>(j)];
    put_bits(reverse_bits(static_cast<uint32_t>(j), 5), 5);
    if (d.extra_bits) put_bits(static_cast<uint32_t>(distance - d.base), d.extra_bits);
}

// How many bytes from a equal those from b, up to max. Compares eight bytes at a time;
// the first differing byte is the lowest one in memory, whatever the machine's order.
inline int match_length(const uint8_t* a, const uint8_t* b, int max) {
    int n = 0;
    while (n + 8 <= max) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        const uint64_t diff = x ^ y;
        if (diff) {
            if constexpr (std::endian::native == std::endian::little)
                return n + (std::countr_zero(diff) >> 3);
            else
                return n + (std::countl_zero(diff) >> 3);
        }
        n += 8;
    }
    while (n < max && a[n] == b[n]) ++n;
    return n;
}

}  // namespace

const DeflateWriter& deflate_writer() { return writer; }

void deflate_reset() {
    writer.out_len = 0;
    writer.bit_acc = 0;
    writer.bit_count = 0;
}

void deflate_out_byte(uint8_t b) { out_byte(b); }

void deflate_flush_output() { flush_output(); }

void deflate_put_bits(uint32_t value, int n) { put_bits(value, n); }

void deflate_put_code(uint32_t code, int n) { put_bits(reverse_bits(code, n), n); }

void deflate_align() {
    if (writer.bit_count > 0) put_bits(0, 8 - writer.bit_count);
}

void deflate_put_symbol(int s) { put_symbol(s); }

void deflate_put_match(int length, int distance) { put_match(length, distance); }

void deflate_begin_fixed_block() {
    put_bits(0, 1);  // not the last block
    put_bits(1, 2);  // fixed Huffman codes
}

void deflate_sync_flush() {
    put_symbol(deflate_end_of_block);
    put_bits(0, 1);  // a stored block, not the last
    put_bits(0, 2);
    deflate_align();
    out_byte(0x00);  // LEN 0 and its complement
    out_byte(0x00);
    out_byte(0xFF);
    out_byte(0xFF);
    flush_output();
}

void deflate_encode_span(const uint8_t* data, const uint8_t* prev, int len) {
    int pos = 0;
    while (pos < len) {
        const int remaining = len - pos;
        const int max = remaining < deflate_max_match ? remaining : deflate_max_match;
        const uint8_t byte = data[pos];
        // Candidate A: the previous pixel, 4 bytes back; it may overlap what it covers.
        int length = 0;
        if (pos >= 4 && byte == data[pos - 4]) length = match_length(data + pos, data + pos - 4, max);
        int distance = 4;
        // Candidate B: the same place in the previous span; a tie stays with A.
        if (prev && byte == prev[pos]) {
            const int m = match_length(data + pos, prev + pos, max);
            if (m > length) {
                length = m;
                distance = len;
            }
        }
        if (length >= deflate_min_match) {
            put_match(length, distance);
            pos += length;
        } else {
            put_symbol(byte);
            ++pos;
        }
    }
}
