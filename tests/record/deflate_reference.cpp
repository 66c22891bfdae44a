// The encoder's span function as it was before the two-pass design, kept unchanged in
// behaviour as the yardstick the new paths must match byte for byte. One window of six
// positions at a time, each window's loads placed by the previous decision.
#include "deflate_reference.hpp"

#include <array>
#include <bit>
#include <cassert>
#include <cstring>

namespace {

// The bit writer at work: a 64-bit accumulator kept in registers through a whole span,
// spilled eight bytes at a time into the output buffer (whose slack takes the bytes
// beyond the valid ones). The bytes are those of the one-bit-at-a-time description;
// only the bookkeeping is coarser. Between calls the encoder holds at most 7 bits.
struct BitOut {
    DeflateEncoder* encoder;  // where the bytes go; the bit state lives here meanwhile
    uint64_t acc;
    int count;
    int len;
};

BitOut load_bits(DeflateEncoder& e) { return {&e, e.bit_acc, e.bit_count, e.out_len}; }

void flush_output(DeflateEncoder& e) {
    // Every encoder writes through its own byte sink (the frame queue's job, a test's memory).
    assert(e.emit != nullptr);
    if (e.out_len != 0 && e.emit) e.emit(e.emit_context, e.out, static_cast<size_t>(e.out_len));
    e.out_len = 0;
}

// The buffer reached 16,384 bytes: send exactly that much and keep the rest; returns the
// bytes kept. Takes and returns plain values so that the bit state can stay in registers.
[[gnu::noinline]] int send_full_buffer(DeflateEncoder& e, int len) {
    const int rest = len - deflate_out_size;
    e.out_len = deflate_out_size;
    flush_output(e);
    std::memmove(e.out, e.out + deflate_out_size, static_cast<size_t>(rest));
    return rest;
}

inline void spill(BitOut& b) {
    // The buffer is sent whenever it fills, so eight bytes always fit in its slack.
    assert(b.len >= 0 && b.len < deflate_out_size);
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(b.acc >> (8 * i));
    std::memcpy(b.encoder->out + b.len, bytes, 8);
    const int whole = b.count >> 3;
    b.len += whole;
    b.acc >>= 8 * whole;
    b.count &= 7;
    if (b.len >= deflate_out_size) b.len = send_full_buffer(*b.encoder, b.len);
}

// value holds no bits at or above n; n <= 31. Keeps at most 31 bits between calls, so
// the accumulator never overflows.
inline void emit(BitOut& b, uint32_t value, int n) {
    assert(n >= 0 && n <= 31 && (n == 31 || value >> n == 0) && b.count < 32);
    b.acc |= static_cast<uint64_t>(value) << b.count;
    b.count += n;
    if (b.count >= 32) spill(b);
}

void store_bits(BitOut& b) {
    if (b.count >= 8) spill(b);
    // Between calls the encoder holds at most 7 bits.
    assert(b.count <= 7);
    b.encoder->bit_acc = static_cast<uint32_t>(b.acc);
    b.encoder->bit_count = b.count;
    b.encoder->out_len = b.len;
}

// Sends the first `count` (0..6) of the 6 bytes at data as literals, without a branch on
// count: the literals of a window vary too much to predict. All six codes go in and the
// bits past the first `count` are cut off again. Needs at most 7 bits held on entry.
inline void put_literals_upto6(BitOut& b, const uint8_t* data, int count) {
    assert(count >= 0 && count <= 6 && b.count <= 7);
    int at[7];
    at[0] = b.count;
    uint64_t acc = b.acc;
    for (int i = 0; i < 6; ++i) {
        const FixedCode code = deflate_fixed_codes[data[i]];
        acc |= static_cast<uint64_t>(code.bits) << at[i];
        at[i + 1] = at[i] + code.length;
    }
    const int end = at[count];  // at most 7 + 6 x 9 = 61
    b.acc = acc & ((uint64_t{1} << end) - 1);
    b.count = end;
    spill(b);
}

inline void put_literal(BitOut& b, int s) {
    const FixedCode code = deflate_fixed_codes[static_cast<size_t>(s)];
    emit(b, code.bits, code.length);
}

// The length symbol index i (symbol 257 + i) whose base is the largest not above length,
// as a scan down the length table would find it: 3..10 map one to one; above that each
// power-of-two range of length - 3 is split into four codes.
constexpr int length_index(int length) {
    if (length == deflate_max_match) return 28;
    const uint32_t v = static_cast<uint32_t>(length - 3);
    if (v < 8) return static_cast<int>(v);
    const int top = 31 - std::countl_zero(v);
    return 4 * (top - 1) + static_cast<int>((v >> (top - 2)) & 3u);
}

// The distance code j whose base is the largest not above distance: 1..4 map one to one;
// above that each power-of-two range of distance - 1 is split into two codes.
constexpr int distance_code(int distance) {
    const uint32_t v = static_cast<uint32_t>(distance - 1);
    if (v < 4) return static_cast<int>(v);
    const int top = 31 - std::countl_zero(v);
    return 2 * top + static_cast<int>((v >> (top - 1)) & 1u);
}

// A piece of a match ready to send: its bits in sending order and how many there are.
struct SendBits {
    uint32_t bits;
    int n;
};

// Match length 3..258 -> its fixed-code symbol followed by its extra bits.
constexpr std::array<SendBits, deflate_max_match + 1> make_length_codes() {
    std::array<SendBits, deflate_max_match + 1> codes{};
    for (int length = deflate_min_match; length <= deflate_max_match; ++length) {
        const int i = length_index(length);
        const DeflateRange l = deflate_length_table[static_cast<size_t>(i)];
        const FixedCode symbol = deflate_fixed_codes[static_cast<size_t>(257 + i)];
        codes[static_cast<size_t>(length)] = {symbol.bits | static_cast<uint32_t>(length - l.base) << symbol.length,
                                              symbol.length + l.extra_bits};
    }
    return codes;
}
constexpr std::array<SendBits, deflate_max_match + 1> length_codes = make_length_codes();

// Distance 1..32768 -> its 5-bit code (sent most significant bit first) and extra bits.
constexpr SendBits distance_bits(int distance) {
    const int j = distance_code(distance);
    const DeflateRange d = deflate_distance_table[static_cast<size_t>(j)];
    return {reverse_bits(static_cast<uint32_t>(j), 5) | static_cast<uint32_t>(distance - d.base) << 5,
            5 + d.extra_bits};
}

// At most 13 + 18 bits, within what emit takes at once.
inline void put_match(BitOut& b, int length, SendBits distance) {
    const SendBits l = length_codes[static_cast<size_t>(length)];
    emit(b, l.bits | distance.bits << l.n, l.n + distance.n);
}

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// For two 8-byte words read from memory: bit 7 of byte i (i = 0..5) is set when bytes i,
// i + 1 and i + 2 are equal in both, i.e. when a match of at least 3 may start there.
// The per-byte equality test adds within each byte only, so no carry crosses bytes.
inline uint64_t match_starts(uint64_t x, uint64_t y) {
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t top = 0x8080808080808080ull;
    const uint64_t diff = x ^ y;
    const uint64_t equal = ~(((diff & low7) + low7) | diff) & top;
    return equal & (equal >> 8) & (equal >> 16) & 0x0000808080808080ull;
}

// Positions are tested a word at a time where memory order is register order; elsewhere
// each position is examined on its own.
constexpr bool word_scan = std::endian::native == std::endian::little;

// Bit 7 of byte 6: where the search for a start ends when there is none in 0..5.
constexpr uint64_t no_start_in_six = 0x0080000000000000ull;

// The index of the first differing byte in memory of two words read from memory, given
// their XOR (not 0).
inline int first_difference(uint64_t diff) {
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(diff) >> 3;
    else
        return std::countl_zero(diff) >> 3;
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
        if (diff) return n + first_difference(diff);
        n += 8;
    }
    while (n < max && a[n] == b[n]) ++n;
    return n;
}

