// The deflate encoder: fixed Huffman blocks, a two-candidate greedy match finder, sync
// flushes. See deflate.hpp for what it is for and how a frame is written.
//
// A span is encoded in two passes. The first compares every byte with both candidates at
// once (whole words or vectors) into bit masks; the second walks them, greedy as ever,
// with nothing left to load whose place depends on the decision before.
#include "record/deflate.hpp"

#include <array>
#include <bit>
#include <cassert>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// The most bytes a span of up to 64 bytes adds to the buffer: 64 literals of 9 bits and the
// 7 bits held before them. Its walk spills unchecked; the buffer is sent after the span.
constexpr int short_span_bytes = (64 * 9 + 7) / 8;
static_assert(sizeof(DeflateEncoder::out) >= deflate_out_size + short_span_bytes + 8);

// Checked, the buffer is sent whenever it fills, so eight bytes always fit in its slack.
// Unchecked, it may run up to a short span's bytes past its end, which its slack takes too.
template <bool checked = true>
inline void spill(BitOut& b) {
    assert(b.len >= 0 && b.len < deflate_out_size + (checked ? 0 : short_span_bytes));
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(b.acc >> (8 * i));
    std::memcpy(b.encoder->out + b.len, bytes, 8);
    const int whole = b.count >> 3;
    b.len += whole;
    b.acc >>= 8 * whole;
    b.count &= 7;
    if constexpr (checked)
        if (b.len >= deflate_out_size) b.len = send_full_buffer(*b.encoder, b.len);
}

