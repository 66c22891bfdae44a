// The ZMBV encoder's 8-bit palette form in memory: a key frame's palette and indices, and
// what each kind of change (colours, indices at block edges, both, nothing) makes of the
// delta frame after it, inflated and read byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "record/format.hpp"
#include "record/zmbv_palette.hpp"
#include "record_support.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

class ZmbvPaletteTest : public ::testing::Test {
protected:
    MemorySink mem;
    DeflateEncoder deflate;
    Bytes frame = Bytes(screen_bytes);
    Bytes palette = Bytes(zmbv_palette_bytes);

    void SetUp() override {
        avi_begin(mem.sink());
        emit_into_avi(deflate);
        std::mt19937 rng(5);
        // Few values, so that the indices have runs and matches as a picture does.
        for (uint8_t& v : frame) v = static_cast<uint8_t>(rng() % 7);
        for (uint8_t& v : palette) v = static_cast<uint8_t>(rng());
    }
    void TearDown() override { avi_release(); }

    // The bytes one call writes: one frame's chunk data.
    template <typename F>
    Bytes written(F encode) {
        const uint32_t start = avi_position();
        encode();
        return mem.bytes(start, avi_position() - start);
    }
    Bytes key(const Bytes& f, const Bytes& p) {
        return written(
            [&] { zmbv_palette_encode_frame(deflate, FrameKind::key, f.data(), p.data(), nullptr, nullptr); });
    }
    Bytes delta(const Bytes& f, const Bytes& p) {
        return written([&] {
            zmbv_palette_encode_frame(deflate, FrameKind::delta, f.data(), p.data(), frame.data(), palette.data());
        });
    }
    Bytes repeat(FrameKind kind) {
        return written([&] { zmbv_palette_encode_repeat(deflate, kind, frame.data(), palette.data()); });
    }
};

Bytes tail(const Bytes& b) { return Bytes(b.end() - 4, b.end()); }

TEST_F(ZmbvPaletteTest, KeyFrameHoldsThePaletteThenTheIndices) {
    const Bytes bytes = key(frame, palette);
    ASSERT_GT(bytes.size(), 13u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 9), (Bytes{0x01, 0x00, 0x01, 0x01, 0x04, 0x10, 0x10, 0x78, 0x01}))
        << "key frame, version 0.1, zlib, 8 bits per pixel, 16x16 blocks; a zlib stream of its own";
    EXPECT_EQ(tail(bytes), (Bytes{0x00, 0x00, 0xFF, 0xFF}));
    Inflater z;
    Bytes out;
    ASSERT_TRUE(z.frame(bytes.data() + 7, bytes.size() - 7, out));
    Bytes expected = palette;
    expected.insert(expected.end(), frame.begin(), frame.end());
    EXPECT_TRUE(out == expected);
    EXPECT_EQ(repeat(FrameKind::key), bytes) << "a key frame that repeats is a whole key frame";
}

TEST_F(ZmbvPaletteTest, DeltaFrameSendsThePaletteXorAndTheChangedBlocks) {
    // One pixel changed per block: where its XOR lands in the block's data.
    struct Change {
        int x, y;
        int block;  // block row x 20 + block column
        int rows;   // the block's height: 8 in the bottom band
        int at;     // row in the block x 16 + column in the block
    };
    const struct {
        const char* what;
        int colour;  // the palette entry whose green changes, or -1
        std::vector<Change> changes;
        uint8_t flags;
    } cases[] = {
        {"nothing", -1, {}, 0x00},
        {"colours only", 200, {}, 0x02},
        {"a pixel in the bottom band", -1, {{100, 195, 12 * 20 + 6, 8, 3 * 16 + 4}}, 0x00},
        {"the first and the last pixel of block rows", -1, {{319, 16, 20 + 19, 16, 15}, {0, 0, 0, 16, 0}}, 0x00},
        {"colours and a pixel", 0, {{17, 33, 2 * 20 + 1, 16, 16 + 1}}, 0x02},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes next_frame = frame;
        Bytes next_palette = palette;
        Bytes expected;
        if (c.colour >= 0) {
            next_palette[static_cast<size_t>(c.colour * 3 + 1)] ^= 0x5A;
            expected.assign(zmbv_palette_bytes, 0);
            expected[static_cast<size_t>(c.colour * 3 + 1)] = 0x5A;
        }
        Bytes table(zmbv_block_table_bytes, 0);
        std::vector<std::pair<int, Bytes>> blocks;
        for (const Change& change : c.changes) {
            const size_t p = static_cast<size_t>(change.y * screen_width + change.x);
            next_frame[p] ^= 0x80;
            table[static_cast<size_t>(change.block * 2)] = 1;
            Bytes data(static_cast<size_t>(change.rows * 16), 0);
            data[static_cast<size_t>(change.at)] = 0x80;
            blocks.emplace_back(change.block, data);
        }
        std::sort(blocks.begin(), blocks.end());  // the blocks' data follows in table order
        expected.insert(expected.end(), table.begin(), table.end());
        for (const auto& block : blocks) expected.insert(expected.end(), block.second.begin(), block.second.end());

        Inflater z;
        Bytes out;
        const Bytes first = key(frame, palette);
        ASSERT_TRUE(z.frame(first.data() + 7, first.size() - 7, out));
        const Bytes bytes = delta(next_frame, next_palette);
        ASSERT_GT(bytes.size(), 5u);
        EXPECT_EQ(bytes[0], c.flags);
        EXPECT_EQ(tail(bytes), (Bytes{0x00, 0x00, 0xFF, 0xFF}));
        ASSERT_TRUE(z.frame(bytes.data() + 1, bytes.size() - 1, out));
        EXPECT_EQ(out, expected);
        if (c.colour < 0 && c.changes.empty()) {
            EXPECT_EQ(repeat(FrameKind::delta), bytes) << "a repeat is what an unchanged frame makes";
        }
    }
}

}  // namespace