// match_length with the common case first: a short match, found in the first word.
inline int bounded_match_length(const uint8_t* a, const uint8_t* b, int max) {
    if (max >= 8) {
        const uint64_t diff = load64(a) ^ load64(b);
        if (diff) return first_difference(diff);
    }
    return match_length(a, b, max);
}

}  // namespace

void deflate_reference_encode_span(DeflateEncoder& encoder, const uint8_t* data, const uint8_t* prev, int len) {
    constexpr SendBits left_distance = distance_bits(4);
    // The span above lies len bytes back: within the 32 KiB window for every span that
    // has one (rows of 1280 and 64 bytes).
    const SendBits above_distance = prev ? distance_bits(len) : SendBits{0, 0};
    BitOut b = load_bits(encoder);
    int pos = 0;
    while (pos < len) {
        // A match shorter than 3 bytes is never sent, so a candidate whose first three
        // bytes differ cannot change the choice: only where one of them has three equal
        // bytes is the position looked at closely. left/above: that candidate has them.
        if (word_scan && len - pos >= 8 && pos >= 4) {
            // Six positions at once, then the match at the first position that may start
            // one. Both steps are written without branches on the data: where literals
            // and matches fall is as random as the picture, and mispredictions would cost
            // more than the work.
            const uint64_t here = load64(data + pos);
            uint64_t starts = match_starts(here, load64(data + pos - 4));
            if (prev) starts |= match_starts(here, load64(prev + pos));
            const int literals = std::countr_zero(starts | no_start_in_six) >> 3;
            if (b.count >= 8) spill(b);  // only after a position looked at on its own
            put_literals_upto6(b, data + pos, literals);
            pos += literals;
            // A start has three equal bytes, so the candidates' lengths are >= 3 exactly
            // where they were flagged; after six literals nothing is sent here.
            const int max = len - pos < deflate_max_match ? len - pos : deflate_max_match;
            const int n = bounded_match_length(data + pos, data + pos - 4, max);
            const int m = prev ? bounded_match_length(data + pos, prev + pos, max) : 0;
            const uint32_t found = 0u - static_cast<uint32_t>(literals < 6);
            const bool take_above = m > n;  // a tie stays with the pixel on the left
            const int length = static_cast<int>(static_cast<uint32_t>(take_above ? m : n) & found);
            const SendBits l = length_codes[static_cast<size_t>(length)];
            const uint32_t distance_code_bits = take_above ? above_distance.bits : left_distance.bits;
            const int distance_n = take_above ? above_distance.n : left_distance.n;
            b.acc |= static_cast<uint64_t>((l.bits | distance_code_bits << l.n) & found) << b.count;
            b.count += (l.n + distance_n) & static_cast<int>(found);
            spill(b);
            pos += length;
            continue;
        }
        const bool room = len - pos >= 3;
        const bool left = room && pos >= 4 && std::memcmp(data + pos, data + pos - 4, 3) == 0;
        const bool above = room && prev && std::memcmp(data + pos, prev + pos, 3) == 0;
        if (!left && !above) {
            put_literal(b, data[pos]);
            ++pos;
            continue;
        }
        const int max = len - pos < deflate_max_match ? len - pos : deflate_max_match;
        // Candidate A: the previous pixel, 4 bytes back; it may overlap what it covers.
        const int n = left ? match_length(data + pos, data + pos - 4, max) : 0;
        // Candidate B: the same place in the previous span; a tie stays with A.
        const int m = above ? match_length(data + pos, prev + pos, max) : 0;
        if (m > n) {
            put_match(b, m, above_distance);
            pos += m;
        } else {
            put_match(b, n, left_distance);
            pos += n;
        }
    }
    store_bits(b);
}