// After a short span's unchecked spills.
inline void send_if_full(BitOut& b) {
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
// count: the literals of a window vary too much to predict. All six codes are packed from
// bit 0, apart from the bits held, and the bits past the first `count` cut off again; the
// ends of the codes are kept a byte each in a register, not in memory read back by an
// index. Needs at most 7 bits held on entry.
template <bool checked = true>
inline void put_literals_upto6(BitOut& b, const uint8_t* data, int count) {
    assert(count >= 0 && count <= 6 && b.count <= 7);
    uint64_t packed = 0;
    uint64_t ends = 0;  // byte i: where the first i codes end
    int at = 0;
    for (int i = 0; i < 6; ++i) {
        const FixedCode code = deflate_fixed_codes[data[i]];
        packed |= static_cast<uint64_t>(code.bits) << at;
        at += code.length;
        ends |= static_cast<uint64_t>(at) << (8 * (i + 1));
    }
    const int end = static_cast<int>((ends >> (8 * count)) & 0xFF);
    // At most 6 x 9 = 54 bits, and 7 held.
    b.acc |= (packed & ((uint64_t{1} << end) - 1)) << b.count;
    b.count += end;
    spill<checked>(b);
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

// ---- Pass 1: where each candidate repeats the byte at each position. ----
//
// For a chunk of a span, two bit masks, bit j for position base + j: left (the byte equals
// the one 4 back, which lies in the span) and above (it equals the byte of prev at the same
// place). From them follow, without a single load placed by a decision, where a match of
// 3 may start and how long each candidate's match is from any position on. Bits past the
// chunk's width are 0, which ends every run there.

// The walk decides up to chunk_positions positions of a chunk; the masks reach far enough
// past them for a match begun at the last of them to find its end (258 bytes, and the 2
// bytes after a start for the starts).
constexpr int chunk_positions = 4096;
constexpr int mask_positions = chunk_positions + 320;
static_assert(mask_positions % 64 == 0 && mask_positions - chunk_positions >= deflate_max_match + 2);
// Three zero words after the last: the starts are found a word past the last position
// decided, which reads the word after that, and runs and starts are read 64 bits at a time.
constexpr int mask_words = mask_positions / 64 + 3;

struct Masks {
    uint64_t left[mask_words];
    uint64_t above[mask_words];
    uint64_t starts[mask_words];  // a match of 3 may start here
    // Filled by the AVX2 path only, for its literals: bit j of long set when the byte at
    // j has a 9-bit code, and byte j of codes that code's last 8 bits (all of an 8-bit one).
    uint64_t long_codes[mask_words];
    uint8_t codes[mask_positions + 16];
};

// ---- Literals a window at a time by bit deposit (AVX2 path) ----
//
// A fixed-code literal is 8 bits, or 9 where its code starts with a 1: a 9-bit code, sent
// from its least significant end, is that 1 and then 8 more bits. Six literals are then six
// bytes of code bits spread apart by the 1s in front of the long ones: one deposit, with a
// mask picked by which of the six are long, puts them all in place.

constexpr std::array<uint8_t, 256> make_literal_code_bytes() {
    std::array<uint8_t, 256> bytes{};
    for (int v = 0; v < 256; ++v) {
        const FixedCode code = deflate_fixed_codes[static_cast<size_t>(v)];
        bytes[static_cast<size_t>(v)] = static_cast<uint8_t>(code.length == 9 ? code.bits >> 1 : code.bits);
    }
    return bytes;
}
constexpr std::array<uint8_t, 256> literal_code_bytes = make_literal_code_bytes();

// The code bits of byte v as the vector code makes them: the byte reversed, after adding 48
// to the bytes with 8-bit codes (0..143).
constexpr uint8_t reverse_byte(uint32_t v) { return static_cast<uint8_t>(reverse_bits(v & 0xFF, 8)); }
constexpr bool codes_are_reversed_bytes() {
    for (uint32_t v = 0; v < 256; ++v) {
        const FixedCode code = deflate_fixed_codes[v];
        const bool long_code = v >= 144;
        if (code.length != (long_code ? 9 : 8) || (long_code && (code.bits & 1u) == 0)) return false;
        if (literal_code_bytes[v] != reverse_byte(long_code ? v : v + 48)) return false;
    }
    return true;
}
static_assert(codes_are_reversed_bytes());

struct LiteralSpread {
    uint64_t code_bits;  // where the six code bytes go
    uint64_t leading;    // the 1s of the long codes
    uint8_t ends[8];     // where the first i literals end
};

constexpr std::array<LiteralSpread, 64> make_literal_spreads() {
    std::array<LiteralSpread, 64> spreads{};
    for (uint32_t long_codes = 0; long_codes < 64; ++long_codes) {
        LiteralSpread& s = spreads[long_codes];
        int at = 0;
        for (int i = 0; i < 6; ++i) {
            if (long_codes >> i & 1u) s.leading |= uint64_t{1} << at++;
            s.code_bits |= uint64_t{0xFF} << at;
            at += 8;
            s.ends[i + 1] = static_cast<uint8_t>(at);
        }
    }
    return spreads;
}
constexpr std::array<LiteralSpread, 64> literal_spreads = make_literal_spreads();

#if defined(__x86_64__)
// The BMI2 deposit, written out so that the code around it needs no target of its own;
// only the AVX2 path, on processors that have BMI2 too, runs it.
inline uint64_t deposit_bits(uint64_t value, uint64_t mask) {
    uint64_t out;
    asm("pdep %2, %1, %0" : "=r"(out) : "r"(value), "rm"(mask));
    return out;
}
#else
// Elsewhere no path deposits; this only keeps the code the same on every machine.
inline uint64_t deposit_bits(uint64_t value, uint64_t mask) {
    uint64_t out = 0;
    for (uint64_t bit = 1; mask; bit <<= 1, mask &= mask - 1)
        if (value & bit) out |= mask & (0 - mask);
    return out;
}
#endif

// The first `count` (0..6) of six literals whose code bytes are at codes and whose long
// codes are the low six bits of long_codes. Needs at most 7 bits held on entry.
template <bool checked = true, bool then_spill = true>
inline void put_literals_deposit(BitOut& b, const uint8_t* codes, uint64_t long_codes, int count) {
    assert(count >= 0 && count <= 6 && b.count <= 7);
    uint64_t bytes;
    std::memcpy(&bytes, codes, 8);
    const LiteralSpread& s = literal_spreads[long_codes & 63];
    // The deposit takes as many bits as the mask has, 48: the two bytes past the six stay out.
    const uint64_t packed = deposit_bits(bytes, s.code_bits) | s.leading;
    const int end = s.ends[count];  // at most 54
    b.acc |= (packed & ((uint64_t{1} << end) - 1)) << b.count;
    b.count += end;
    if constexpr (then_spill) spill<checked>(b);
}

// Reads 8 bytes as a word whose least significant byte is the first, whatever the machine.
inline uint64_t load_le64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// Bit i (i = 0..7) set when byte i of x equals byte i of y. The per-byte equality test
// adds within each byte only, so no carry crosses bytes; the multiply gathers the eight
// top bits into the top byte, every product landing on a bit of its own.
inline uint64_t equal_bits8(uint64_t x, uint64_t y) {
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t top = 0x8080808080808080ull;
    const uint64_t diff = x ^ y;
    const uint64_t equal = ~(((diff & low7) + low7) | diff) & top;
    return ((equal >> 7) * 0x0102040810204080ull) >> 56;
}

// One byte at a time, for the ends of a chunk: positions from..to-1 against the byte 4
// back (from is where that byte lies in the span) or the byte of prev at the same place.
inline void left_bits_bytewise(uint64_t* bits, const uint8_t* here, int from, int to) {
    for (int j = from; j < to; ++j) bits[j >> 6] |= static_cast<uint64_t>(here[j] == here[j - 4]) << (j & 63);
}

inline void above_bits_bytewise(uint64_t* bits, const uint8_t* here, const uint8_t* above, int from, int to) {
    for (int j = from; j < to; ++j) bits[j >> 6] |= static_cast<uint64_t>(here[j] == above[j]) << (j & 63);
}

// Clears the words a chunk of `width` positions uses and the three after them.
inline void clear_masks(Masks& m, int width) {
    // A loop rather than memset: most chunks are a block row of a word or two.
    const int words = (width + 63) / 64 + 3;
    for (int w = 0; w < words; ++w) m.left[w] = m.above[w] = 0;
}

// The loads of every path stay inside the span and prev: a group of positions is read
// only when all of it lies within the chunk and its left candidates in the span; the rest
// go byte by byte, or through a zeroed copy.

// A chunk's first group when it is the span's start: its first positions have no left
// candidate. Returns the positions done.
template <bool has_prev>
int start_of_span(Masks& m, const uint8_t* here, const uint8_t* above, int base, int width, int group) {
    if (base >= 4) return 0;
    const int end = width < group ? width : group;
    left_bits_bytewise(m.left, here, 4 - base, end);
    if constexpr (has_prev) above_bits_bytewise(m.above, here, above, 0, end);
    return end;
}

// From position j to the chunk's end: 8 positions a word where they all lie in it (and
// their left candidates in the span), the rest one at a time.
template <bool has_prev>
void scalar_groups(Masks& m, const uint8_t* here, const uint8_t* above, int j, int width) {
    for (; j + 8 <= width; j += 8) {
        const uint64_t x = load_le64(here + j);
        m.left[j >> 6] |= equal_bits8(x, load_le64(here + j - 4)) << (j & 63);
        if constexpr (has_prev) m.above[j >> 6] |= equal_bits8(x, load_le64(above + j)) << (j & 63);
    }
    left_bits_bytewise(m.left, here, j, width);
    if constexpr (has_prev) above_bits_bytewise(m.above, here, above, j, width);
}

template <bool has_prev>
void scalar_masks(Masks& m, const uint8_t* data, const uint8_t* prev, int base, int width) {
    clear_masks(m, width);
    const uint8_t* here = data + base;
    const uint8_t* above = has_prev ? prev + base : nullptr;
    int j = 0;
    if (base == 0 && width >= 12) {
        // The span's first group: its left candidates from position 4 on, read 4 bytes on.
        m.left[0] = equal_bits8(load_le64(here + 4), load_le64(here)) << 4;
        if constexpr (has_prev) m.above[0] = equal_bits8(load_le64(here), load_le64(above));
        j = 8;
    } else {
        j = start_of_span<has_prev>(m, here, above, base, width, 8);
    }
    scalar_groups<has_prev>(m, here, above, j, width);
}

#if defined(__x86_64__)
// 16 positions a compare: SSE2 is part of every x86-64 processor.
template <bool has_prev>
void sse2_masks(Masks& m, const uint8_t* data, const uint8_t* prev, int base, int width) {
    clear_masks(m, width);
    const uint8_t* here = data + base;
    const uint8_t* above = has_prev ? prev + base : nullptr;
    const auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const auto equal = [](__m128i x, __m128i y) {
        return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))));
    };
    if (base < 4 && width < 20) {
        scalar_masks<has_prev>(m, data, prev, base, width);
        return;
    }
    int j = 0;
    if (base == 0) {
        m.left[0] = equal(load(here + 4), load(here)) << 4;
        if constexpr (has_prev) m.above[0] = equal(load(here), load(above));
        j = 16;
    } else {
        j = start_of_span<has_prev>(m, here, above, base, width, 16);
    }
    for (; j + 16 <= width; j += 16) {
        const __m128i x = load(here + j);
        m.left[j >> 6] |= equal(x, load(here + j - 4)) << (j & 63);
        if constexpr (has_prev) m.above[j >> 6] |= equal(x, load(above + j)) << (j & 63);
    }
    scalar_groups<has_prev>(m, here, above, j, width);
}

