// The deflate encoder: which literals and matches it chooses (read back from its bit
// stream), that zlib inflates everything it writes, frame by frame with sync flushes, and
// that every path writes the bytes of the former one-window-at-a-time encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "deflate_reference.hpp"
#include "record/deflate.hpp"
#include "record_support.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
using Pairs = std::vector<std::pair<int, int>>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes repeat(const Bytes& unit, size_t total) {
    // The bytes cycle through unit, and the last copy is cut short when total is not a multiple of
    // its size. unit must not be empty unless total is 0, because the index is taken modulo its
    // size.
    Bytes out;
    while (out.size() < total) out.push_back(unit[out.size() % unit.size()]);
    return out;
}

// The greedy rules applied one byte at a time, as the reference for the encoder's choices.
Pairs reference_tokens(const uint8_t* data, const uint8_t* prev, int len) {
    // At each position the run against the byte 4 back and the run against prev are measured in
    // full, and the longer one is taken if it has at least 3 bytes. Seven equal bytes give four
    // literals, then (3, 4) at position 4; with six, only 2 bytes match there, so all stay
    // literals.
    Pairs out;
    for (int pos = 0; pos < len;) {
        int n = 0;
        if (pos >= 4)
            while (pos + n < len && n < 258 && data[pos + n] == data[pos + n - 4]) ++n;
        int m = 0;
        if (prev)
            while (pos + m < len && m < 258 && data[pos + m] == prev[pos + m]) ++m;
        const int length = m > n ? m : n;
        // prev is taken to have been encoded just before data and to have the same length, so the
        // same column lies exactly len bytes back. When both runs are equally long the strict
        // comparison keeps distance 4.
        const int distance = m > n ? len : 4;
        if (length >= 3) {
            out.emplace_back(length, distance);
            pos += length;
        } else {
            out.emplace_back(0, data[pos]);
            ++pos;
        }
    }
    return out;
}

// The start of a zlib stream: its header and the first fixed block.
void begin_stream(DeflateEncoder& e) {
    // The header goes out as whole bytes before the block's first bits, so the reset comes first
    // and the block last. 0x7801 is 30721, a multiple of 31 as zlib requires of its two header
    // bytes.
    deflate_reset(e);
    deflate_out_byte(e, 0x78);
    deflate_out_byte(e, 0x01);
    deflate_begin_fixed_block(e);
}

// The paths this build has; the processor may still lack some of them.
std::vector<DeflatePath> built_paths() {
#if defined(__x86_64__)
    return {DeflatePath::scalar, DeflatePath::sse2, DeflatePath::avx2};
#else
    return {DeflatePath::scalar};
#endif
}

std::string path_name(const ::testing::TestParamInfo<DeflatePath>& info) {
    constexpr const char* names[] = {"scalar", "sse2", "avx2"};
    return names[static_cast<int>(info.param)];
}

// Every test runs once per path, the path chosen for the whole process meanwhile.
class DeflatePathTest : public ::testing::TestWithParam<DeflatePath> {
protected:
    DeflatePath before = deflate_path();
    void SetUp() override {
        if (!deflate_set_path(GetParam())) GTEST_SKIP() << "this processor lacks the path";
    }
    void TearDown() override { deflate_set_path(before); }
};

class DeflateTest : public DeflatePathTest {
protected:
    MemorySink mem;
    DeflateEncoder enc;
    void SetUp() override {
        DeflatePathTest::SetUp();
        avi_begin(mem.sink());
        emit_into_avi(enc);
    }
    void TearDown() override {
        avi_release();
        DeflatePathTest::TearDown();
    }

    // One frame of a new zlib stream: prev (when given) is encoded first, then data
    // against it, then the sync flush.
    Bytes encode_frame(const Bytes& prev, const Bytes& data) {
        begin_stream(enc);
        if (!prev.empty()) deflate_encode_span(enc, prev.data(), nullptr, static_cast<int>(prev.size()));
        deflate_encode_span(enc, data.data(), prev.empty() ? nullptr : prev.data(), static_cast<int>(data.size()));
        deflate_sync_flush(enc);
        return mem.contents();
    }
};

struct SpanCase {
    const char* name;
    Bytes prev;
    Bytes data;
    Pairs expected;  // (length, distance), or (0, literal)
};

Pairs literals(const Bytes& b) {
    Pairs out;
    for (uint8_t v : b) out.emplace_back(0, v);
    return out;
}

