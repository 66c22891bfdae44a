// The deflate encoder: which literals and matches it chooses (read back from its bit
// stream), and that zlib inflates everything it writes, frame by frame with sync flushes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "record/deflate.hpp"
#include "record_support.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
using Pairs = std::vector<std::pair<int, int>>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes repeat(const Bytes& unit, size_t total) {
    Bytes out;
    while (out.size() < total) out.push_back(unit[out.size() % unit.size()]);
    return out;
}

// The greedy rules applied one byte at a time, as the reference for the encoder's choices.
Pairs reference_tokens(const uint8_t* data, const uint8_t* prev, int len) {
    Pairs out;
    for (int pos = 0; pos < len;) {
        int n = 0;
        if (pos >= 4)
            while (pos + n < len && n < 258 && data[pos + n] == data[pos + n - 4]) ++n;
        int m = 0;
        if (prev)
            while (pos + m < len && m < 258 && data[pos + m] == prev[pos + m]) ++m;
        const int length = m > n ? m : n;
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
    deflate_reset(e);
    deflate_out_byte(e, 0x78);
    deflate_out_byte(e, 0x01);
    deflate_begin_fixed_block(e);
}

class DeflateTest : public ::testing::Test {
protected:
    MemorySink mem;
    DeflateEncoder enc;
    void SetUp() override {
        avi_begin(mem.sink());
        emit_into_avi(enc);
    }
    void TearDown() override { avi_release(); }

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
    Bytes counting(1280);
    for (size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<uint8_t>(i);
    const Bytes pixel{0x12, 0x34, 0x56, 0x00};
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

TEST_F(DeflateTest, SpansChooseTheGreedyTokensAndInflate) {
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

TEST_F(DeflateTest, LongestMatchesUseTheirOwnSymbols) {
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

TEST_F(DeflateTest, EveryLengthAndDistanceRoundTrips) {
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

TEST_F(DeflateTest, LargeFramesLeaveIn16KiBPieces) {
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

TEST_F(DeflateTest, RandomFramesMatchTheByteByByteRulesAndInflate) {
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
TEST_F(DeflateTest, TwoEncodersInTurnsKeepTheirOwnBits) {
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

}  // namespace