// The code bytes and long-code bits of a chunk's literals, 32 at a time: add 48 to the
// bytes with 8-bit codes, then reverse each byte's bits by its two halves.
__attribute__((target("avx2"))) inline void avx2_literal_codes(Masks& m, const uint8_t* here, int width) {
    const int words = (width + 63) / 64 + 3;
    for (int w = 0; w < words; ++w) m.long_codes[w] = 0;
    const __m256i reversed_nibbles = _mm256_setr_epi8(0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15, 0, 8, 4, 12,
                                                      2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15);
    const __m256i low_nibble = _mm256_set1_epi8(15);
    const __m256i first_long = _mm256_set1_epi8(static_cast<char>(144));
    const __m256i short_offset = _mm256_set1_epi8(48);
    int j = 0;
    for (; j + 32 <= width; j += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(here + j));
        const __m256i is_long = _mm256_cmpeq_epi8(_mm256_max_epu8(x, first_long), x);
        const __m256i y = _mm256_add_epi8(x, _mm256_andnot_si256(is_long, short_offset));
        const __m256i low = _mm256_shuffle_epi8(reversed_nibbles, _mm256_and_si256(y, low_nibble));
        const __m256i high =
            _mm256_shuffle_epi8(reversed_nibbles, _mm256_and_si256(_mm256_srli_epi16(y, 4), low_nibble));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(m.codes + j), _mm256_or_si256(_mm256_slli_epi16(low, 4), high));
        m.long_codes[j >> 6] |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(is_long))) << (j & 63);
    }
    for (; j < width; ++j) {
        m.codes[j] = literal_code_bytes[here[j]];
        m.long_codes[j >> 6] |= static_cast<uint64_t>(here[j] >= 144) << (j & 63);
    }
    std::memset(m.codes + width, 0, 16);  // a window reads up to 14 bytes on
}

// n (at most 32) bytes in two copies of a fixed size that overlap, rather than a call.
inline void copy_short(uint8_t* to, const uint8_t* from, int n) {
    const auto copy_two = [&](auto chunk) {
        constexpr int size = sizeof(chunk);
        std::memcpy(&chunk, from, size);
        std::memcpy(to, &chunk, size);
        std::memcpy(&chunk, from + n - size, size);
        std::memcpy(to + n - size, &chunk, size);
    };
    struct Sixteen {
        uint64_t a, b;
    };
    if (n >= 16)
        copy_two(Sixteen{});
    else if (n >= 8)
        copy_two(uint64_t{});
    else if (n >= 4)
        copy_two(uint32_t{});
    else
        for (int i = 0; i < n; ++i) to[i] = from[i];
}

__attribute__((target("avx2"))) inline uint64_t bits(__m256i v) {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(v)));
}

// A whole span of at most 32 bytes (a block row of the palette form): copied into zeroed
// room of its own, 4 bytes in, so that one load of 32 reads it and another its left
// candidates, with nothing read beyond it; bits outside the span are cut off after.
template <bool has_prev>
__attribute__((target("avx2"))) void avx2_short_span_masks(Masks& m, const uint8_t* data, const uint8_t* prev,
                                                           int width) {
    uint8_t here[36] = {};
    uint8_t above[32] = {};
    copy_short(here + 4, data, width);
    if constexpr (has_prev) copy_short(above, prev, width);
    const uint64_t inside = (uint64_t{1} << width) - 1;
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(here + 4));
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(here));
    m.left[0] = bits(_mm256_cmpeq_epi8(x, l)) & inside & ~uint64_t{15};
    m.above[0] = 0;
    if constexpr (has_prev) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above));
        m.above[0] = bits(_mm256_cmpeq_epi8(x, a)) & inside;
    }
    const __m256i reversed_nibbles = _mm256_setr_epi8(0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15, 0, 8, 4, 12,
                                                      2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15);
    const __m256i low_nibble = _mm256_set1_epi8(15);
    const __m256i is_long = _mm256_cmpeq_epi8(_mm256_max_epu8(x, _mm256_set1_epi8(static_cast<char>(144))), x);
    const __m256i y = _mm256_add_epi8(x, _mm256_andnot_si256(is_long, _mm256_set1_epi8(48)));
    const __m256i low = _mm256_shuffle_epi8(reversed_nibbles, _mm256_and_si256(y, low_nibble));
    const __m256i high = _mm256_shuffle_epi8(reversed_nibbles, _mm256_and_si256(_mm256_srli_epi16(y, 4), low_nibble));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(m.codes), _mm256_or_si256(_mm256_slli_epi16(low, 4), high));
    std::memset(m.codes + 32, 0, 16);
    m.long_codes[0] = bits(is_long) & inside;
    for (int w = 1; w < 4; ++w) m.left[w] = m.above[w] = m.long_codes[w] = 0;
}

// A span of exactly 16 bytes, the block row of the palette form, read in one load; its
// left candidates are the same register moved 4 bytes on, so nothing is copied.
template <bool has_prev>
__attribute__((target("avx2"))) void avx2_sixteen_masks(Masks& m, const uint8_t* data, const uint8_t* prev) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
    const auto bits16 = [](int mask) { return static_cast<uint64_t>(static_cast<uint32_t>(mask) & 0xFFFFu); };
    m.left[0] = bits16(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_slli_si128(x, 4)))) & ~uint64_t{15};
    m.above[0] = 0;
    if constexpr (has_prev)
        m.above[0] =
            bits16(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev)))));
    const __m128i reversed_nibbles = _mm_setr_epi8(0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15);
    const __m128i low_nibble = _mm_set1_epi8(15);
    const __m128i is_long = _mm_cmpeq_epi8(_mm_max_epu8(x, _mm_set1_epi8(static_cast<char>(144))), x);
    const __m128i y = _mm_add_epi8(x, _mm_andnot_si128(is_long, _mm_set1_epi8(48)));
    const __m128i low = _mm_shuffle_epi8(reversed_nibbles, _mm_and_si128(y, low_nibble));
    const __m128i high = _mm_shuffle_epi8(reversed_nibbles, _mm_and_si128(_mm_srli_epi16(y, 4), low_nibble));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(m.codes), _mm_or_si128(_mm_slli_epi16(low, 4), high));
    std::memset(m.codes + 16, 0, 16);
    m.long_codes[0] = bits16(_mm_movemask_epi8(is_long));
    for (int w = 1; w < 4; ++w) m.left[w] = m.above[w] = m.long_codes[w] = 0;
}