Pairs operator+(Pairs a, const Pairs& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<SpanCase> span_cases() {
    // A counting byte never equals the one 4 back, so nothing matches on the left: the row above
    // is written as literals, and its copy can only match at distance 1280.
    Bytes counting(1280);
    for (size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<uint8_t>(i);
    const Bytes pixel{0x12, 0x34, 0x56, 0x00};
    // The lengths below follow from the limit of 258: 1200 bytes less 4 literals leave 1196, which
    // is four matches of 258 and one of 164, and the 1280-byte row is four of 258 and one of 248.
    return {
        {"empty span", {}, {}, {}},
        {"six equal bytes are all literals", {}, Bytes(6, 0x55), literals(Bytes(6, 0x55))},
        {"seven equal bytes end with a match of 3", {}, Bytes(7, 0x55), literals(Bytes(4, 0x55)) + Pairs{{3, 4}}},
        {"300 equal pixels",
         {},
         repeat(pixel, 1200),
         literals(pixel) + Pairs{{258, 4}, {258, 4}, {258, 4}, {258, 4}, {164, 4}}},
        {"a row equal to the row above",
         counting,
         counting,
         {{258, 1280}, {258, 1280}, {258, 1280}, {258, 1280}, {248, 1280}}},
        {"a tie goes to the pixel on the left", text("????abcdabcdY"), text("abcdabcdabcdX"),
         literals(text("abcd")) + Pairs{{8, 4}} + literals(text("X"))},
        {"a longer match above wins", text("????abcdabcdX"), text("abcdabcdabcdX"),
         literals(text("abcd")) + Pairs{{9, 13}}},
        {"a match of 257", {}, Bytes(261, 7), literals(Bytes(4, 7)) + Pairs{{257, 4}}},
        {"a match of 258", {}, Bytes(262, 7), literals(Bytes(4, 7)) + Pairs{{258, 4}}},
    };
}

TEST_P(DeflateTest, SpansChooseTheGreedyTokensAndInflate) {
    for (const SpanCase& c : span_cases()) {
        SCOPED_TRACE(c.name);
        mem = MemorySink{};
        avi_begin(mem.sink());
        const Bytes out = encode_frame(c.prev, c.data);
        EXPECT_EQ(enc.bit_count, 0);
        EXPECT_EQ(enc.out_len, 0);
        ASSERT_GE(out.size(), 6u);
        EXPECT_EQ(Bytes(out.end() - 4, out.end()), (Bytes{0x00, 0x00, 0xFF, 0xFF}));

        const std::vector<Token> all = TokenReader(out, 2).read_all();
        // Skip the tokens of the span above, which never reach into the span itself.
        size_t covered = 0;
        size_t first = 0;
        while (covered < c.prev.size()) covered += all[first].length ? all[first].length : 1, ++first;
        const std::vector<Token> tokens(all.begin() + static_cast<long>(first), all.end());
        EXPECT_EQ(pairs(tokens), c.expected);
        EXPECT_EQ(pairs(tokens), reference_tokens(c.data.data(), c.prev.empty() ? nullptr : c.prev.data(),
                                                  static_cast<int>(c.data.size())));

        Inflater z;
        Bytes inflated;
        ASSERT_TRUE(z.frame(out.data(), out.size(), inflated));
        Bytes expected = c.prev;
        expected.insert(expected.end(), c.data.begin(), c.data.end());
        EXPECT_EQ(inflated, expected);
    }
}

TEST_P(DeflateTest, LongestMatchesUseTheirOwnSymbols) {
    // 258 has a symbol of its own (285, no extra bits); 257 is the top of symbol 284.
    const struct {
        int length;
        int symbol;
        int extra;
    } cases[] = {{258, 285, 0}, {257, 284, 30}, {227, 284, 0}, {3, 257, 0}, {10, 264, 0}, {11, 265, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        mem = MemorySink{};
        avi_begin(mem.sink());
        const Bytes out = encode_frame({}, Bytes(static_cast<size_t>(4 + c.length), 9));
        const std::vector<Token> tokens = TokenReader(out, 2).read_all();
        ASSERT_EQ(tokens.size(), 5u);
        EXPECT_EQ(tokens[4].length, c.length);
        EXPECT_EQ(tokens[4].symbol, c.symbol);
        EXPECT_EQ(tokens[4].extra, c.extra);
    }
}

TEST_P(DeflateTest, EveryLengthAndDistanceRoundTrips) {
    // 32 KiB of history, then one match at every distance and one of every length.
    std::mt19937 rng(5);
    begin_stream(enc);
    Bytes expected;
    Pairs sent;
    for (int i = 0; i < 32768; ++i) {
        const auto v = static_cast<uint8_t>(rng());
        deflate_put_symbol(enc, v);
        expected.push_back(v);
    }
    auto send = [&](int length, int distance) {
        deflate_put_match(enc, length, distance);
        sent.emplace_back(length, distance);
        for (int i = 0; i < length; ++i) expected.push_back(expected[expected.size() - static_cast<size_t>(distance)]);
    };
    for (int d = 1; d <= 32768; ++d) send(3 + d % 256, d);
    for (int l = 3; l <= 258; ++l) send(l, 1 + (l * 97) % 32768);
    deflate_sync_flush(enc);

    const Bytes out = mem.contents();
    const std::vector<Token> tokens = TokenReader(out, 2).read_all();
    ASSERT_EQ(tokens.size(), 32768 + sent.size());
    EXPECT_EQ(pairs(std::vector<Token>(tokens.begin() + 32768, tokens.end())), sent);
    Inflater z;
    Bytes inflated;
    ASSERT_TRUE(z.frame(out.data(), out.size(), inflated));
    EXPECT_EQ(inflated, expected);
}

TEST_P(DeflateTest, LargeFramesLeaveIn16KiBPieces) {
    std::mt19937 rng(11);
    Bytes noise(40000);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
    const Bytes out = encode_frame({}, noise);
    ASSERT_GE(mem.write_sizes.size(), 3u);
    for (size_t i = 0; i + 1 < mem.write_sizes.size(); ++i) EXPECT_EQ(mem.write_sizes[i], 16384u) << i;
    EXPECT_GT(mem.write_sizes.back(), 0u);
    EXPECT_LT(mem.write_sizes.back(), 16384u);
    Inflater z;
    Bytes inflated;
    ASSERT_TRUE(z.frame(out.data(), out.size(), inflated));
    EXPECT_EQ(inflated, noise);
}

// Data like the encoder meets: runs of pixels, copies of the span above with small
// changes, and noise, in spans of random lengths, many frames in one zlib stream.
Bytes random_span(std::mt19937& rng, const Bytes& above, size_t len) {
    Bytes out(len);
    size_t i = 0;
    while (i < len) {
        const size_t run = std::min(len - i, static_cast<size_t>(1 + rng() % 300));
        const int kind = static_cast<int>(rng() % 4);
        for (size_t k = 0; k < run; ++k, ++i) {
            // Kind 0 falls through to noise in the first 4 bytes, and kind 1 does so when above
            // has another length. Kind 2 draws from three values, which makes many chance matches
            // around the minimum length of 3.
            if (kind == 0 && i >= 4)
                out[i] = out[i - 4];
            else if (kind == 1 && above.size() == len)
                out[i] = rng() % 50 ? above[i] : static_cast<uint8_t>(rng());
            else if (kind == 2)
                out[i] = static_cast<uint8_t>(rng() % 3);
            else
                out[i] = static_cast<uint8_t>(rng());
        }
    }
    return out;
}

TEST_P(DeflateTest, RandomFramesMatchTheByteByByteRulesAndInflate) {
    std::mt19937 rng(1234);
    Inflater z;
    Pairs expected_tokens;
    for (int frame = 0; frame < 120; ++frame) {
        const uint32_t frame_start = mem.length;
        deflate_reset(enc);
        if (frame == 0) {
            deflate_out_byte(enc, 0x78);
            deflate_out_byte(enc, 0x01);
        }
        deflate_begin_fixed_block(enc);
        Bytes expected;
        Bytes last;
        const int spans = 1 + static_cast<int>(rng() % 6);
        for (int s = 0; s < spans; ++s) {
            size_t len = rng() % 5 == 0 ? rng() % 8 : rng() % 3000;
            if (!last.empty() && rng() % 2) len = last.size();
            // Only the span encoded just before may serve as prev.
            const bool with_prev = !last.empty() && last.size() == len && rng() % 4 != 0;
            const Bytes span = random_span(rng, with_prev ? last : Bytes{}, len);
            const uint8_t* prev = with_prev ? last.data() : nullptr;
            deflate_encode_span(enc, span.data(), prev, static_cast<int>(len));
            const Pairs ref = reference_tokens(span.data(), prev, static_cast<int>(len));
            expected_tokens.insert(expected_tokens.end(), ref.begin(), ref.end());
            expected.insert(expected.end(), span.begin(), span.end());
            last = span;
        }
        deflate_sync_flush(enc);
        const Bytes frame_bytes = mem.bytes(frame_start, mem.length - frame_start);
        ASSERT_GE(frame_bytes.size(), 4u);
        EXPECT_EQ(Bytes(frame_bytes.end() - 4, frame_bytes.end()), (Bytes{0x00, 0x00, 0xFF, 0xFF}));
        Bytes inflated;
        ASSERT_TRUE(z.frame(frame_bytes.data(), frame_bytes.size(), inflated)) << "frame " << frame;
        ASSERT_EQ(inflated, expected) << "frame " << frame;
    }
    const Bytes out = mem.contents();
    EXPECT_EQ(pairs(TokenReader(out, 2).read_all()), expected_tokens);
}

// Two encoders taking turns span by span, each with bits pending between its spans, write
// what each writes alone.
TEST_P(DeflateTest, TwoEncodersInTurnsKeepTheirOwnBits) {
    std::mt19937 rng(8);
    std::vector<Bytes> spans[2];
    for (auto& list : spans)
        for (int s = 0; s < 5; ++s) list.push_back(random_span(rng, {}, 1 + rng() % 700));
    const auto encode_spans = [&](DeflateEncoder& e, int n, int s) {
        deflate_encode_span(e, spans[n][static_cast<size_t>(s)].data(), nullptr,
                            static_cast<int>(spans[n][static_cast<size_t>(s)].size()));
    };
    // Nothing reaches the sink before a sync flush: each stream's bytes stay together.
    const auto flush = [&](DeflateEncoder& e) {
        const uint32_t start = mem.length;
        deflate_sync_flush(e);
        return mem.bytes(start, mem.length - start);
    };
    Bytes alone[2];
    for (int n = 0; n < 2; ++n) {
        begin_stream(enc);
        for (int s = 0; s < 5; ++s) encode_spans(enc, n, s);
        alone[n] = flush(enc);
    }
    DeflateEncoder other;
    emit_into_avi(other);
    DeflateEncoder* encoders[2] = {&enc, &other};
    for (DeflateEncoder* e : encoders) begin_stream(*e);
    for (int s = 0; s < 5; ++s)
        for (int n = 0; n < 2; ++n) encode_spans(*encoders[n], n, s);
    for (int n = 0; n < 2; ++n) EXPECT_EQ(flush(*encoders[n]), alone[n]) << "encoder " << n;
}

INSTANTIATE_TEST_SUITE_P(Paths, DeflateTest, ::testing::ValuesIn(built_paths()), path_name);

TEST(DeflatePaths, TheProcessorsPathsAreOffered) {
    const uint32_t paths = deflate_paths_available();
    EXPECT_TRUE(paths & 1u << static_cast<int>(DeflatePath::scalar));
#if defined(__x86_64__)
    EXPECT_TRUE(paths & 1u << static_cast<int>(DeflatePath::sse2));
    EXPECT_EQ((paths >> static_cast<int>(DeflatePath::avx2)) & 1u, __builtin_cpu_supports("avx2") ? 1u : 0u);
    // Unless told otherwise, the fastest one works (SSE2 where the deposit AVX2's literals
    // use is slow).
    const bool slow_deposit = __builtin_cpu_is("znver1") || __builtin_cpu_is("znver2");
    const uint32_t best = slow_deposit ? paths & ~(1u << static_cast<int>(DeflatePath::avx2)) : paths;
    EXPECT_EQ(static_cast<uint32_t>(1) << static_cast<int>(deflate_path()), best & ~(best >> 1));
#else
    EXPECT_EQ(paths, 1u);
    EXPECT_FALSE(deflate_set_path(DeflatePath::sse2));
#endif
}

// The bytes an encoder hands on, and in which pieces.
struct Collected {
    Bytes bytes;
    std::vector<size_t> pieces;
};

void collect_into(DeflateEncoder& e, Collected& c) {
    e.emit = [](void* context, const uint8_t* data, size_t n) {
        auto& into = *static_cast<Collected*>(context);
        into.bytes.insert(into.bytes.end(), data, data + n);
        into.pieces.push_back(n);
    };
    e.emit_context = &c;
}

// Spans with what the match finder must get right: runs of a pixel (also far longer than
// a match), copies of the span above with rare changes, few distinct values (matches of
// 3 to 5 bytes), noise; segments end anywhere, at the span's end too, and the last bytes
// of a span are often a copy that ends just there.
Bytes structured_span(std::minstd_rand& rng, const Bytes& above, size_t len) {
    Bytes out(len);
    size_t i = 0;
    while (i < len) {
        const int kind = static_cast<int>(rng() % 6);
        const size_t most = kind == 4 ? 2000 : 300;
        const size_t run = std::min(len - i, static_cast<size_t>(1 + rng() % most));
        const auto value = static_cast<uint8_t>(rng());
        for (size_t k = 0; k < run; ++k, ++i) {
            if (kind == 0 && i >= 4)
                out[i] = out[i - 4];
            else if (kind == 1 && !above.empty())
                out[i] = rng() % 40 ? above[i] : static_cast<uint8_t>(rng());
            else if (kind == 2)
                out[i] = static_cast<uint8_t>(rng() % 3);
            else if (kind == 4)
                out[i] = rng() % 500 ? value : static_cast<uint8_t>(rng());
            else if (kind == 5 && i >= 4)
                out[i] = rng() % 8 ? out[i - 4] : static_cast<uint8_t>(rng() % 4);
            else
                out[i] = static_cast<uint8_t>(rng());
        }
    }
    return out;
}

// A span length as the recorder uses them (rows of 1280 and 320, block rows of 64 and 16),
// tiny and short ones, and long ones over many of the encoder's internal chunks.
size_t span_length(std::minstd_rand& rng) {
    switch (rng() % 10) {
    case 0: return 64;
    case 1: return 1280;
    case 2: return rng() % 9;
    case 3: return 4000 + rng() % 5000;
    case 4: return rng() % 20000;
    case 5: return rng() % 2 ? 16 : 320;
    case 6: return 9 + rng() % 60;
    default: return 1 + rng() % 1280;
    }
}

// A delta block's row: the XOR of two frames, short stretches of zeros (pixels that did not
// change), of the pixel to the left, of the row above, of small values and of noise, so
// that windows of a few literals and short matches of either candidate follow each other.
Bytes delta_row(std::minstd_rand& rng, const Bytes& above, size_t len) {
    Bytes out(len);
    for (size_t i = 0; i < len;) {
        const int kind = static_cast<int>(rng() % 5);
        for (size_t k = 1 + rng() % 12; k > 0 && i < len; --k, ++i) {
            if (kind == 0)
                out[i] = 0;
            else if (kind == 1 && i >= 4)
                out[i] = out[i - 4];
            else if (kind == 2 && !above.empty())
                out[i] = above[i];
            else if (kind == 3)
                out[i] = static_cast<uint8_t>(rng() % 3);
            else
                out[i] = static_cast<uint8_t>(rng());
        }
    }
    return out;
}

// The rows of a block for deflate_encode_rows, in a buffer of exactly their size: rows of
// the delta kind, of the kinds above, and copies of the row above.
Bytes random_block(std::minstd_rand& rng, int row_count, int row_len) {
    const auto len = static_cast<size_t>(row_len);
    Bytes block;
    Bytes above;
    for (int y = 0; y < row_count; ++y) {
        const int kind = static_cast<int>(rng() % 8);
        Bytes row = kind == 0 && !above.empty() ? above
                    : kind < 3                  ? structured_span(rng, above, len)
                                                : delta_row(rng, above, len);
        block.insert(block.end(), row.begin(), row.end());
        above = std::move(row);
    }
    return block;
}

// Many frames of spans and of blocks of rows, each span or block in a buffer of its own
// size so that the address sanitizer catches a read past either end of it or of prev, with
// 0..7 bits pending before them: every path must write exactly the reference's bytes, in
// the same pieces, and leave the same bit state after every span and block. A block goes
// through deflate_encode_rows, and its rows through deflate_encode_span one by one for a
// third encoder, which must agree too.
TEST_P(DeflatePathTest, WritesTheReferenceBytesForEverySpan) {
    // A cheap generator: the spans are many, and they need structure rather than quality.
    std::minstd_rand rng(2027 + static_cast<uint32_t>(GetParam()));
    Collected expected;
    Collected got;
    Collected by_spans;
    DeflateEncoder ref;
    DeflateEncoder enc;
    DeflateEncoder span_enc;
    collect_into(ref, expected);
    collect_into(enc, got);
    collect_into(span_enc, by_spans);
    DeflateEncoder* const encoders[] = {&ref, &enc, &span_enc};
    size_t spans = 0;
    size_t blocks = 0;
    size_t blocks_crossing = 0;  // during which a full buffer was handed on
    size_t checked = 0;          // the bytes compared so far
    for (int frame = 0; frame < 1500; ++frame) {
        const int pending = static_cast<int>(rng() % 8);
        const uint32_t value = static_cast<uint32_t>(rng()) & ((1u << pending) - 1);
        for (DeflateEncoder* e : encoders) {
            deflate_reset(*e);
            deflate_put_bits(*e, value, pending);
        }
        Bytes last;
        // Now and then a delta frame's worth of blocks, more than the buffer holds.
        const bool delta_frame = frame % 15 == 0;
        const int count = delta_frame ? 60 : 1 + static_cast<int>(rng() % 8);
        for (int s = 0; s < count; ++s) {
            if (delta_frame || rng() % 3 == 0) {
                // A block: 32-bit rows of 64 bytes or palette ones of 16, as many as a block has or fewer.
                const int row_len = rng() % 2 ? 64 : 16;
                // Now and then more rows than the encoder finds at once.
                const int rows = delta_frame       ? (rng() % 4 ? 16 : 8)
                                 : rng() % 10 == 0 ? 17 + static_cast<int>(rng() % 24)
                                                   : 1 + static_cast<int>(rng() % 16);
                const Bytes block = random_block(rng, rows, row_len);
                for (int y = 0; y < rows; ++y) {
                    const uint8_t* row = block.data() + y * row_len;
                    deflate_reference_encode_span(ref, row, y ? row - row_len : nullptr, row_len);
                    deflate_encode_span(span_enc, row, y ? row - row_len : nullptr, row_len);
                }
                const size_t pieces = got.pieces.size();
                deflate_encode_rows(enc, block.data(), rows, row_len);
                last.assign(block.end() - row_len, block.end());
                ++blocks;
                blocks_crossing += got.pieces.size() != pieces;
            } else {
                size_t len = span_length(rng);
                if (!last.empty() && last.size() <= 32768 && rng() % 3) len = last.size();
                const bool with_prev = !last.empty() && last.size() == len && rng() % 4 != 0;
                Bytes span = structured_span(rng, with_prev ? last : Bytes{}, len);
                if (with_prev && rng() % 8 == 0) span = last;
                const uint8_t* prev = with_prev ? last.data() : nullptr;
                deflate_reference_encode_span(ref, span.data(), prev, static_cast<int>(len));
                deflate_encode_span(enc, span.data(), prev, static_cast<int>(len));
                deflate_encode_span(span_enc, span.data(), prev, static_cast<int>(len));
                last = std::move(span);
                ++spans;
            }
            for (const DeflateEncoder* e : {&enc, &span_enc}) {
                ASSERT_EQ(e->bit_count, ref.bit_count) << "frame " << frame << " step " << s;
                ASSERT_EQ(e->bit_acc, ref.bit_acc) << "frame " << frame << " step " << s;
                ASSERT_EQ(e->out_len, ref.out_len) << "frame " << frame << " step " << s;
                ASSERT_EQ(Bytes(e->out, e->out + e->out_len), Bytes(ref.out, ref.out + ref.out_len));
            }
            ASSERT_EQ(got.bytes.size(), expected.bytes.size()) << "frame " << frame << " step " << s;
            ASSERT_EQ(by_spans.bytes.size(), expected.bytes.size()) << "frame " << frame << " step " << s;
        }
        for (DeflateEncoder* e : encoders) deflate_sync_flush(*e);
        ASSERT_TRUE(std::equal(got.bytes.end() - (got.bytes.size() - checked), got.bytes.end(),
                               expected.bytes.end() - (got.bytes.size() - checked)))
            << "frame " << frame;
        checked = got.bytes.size();
    }
    EXPECT_EQ(got.pieces, expected.pieces);
    EXPECT_EQ(got.bytes, expected.bytes);
    EXPECT_EQ(by_spans.pieces, expected.pieces);
    EXPECT_EQ(by_spans.bytes, expected.bytes);
    // The output crossed the 16 KiB buffer's end many times.
    EXPECT_GT(std::count(got.pieces.begin(), got.pieces.end(), static_cast<size_t>(deflate_out_size)), 5);
    EXPECT_GT(spans, 1000u);
    EXPECT_GT(blocks, 500u);
    EXPECT_GT(blocks_crossing, 5u);
}

INSTANTIATE_TEST_SUITE_P(Paths, DeflatePathTest, ::testing::ValuesIn(built_paths()), path_name);

}  // namespace