// 64 positions, a whole word of each mask, in two compares of 32. Compiled for AVX2 alone,
// so the program still starts on processors without it.
template <bool has_prev>
__attribute__((target("avx2"))) void avx2_masks(Masks& m, const uint8_t* data, const uint8_t* prev, int base,
                                                int width) {
    if (base == 0 && width == 16) {
        avx2_sixteen_masks<has_prev>(m, data, prev);
        return;
    }
    if (base == 0 && width <= 32) {
        avx2_short_span_masks<has_prev>(m, data, prev, width);
        return;
    }
    avx2_literal_codes(m, data + base, width);
    if (base < 4 && width < 64) {
        sse2_masks<has_prev>(m, data, prev, base, width);
        return;
    }
    clear_masks(m, width);
    const uint8_t* here = data + base;
    const uint8_t* above = has_prev ? prev + base : nullptr;
    int j = 0;
    if (base == 0) {
        // Positions 4..35 read 4 bytes on, then 32..63 as usual.
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(here));
        const __m256i x4 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(here + 4));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(here + 32));
        const __m256i l1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(here + 28));
        const uint32_t left_low = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x4, x0)));
        const uint32_t left_high = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x1, l1)));
        m.left[0] = static_cast<uint64_t>(left_low) << 4 | static_cast<uint64_t>(left_high) << 32;
        if constexpr (has_prev) {
            const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above));
            const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + 32));
            const uint32_t above_low = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x0, a0)));
            const uint32_t above_high = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x1, a1)));
            m.above[0] = above_low | static_cast<uint64_t>(above_high) << 32;
        }
        j = 64;
    } else {
        j = start_of_span<has_prev>(m, here, above, base, width, 64);
    }
    for (; j + 64 <= width; j += 64) {
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(here + j));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(here + j + 32));
        const __m256i l0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(here + j - 4));
        const __m256i l1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(here + j + 28));
        const uint32_t left_low = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x0, l0)));
        const uint32_t left_high = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x1, l1)));
        m.left[j >> 6] = left_low | static_cast<uint64_t>(left_high) << 32;
        if constexpr (has_prev) {
            const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + j));
            const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + j + 32));
            const uint32_t above_low = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x0, a0)));
            const uint32_t above_high = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x1, a1)));
            m.above[j >> 6] = above_low | static_cast<uint64_t>(above_high) << 32;
        }
    }
    scalar_groups<has_prev>(m, here, above, j, width);
}
#endif

// ---- Pass 2: the greedy walk over the masks. ----

// Three equal bytes from each position on, for a mask word and the word after it.
inline uint64_t three_in_a_row(uint64_t word, uint64_t next) {
    return word & (word >> 1 | next << 63) & (word >> 2 | next << 62);
}

// Where either candidate has 3 equal bytes, for every position the walk may look at: up
// to limit and the 64 after it.
inline void find_starts(Masks& m, int limit) {
    const int last = (limit >> 6) + 1;
    for (int w = 0; w <= last; ++w)
        m.starts[w] = three_in_a_row(m.left[w], m.left[w + 1]) | three_in_a_row(m.above[w], m.above[w + 1]);
}

// The bits of a mask from position j on: at least 57 of them, 0 past the mask's end.
inline uint64_t bits_at(const uint64_t* bits, int j) {
    if constexpr (std::endian::native == std::endian::little) {
        // Bit j lies in byte j / 8: one load, wherever j is.
        uint64_t v;
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(bits) + (j >> 3), 8);
        return v >> (j & 7);
    } else {
        const int w = j >> 6;
        const int shift = j & 63;
        return bits[w] >> shift | (bits[w + 1] << 1) << (63 - shift);
    }
}

// How many positions from j on a candidate's bytes keep matching, up to 258 (and never
// past the chunk's width, where the bits end).
inline int run_length(const uint64_t* bits, int j) {
    int w = j >> 6;
    const int shift = j & 63;
    int n = std::countr_one(bits[w] >> shift);
    if (n == 64 - shift) {
        int more;
        do {
            more = std::countr_one(bits[++w]);
            n += more;
        } while (more == 64 && n < deflate_max_match);
    }
    return n < deflate_max_match ? n : deflate_max_match;
}

constexpr SendBits left_distance = distance_bits(4);

// The literals a window may send before its match: six by the table, twelve (two
// deposits) from code bytes.
template <bool deposit>
constexpr int window_literals = deposit ? 12 : 6;

// A run this long or longer, counted in bits read at a window's start (57 or more) and
// shifted past its literals, may go on beyond them: it is counted again exactly.
template <bool deposit>
constexpr int short_run_limit = 57 - window_literals<deposit>;

// 0..12 literals from their code bytes in two deposits, the second of the rest; or, by a
// branch, the second only where there are more than six.
template <bool checked = true, bool branch = false>
inline void put_window_literals(BitOut& b, const uint8_t* codes, uint64_t long_codes, int count) {
    const int first = count < 6 ? count : 6;
    put_literals_deposit<checked>(b, codes, long_codes, first);
    if (!branch || count > 6) put_literals_deposit<checked>(b, codes + 6, long_codes >> 6, count - first);
}

// Where no match starts in this many positions, they go out as literals in one step.
constexpr int bulk_literals = 54;
constexpr uint64_t bulk_mask = (uint64_t{1} << bulk_literals) - 1;

// The longer candidate's match, or nothing where found is 0, without a branch.
template <bool checked = true>
inline void put_match(BitOut& b, int left_length, int above_length, SendBits above_distance, uint32_t found) {
    const bool take_above = above_length > left_length;  // a tie stays with the pixel on the left
    const int length = static_cast<int>(static_cast<uint32_t>(take_above ? above_length : left_length) & found);
    const SendBits l = length_codes[static_cast<size_t>(length)];
    const uint32_t distance_code_bits = take_above ? above_distance.bits : left_distance.bits;
    const int distance_n = take_above ? above_distance.n : left_distance.n;
    b.acc |= static_cast<uint64_t>((l.bits | distance_code_bits << l.n) & found) << b.count;
    b.count += (l.n + distance_n) & static_cast<int>(found);
    spill<checked>(b);
}

// The greedy choice over one chunk of `here`, whose positions 0..limit-1 it decides, of
// which `readable` bytes (more than limit, or limit at the span's end) may be read.
// Returns the first position not sent: limit, or the end of a match past it.
//
// A window at a time, six positions as the former encoder went (twelve where the literals
// are deposited), but all it needs lies in the masks: loads at the window's start give the
// literals before the first start and, shifted past them, both candidates' lengths there. The literals and the match
// are sent without a branch on the data, where literals and matches fall is as random as the picture.
template <bool deposit>
int walk(BitOut& b, const Masks& m, const uint8_t* here, int limit, int readable, SendBits above_distance) {
    // The literals of a window are read six bytes at a time; the last windows of a span
    // read them from a copy of its last bytes with room after them.
    const int tail_start = readable > 6 ? readable - 6 : 0;
    uint8_t tail[12] = {};
    for (int i = tail_start; i < readable; ++i) tail[i - tail_start] = here[i];
    int j = 0;
    while (j < limit) {
        const uint64_t starts = bits_at(m.starts, j);
        if ((starts & bulk_mask) == 0 && j + bulk_literals <= limit) {
            // Noise: no start for a long way, nothing but literals, six at a time.
            for (int k = 0; k < bulk_literals; k += 6) {
                if constexpr (deposit)
                    put_literals_deposit(b, m.codes + j + k, bits_at(m.long_codes, j + k), 6);
                else
                    put_literals_upto6(b, here + j + k, 6);
            }
            j += bulk_literals;
            continue;
        }
        const uint64_t left = bits_at(m.left, j);
        const uint64_t above = bits_at(m.above, j);
        // At most a window of literals, and never past the chunk's last position.
        const int room = limit - j < window_literals<deposit> ? limit - j : window_literals<deposit>;
        const uint64_t near_starts = starts & ((uint64_t{1} << window_literals<deposit>)-1);
        const int literals = std::countr_zero(near_starts | uint64_t{1} << room);
        if constexpr (deposit)
            put_window_literals(b, m.codes + j, bits_at(m.long_codes, j), literals);
        else
            put_literals_upto6(b, j < tail_start ? here + j : tail + (j - tail_start), literals);
        j += literals;
        int n = std::countr_one(left >> literals);
        int a = std::countr_one(above >> literals);
        if (n >= short_run_limit<deposit> || a >= short_run_limit<deposit>) {
            n = run_length(m.left, j);
            a = run_length(m.above, j);
        }
        // A start has three equal bytes, so one candidate is >= 3 where one was flagged;
        // where the literals ran out of room nothing more is sent.
        const uint32_t found = 0u - static_cast<uint32_t>(near_starts >> literals & 1u);
        put_match(b, n, a, above_distance, found);
        j += (n > a ? n : a) & static_cast<int>(found);
    }
    return j;
}

// count literals from p, of which `readable` (>= count) bytes may be read: six at a time,
// the rest still in one step where six bytes may be read.
template <bool checked = true>
inline void put_literal_run(BitOut& b, const uint8_t* p, int count, int readable) {
    for (; count >= 6; count -= 6, readable -= 6, p += 6) put_literals_upto6<checked>(b, p, 6);
    if (count == 0) return;
    if (readable >= 6) {
        put_literals_upto6<checked>(b, p, count);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const FixedCode code = deflate_fixed_codes[p[i]];
        b.acc |= static_cast<uint64_t>(code.bits) << b.count;
        b.count += code.length;
    }
    spill<checked>(b);
}

// How a short span's walk sends a match (nothing where found is 0) and learns its length:
// by the length and distance tables for a span of any length...
struct MatchByParts {
    SendBits above_distance;
    int operator()(BitOut& b, int left_length, int above_length, uint32_t found) const {
        put_match<false>(b, left_length, above_length, above_distance, found);
        return (left_length > above_length ? left_length : above_length) & static_cast<int>(found);
    }
};

// ...or, for the block rows of `row_len` bytes, whose candidate above is always that far
// back, in one lookup of both codes together, which holds nothing at length 0.
template <int row_len>
constexpr std::array<SendBits, 2 * (row_len + 1)> make_row_match_codes() {
    std::array<SendBits, 2 * (row_len + 1)> codes{};
    for (int above = 0; above < 2; ++above)
        for (int length = deflate_min_match; length <= row_len; ++length) {
            const SendBits l = length_codes[static_cast<size_t>(length)];
            const SendBits d = above ? distance_bits(row_len) : left_distance;
            codes[static_cast<size_t>(above * (row_len + 1) + length)] = {l.bits | d.bits << l.n, l.n + d.n};
        }
    return codes;
}
template <int row_len>
constexpr std::array<SendBits, 2 * (row_len + 1)> row_match_codes = make_row_match_codes<row_len>();

template <int row_len>
struct MatchByTable {
    int operator()(BitOut& b, int left_length, int above_length, uint32_t found) const {
        const bool take_above = above_length > left_length;  // a tie stays with the pixel on the left
        const int length = (take_above ? above_length : left_length) & static_cast<int>(found);
        const SendBits code = row_match_codes<row_len>[static_cast<size_t>(take_above * (row_len + 1) + length)];
        b.acc |= static_cast<uint64_t>(code.bits) << b.count;
        b.count += code.n;
        spill<false>(b);
        return length;
    }
};

// Up to four literals from p, of which 4 bytes may be read, left in the accumulator: with
// the 7 bits held before them and a short span's match after them (at most 10 + 9 bits)
// they fit in the word, and one spill after the match does for both.
inline void put_literals_upto4_unspilled(BitOut& b, const uint8_t* p, int count) {
    assert(count >= 0 && count <= 4 && b.count <= 7);
    uint64_t packed = 0;
    uint32_t ends = 0;  // byte i: where the first i codes end
    int at = 0;
    for (int i = 0; i < 4; ++i) {
        const FixedCode code = deflate_fixed_codes[p[i]];
        packed |= static_cast<uint64_t>(code.bits) << at;
        at += code.length;
        if (i < 3) ends |= static_cast<uint32_t>(at) << (8 * (i + 1));
    }
    const int end = count == 4 ? at : static_cast<int>((ends >> (8 * count)) & 0xFF);
    b.acc |= (packed & ((uint64_t{1} << end) - 1)) << b.count;
    b.count += end;
}

// A short walk's word may hold several rows of `row` bytes (the palette form's four rows of
// 16): a match must end with its row, as it would if the rows were walked one by one. The
// left candidates of a row's first 4 positions are cut off already, which ends a run of
// them at the row's end; a run above is cut there, and no start of three may reach into the
// next row.
template <int row>
constexpr uint64_t row_start_bits() {
    uint64_t bits = 0;
    for (int j = 0; j < 64; ++j)
        if (j % row < row - 2) bits |= uint64_t{1} << j;
    return bits;
}

template <int row>
inline uint64_t short_starts(uint64_t left, uint64_t above) {
    return three_in_a_row(left, 0) | (three_in_a_row(above, 0) & row_start_bits<row>());
}

template <int row>
inline int above_run(uint64_t above, int at) {
    const int a = std::countr_one(above >> (at & 63));
    if constexpr (row == 64) return a;
    const int to_end = row - (at & (row - 1));
    return a < to_end ? a : to_end;
}

// walk_short where the literals come from the code table: from start to start, each
// literal run in steps of six, or of four kept with the match after them. With the table
// a window costs six lookups whatever it sends, more than the branches on a short span's
// few starts. `readable` bytes from here on may be read (len, or more where other rows
// follow).
template <int row = 64, class PutMatch>
inline void walk_short_by_starts(BitOut& b, uint64_t left, uint64_t above, const uint8_t* here, int len, int readable,
                                 PutMatch put_match_of) {
    const uint64_t starts = short_starts<row>(left, above);
    for (int j = 0; j < len;) {
        const uint64_t rest = starts >> j;
        const int start = rest ? j + std::countr_zero(rest) : len;
        if (start - j <= 4 && readable - j >= 4) {
            put_literals_upto4_unspilled(b, here + j, start - j);
            if (start == len) {
                spill<false>(b);
                return;
            }
        } else {
            put_literal_run<false>(b, here + j, start - j, readable - j);
            if (start == len) return;
        }
        const int n = std::countr_one(left >> start);
        const int a = above_run<row>(above, start);
        j = start + put_match_of(b, n, a, ~0u);
    }
}

// walk for a span of at most 64 bytes, the block rows of a delta frame, with its literals
// deposited from code bytes (14 of them readable from every position): its masks are a
// word each, held in registers, so a window's bits are a shift away instead of a load, and
// every run ends inside the word. Spills unchecked: the caller sends a full buffer after.
//
// Up to four literals go out with the match after them in one spill: 36 + 19 bits and 7
// held fit in the word. Without `branches` a window has up to ten literals, six deposited
// and spilled, then the rest with the match, two spills and no branch whatever the data;
// on rows of 64 the literal counts vary too much for branches to be predicted. With them,
// up to twelve, in one deposit sent with the match where they are four or fewer, or else
// two spilled each, the second only past six: that pays on the palette form's rows of 16
// (walked four to a word), whose windows are short.
template <bool branches, int row = 64, class PutMatch>
inline void walk_short(BitOut& b, uint64_t left, uint64_t above, const uint8_t* codes, uint64_t long_codes, int len,
                       PutMatch put_match_of) {
    const uint64_t starts = short_starts<row>(left, above);
    int j = 0;
    // One window; the literals stop short of the room only at a start, none lying past the span.
    const auto window = [&](int room) {
        const int literals = std::countr_zero(starts >> j | uint64_t{1} << room);
        const uint32_t found = 0u - static_cast<uint32_t>(literals < room);
        if constexpr (branches) {
            if (literals <= 4)
                put_literals_deposit<false, false>(b, codes + j, long_codes >> j, literals);
            else
                put_window_literals<false, true>(b, codes + j, long_codes >> j, literals);
        } else {
            const int first = literals < 6 ? literals : 6;
            put_literals_deposit<false>(b, codes + j, long_codes >> j, first);
            put_literals_deposit<false, false>(b, codes + j + 6, long_codes >> j >> 6, literals - first);
        }
        // At reaches 64 only at a row's end, where nothing was found and the lengths are unused.
        const int at = j + literals;
        const int n = std::countr_one(left >> (at & 63));
        const int a = above_run<row>(above, at);
        j = at + put_match_of(b, n, a, found);
    };
    // Whole windows while they fit, their room a constant; then the last ones.
    constexpr int whole = branches ? 12 : 10;
    while (j <= len - whole) window(whole);
    while (j < len) window(len - j < whole ? len - j : whole);
}

using MaskFinder = void (*)(Masks&, const uint8_t*, const uint8_t*, int, int);

struct PathFinders {
    MaskFinder without_prev;
    MaskFinder with_prev;
};

constexpr PathFinders path_finders[] = {
    {scalar_masks<false>, scalar_masks<true>},
#if defined(__x86_64__)
    {sse2_masks<false>, sse2_masks<true>},
    {avx2_masks<false>, avx2_masks<true>},
#endif
};

uint32_t available_paths() {
    uint32_t paths = 1u << static_cast<int>(DeflatePath::scalar);
#if defined(__x86_64__)
    paths |= 1u << static_cast<int>(DeflatePath::sse2);
    __builtin_cpu_init();
    // The AVX2 path's literals need BMI2's deposit too, and its walks are compiled for BMI1
    // and BMI2 (every processor with AVX2 and BMI2 has BMI1; the test costs nothing).
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2"))
        paths |= 1u << static_cast<int>(DeflatePath::avx2);
#endif
    return paths;
}

// Processors whose deposit instruction is microcoded, hundreds of cycles: there the AVX2
// path's literals would cost more than they save.
bool slow_deposit() {
#if defined(__x86_64__)
    return __builtin_cpu_is("znver1") || __builtin_cpu_is("znver2");
#else
    return false;
#endif
}

DeflatePath best_path() {
    uint32_t paths = available_paths();
#if defined(PALIMOREVANS_DEFLATE_PATH)
    // A build that records with one path throughout, to compare whole recordings: the
    // path's number given to the compiler (-DPALIMOREVANS_DEFLATE_PATH=0 for the plain one).
    constexpr auto forced = static_cast<DeflatePath>(PALIMOREVANS_DEFLATE_PATH);
    if (paths >> static_cast<int>(forced) & 1u) return forced;
#endif
    if (slow_deposit()) paths &= ~(1u << static_cast<int>(DeflatePath::avx2));
    for (int p = static_cast<int>(DeflatePath::avx2); p > 0; --p)
        if (paths >> p & 1u) return static_cast<DeflatePath>(p);
    return DeflatePath::scalar;
}

// Chosen once before main; a test or benchmark may choose another before encoding.
DeflatePath current_path = best_path();
}  // namespace

void deflate_reset(DeflateEncoder& encoder) {
    encoder.out_len = 0;
    encoder.bit_acc = 0;
    encoder.bit_count = 0;
}

void deflate_out_byte(DeflateEncoder& encoder, uint8_t b) {
    encoder.out[encoder.out_len++] = b;
    if (encoder.out_len == deflate_out_size) flush_output(encoder);
}

void deflate_flush_output(DeflateEncoder& encoder) { flush_output(encoder); }

void deflate_put_bits(DeflateEncoder& encoder, uint32_t value, int n) {
    BitOut b = load_bits(encoder);
    emit(b, value, n);
    store_bits(b);
}

void deflate_put_code(DeflateEncoder& encoder, uint32_t code, int n) {
    deflate_put_bits(encoder, reverse_bits(code, n), n);
}

void deflate_align(DeflateEncoder& encoder) {
    if (encoder.bit_count > 0) deflate_put_bits(encoder, 0, 8 - encoder.bit_count);
}

void deflate_put_symbol(DeflateEncoder& encoder, int s) {
    BitOut b = load_bits(encoder);
    put_literal(b, s);
    store_bits(b);
}

void deflate_put_match(DeflateEncoder& encoder, int length, int distance) {
    BitOut b = load_bits(encoder);
    put_match(b, length, distance_bits(distance));
    store_bits(b);
}

void deflate_begin_fixed_block(DeflateEncoder& encoder) {
    deflate_put_bits(encoder, 0, 1);  // not the last block
    deflate_put_bits(encoder, 1, 2);  // fixed Huffman codes
}

void deflate_sync_flush(DeflateEncoder& encoder) {
    deflate_put_symbol(encoder, deflate_end_of_block);
    deflate_put_bits(encoder, 0, 1);  // a stored block, not the last
    deflate_put_bits(encoder, 0, 2);
    deflate_align(encoder);
    deflate_out_byte(encoder, 0x00);  // LEN 0 and its complement
    deflate_out_byte(encoder, 0x00);
    deflate_out_byte(encoder, 0xFF);
    deflate_out_byte(encoder, 0xFF);
    flush_output(encoder);
}

uint32_t deflate_paths_available() { return available_paths(); }

bool deflate_set_path(DeflatePath path) {
    if (!(available_paths() >> static_cast<int>(path) & 1u)) return false;
    current_path = path;
    return true;
}

DeflatePath deflate_path() { return current_path; }

namespace {

template <bool deposit>
[[gnu::always_inline]] inline void encode_span(DeflateEncoder& encoder, const uint8_t* data, const uint8_t* prev,
                                               int len, MaskFinder find_masks) {
    // The span above lies len bytes back: within the 32 KiB window for every span that
    // has one (rows of 1280 and 64 bytes).
    const SendBits above_distance = prev ? distance_bits(len) : SendBits{0, 0};
    Masks m;
    BitOut b = load_bits(encoder);
    if (len <= 64) {
        find_masks(m, data, prev, 0, len);
        const MatchByParts put_match_of{above_distance};
        if constexpr (deposit)
            walk_short<false>(b, m.left[0], m.above[0], m.codes, m.long_codes[0], len, put_match_of);
        else
            walk_short_by_starts(b, m.left[0], m.above[0], data, len, len, put_match_of);
        send_if_full(b);
        store_bits(b);
        return;
    }
    for (int pos = 0; pos < len;) {
        const int width = len - pos < mask_positions ? len - pos : mask_positions;
        const int limit = len - pos < chunk_positions ? len - pos : chunk_positions;
        find_masks(m, data, prev, pos, width);
        find_starts(m, limit);
        pos += walk<deposit>(b, m, data + pos, limit, len - pos, above_distance);
    }
    store_bits(b);
}

void plain_encode_span(DeflateEncoder& encoder, const uint8_t* data, const uint8_t* prev, int len,
                       MaskFinder find_masks) {
    encode_span<false>(encoder, data, prev, len, find_masks);
}

#if defined(__x86_64__)
// As avx2_encode_rows: for the processors with BMI2 that the AVX2 path runs on.
__attribute__((target("avx2,bmi,bmi2"))) void avx2_encode_span(DeflateEncoder& encoder, const uint8_t* data,
                                                               const uint8_t* prev, int len, MaskFinder find_masks) {
    encode_span<true>(encoder, data, prev, len, find_masks);
}
#else
void avx2_encode_span(DeflateEncoder& encoder, const uint8_t* data, const uint8_t* prev, int len,
                      MaskFinder find_masks) {
    encode_span<true>(encoder, data, prev, len, find_masks);
}
#endif

}  // namespace

void deflate_encode_span(DeflateEncoder& encoder, const uint8_t* data, const uint8_t* prev, int len) {
    const PathFinders& finders = path_finders[static_cast<int>(current_path)];
    const MaskFinder find_masks = prev ? finders.with_prev : finders.without_prev;
    if (current_path == DeflatePath::avx2)
        avx2_encode_span(encoder, data, prev, len, find_masks);
    else
        plain_encode_span(encoder, data, prev, len, find_masks);
}

namespace {

// ---- A block's rows in one call ----
//
// The masks of up to 16 rows are found together, the rows being laid end to end: row y's
// candidate above is row y - 1, read where it lies, and its left one 4 bytes back, which
// for its first 4 positions lies in the row before and is cut off. Then the rows are walked
// one after another with the bit state in registers throughout.

constexpr int rows_at_once = 16;

template <int row_len>
struct RowMasks {
    uint64_t left[rows_at_once];
    uint64_t above[rows_at_once];
    // The AVX2 path's, as in Masks: the rows' code bytes end to end, 16 zero bytes after.
    uint64_t long_codes[rows_at_once];
    uint8_t codes[rows_at_once * row_len + 16];
};

// Rows first..first+count-1 of `rows`; the first row of all has neither the row above nor
// a row before it to read.
template <int row_len>
void scalar_row_masks(RowMasks<row_len>& m, const uint8_t* rows, int first, int count) {
    for (int r = 0; r < count; ++r) {
        const int y = first + r;
        const uint8_t* row = rows + y * row_len;
        uint64_t left = 0;
        uint64_t above = 0;
        int j = 0;
        if (y == 0) {
            left = equal_bits8(load_le64(row + 4), load_le64(row)) << 4;
            j = 8;
        }
        for (; j < row_len; j += 8) left |= equal_bits8(load_le64(row + j), load_le64(row + j - 4)) << j;
        if (y > 0)
            for (j = 0; j < row_len; j += 8)
                above |= equal_bits8(load_le64(row + j), load_le64(row + j - row_len)) << j;
        m.left[r] = left & ~uint64_t{15};
        m.above[r] = above;
    }
}

#if defined(__x86_64__)
template <int row_len>
void sse2_row_masks(RowMasks<row_len>& m, const uint8_t* rows, int first, int count) {
    const auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const auto equal = [](__m128i x, __m128i y) {
        return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))));
    };
    for (int r = 0; r < count; ++r) {
        const int y = first + r;
        const uint8_t* row = rows + y * row_len;
        uint64_t left = 0;
        uint64_t above = 0;
        for (int j = 0; j < row_len; j += 16) {
            const __m128i x = load(row + j);
            // The row's first 16 bytes against themselves moved 4 on: nothing before the row is read.
            left |= equal(x, j == 0 ? _mm_slli_si128(x, 4) : load(row + j - 4)) << j;
            if (y > 0) above |= equal(x, load(row + j - row_len)) << j;
        }
        m.left[r] = left & ~uint64_t{15};
        m.above[r] = above;
    }
}

// The code bytes of 16 literals and which of them are long, as avx2_literal_codes makes them.
__attribute__((target("avx2"))) inline __m128i code_bytes16(__m128i x, uint32_t& long_codes) {
    const __m128i reversed_nibbles = _mm_setr_epi8(0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15);
    const __m128i low_nibble = _mm_set1_epi8(15);
    const __m128i is_long = _mm_cmpeq_epi8(_mm_max_epu8(x, _mm_set1_epi8(static_cast<char>(144))), x);
    const __m128i y = _mm_add_epi8(x, _mm_andnot_si128(is_long, _mm_set1_epi8(48)));
    const __m128i low = _mm_shuffle_epi8(reversed_nibbles, _mm_and_si128(y, low_nibble));
    const __m128i high = _mm_shuffle_epi8(reversed_nibbles, _mm_and_si128(_mm_srli_epi16(y, 4), low_nibble));
    long_codes = static_cast<uint32_t>(_mm_movemask_epi8(is_long)) & 0xFFFFu;
    return _mm_or_si128(_mm_slli_epi16(low, 4), high);
}

__attribute__((target("avx2"))) inline __m256i code_bytes32(__m256i x, uint32_t& long_codes) {
    const __m256i reversed_nibbles = _mm256_setr_epi8(0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15, 0, 8, 4, 12,
                                                      2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15);
    const __m256i low_nibble = _mm256_set1_epi8(15);
    const __m256i is_long = _mm256_cmpeq_epi8(_mm256_max_epu8(x, _mm256_set1_epi8(static_cast<char>(144))), x);
    const __m256i y = _mm256_add_epi8(x, _mm256_andnot_si256(is_long, _mm256_set1_epi8(48)));
    const __m256i low = _mm256_shuffle_epi8(reversed_nibbles, _mm256_and_si256(y, low_nibble));
    const __m256i high = _mm256_shuffle_epi8(reversed_nibbles, _mm256_and_si256(_mm256_srli_epi16(y, 4), low_nibble));
    long_codes = static_cast<uint32_t>(_mm256_movemask_epi8(is_long));
    return _mm256_or_si256(_mm256_slli_epi16(low, 4), high);
}

__attribute__((target("avx2"))) inline __m256i load32(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__attribute__((target("avx2"))) inline uint64_t equal32(__m256i x, __m256i y) { return bits(_mm256_cmpeq_epi8(x, y)); }
__attribute__((target("avx2"))) inline uint64_t equal16(__m128i x, __m128i y) {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFFFu);
}

template <int row_len>
__attribute__((target("avx2"))) void avx2_row_masks(RowMasks<row_len>& m, const uint8_t* rows, int first, int count) {
    for (int r = 0; r < count; ++r) {
        const int y = first + r;
        const uint8_t* row = rows + y * row_len;
        uint8_t* codes = m.codes + r * row_len;
        if constexpr (row_len == 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
            m.left[r] = equal16(x, _mm_slli_si128(x, 4)) & ~uint64_t{15};
            m.above[r] = y > 0 ? equal16(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row - 16))) : 0;
            uint32_t long_codes;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(codes), code_bytes16(x, long_codes));
            m.long_codes[r] = long_codes;
        } else {
            static_assert(row_len == 64);
            const __m256i x0 = load32(row);
            const __m256i x1 = load32(row + 32);
            // The first row's left candidates from position 4 on, read 4 bytes on.
            const uint64_t left_low = y > 0 ? equal32(x0, load32(row - 4)) : equal32(load32(row + 4), x0) << 4;
            m.left[r] = (left_low | equal32(x1, load32(row + 28)) << 32) & ~uint64_t{15};
            m.above[r] = y > 0 ? equal32(x0, load32(row - 64)) | equal32(x1, load32(row - 32)) << 32 : 0;
            uint32_t long_low;
            uint32_t long_high;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(codes), code_bytes32(x0, long_low));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(codes + 32), code_bytes32(x1, long_high));
            m.long_codes[r] = long_low | static_cast<uint64_t>(long_high) << 32;
        }
    }
    std::memset(m.codes + count * row_len, 0, 16);  // a window reads up to 14 bytes on
}
#endif

template <int row_len, bool deposit, class FindMasks>
[[gnu::always_inline]] inline void encode_rows(DeflateEncoder& encoder, const uint8_t* rows, int row_count,
                                               FindMasks find_masks) {
    RowMasks<row_len> m;
    BitOut b = load_bits(encoder);
    const MatchByTable<row_len> put_match_of;
    const int total = row_count * row_len;
    for (int first = 0; first < row_count; first += rows_at_once) {
        const int count = row_count - first < rows_at_once ? row_count - first : rows_at_once;
        find_masks(m, rows, first, count);
        if constexpr (row_len == 16) {
            // Four rows a word: a window's literals may run on into the next row, and the
            // calls, the starts and the checks for a full buffer are a quarter as many.
            for (int r = 0; r < count; r += 4) {
                const int in_word = count - r < 4 ? count - r : 4;
                uint64_t left = 0;
                uint64_t above = 0;
                uint64_t long_codes = 0;
                for (int i = 0; i < in_word; ++i) {
                    left |= m.left[r + i] << 16 * i;
                    above |= m.above[r + i] << 16 * i;
                    long_codes |= m.long_codes[r + i] << 16 * i;
                }
                if constexpr (deposit) {
                    walk_short<true, 16>(b, left, above, m.codes + r * 16, long_codes, 16 * in_word, put_match_of);
                } else {
                    const int at = (first + r) * 16;
                    walk_short_by_starts<16>(b, left, above, rows + at, 16 * in_word, total - at, put_match_of);
                }
                send_if_full(b);
            }
            continue;
        }
        for (int r = 0; r < count; ++r) {
            if constexpr (deposit) {
                walk_short<row_len == 16>(b, m.left[r], m.above[r], m.codes + r * row_len, m.long_codes[r], row_len,
                                          put_match_of);
            } else {
                const int at = (first + r) * row_len;
                walk_short_by_starts(b, m.left[r], m.above[r], rows + at, row_len, total - at, put_match_of);
            }
            send_if_full(b);
        }
    }
    store_bits(b);
}

#if defined(__x86_64__)
// The walk compiled for the processors the AVX2 path runs on, which have BMI2 too: shifts
// by a count in any register, trailing zeros counted in one step, fewer moves.
template <int row_len>
__attribute__((target("avx2,bmi,bmi2"))) void avx2_encode_rows(DeflateEncoder& encoder, const uint8_t* rows,
                                                               int row_count) {
    encode_rows<row_len, true>(encoder, rows, row_count, avx2_row_masks<row_len>);
}
#endif

template <int row_len>
void encode_rows_on_path(DeflateEncoder& encoder, const uint8_t* rows, int row_count) {
    switch (current_path) {
#if defined(__x86_64__)
    case DeflatePath::avx2: avx2_encode_rows<row_len>(encoder, rows, row_count); return;
    case DeflatePath::sse2: encode_rows<row_len, false>(encoder, rows, row_count, sse2_row_masks<row_len>); return;
#endif
    default: encode_rows<row_len, false>(encoder, rows, row_count, scalar_row_masks<row_len>); return;
    }
}

}  // namespace

void deflate_encode_rows(DeflateEncoder& encoder, const uint8_t* rows, int row_count, int row_len) {
    if (row_len == 64) {
        encode_rows_on_path<64>(encoder, rows, row_count);
        return;
    }
    if (row_len == 16) {
        encode_rows_on_path<16>(encoder, rows, row_count);
        return;
    }
    for (int y = 0; y < row_count; ++y) {
        const uint8_t* row = rows + y * row_len;
        deflate_encode_span(encoder, row, y ? row - row_len : nullptr, row_len);
    }
}
