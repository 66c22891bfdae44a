// The ZMBV encoder in memory: palette conversion with the fade level, what an unchanged
// frame and a one-pixel change become, and the key frame every 300 frames.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include <zlib.h>

#include "gfx/palette.hpp"
#include "platform/display.hpp"
#include "record/format.hpp"
#include "record/recording.hpp"
#include "record/zmbv.hpp"
#include "record_support.hpp"
#include "support/fake_device.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

class ZmbvTest : public ::testing::Test {
protected:
    FakeDeviceScope scope;
    MemorySink mem;
    void SetUp() override {
        clear_quit_request();
        recorder_set_limits(0, 0);
        // Each frame reaches the sink as it is recorded, so a test can read it at once; the
        // encoder threads have tests of their own.
        recorder_set_encoder_threads(0);
        ASSERT_TRUE(back_buffer_alloc());
        std::memset(back_buffer(), 0, screen_bytes);
        ASSERT_EQ(recorder_open_sink(mem.sink(), 1), RecorderStatus::ok);
    }
    void TearDown() override {
        recorder_set_encoder_threads(-1);
        recorder_close();
        back_buffer_free();
        clear_quit_request();
    }
};

// An encoder of the test's own, beside the recording's.
struct OwnEncoder {
    ZmbvEncoder e;
    OwnEncoder() {
        EXPECT_TRUE(zmbv_allocate(e));
        emit_into_avi(e.deflate);
    }
    ~OwnEncoder() { zmbv_release(e); }
    OwnEncoder(const OwnEncoder&) = delete;
    OwnEncoder& operator=(const OwnEncoder&) = delete;
};

TEST_F(ZmbvTest, PaletteConversionScalesByTheFadeLevel) {
    const struct {
        uint8_t r, g, b;
        uint32_t level;
        uint8_t blue, green, red;
    } cases[] = {
        {63, 0, 32, 256, 130, 0, 255},
        {63, 0, 32, 128, 65, 0, 127},
        {63, 63, 63, 0, 0, 0, 0},
        {1, 16, 47, 256, 190, 65, 4},  // the top bits of the 6-bit level fill the low 2 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        Palette p{};
        p[7 * 3] = c.r;
        p[7 * 3 + 1] = c.g;
        p[7 * 3 + 2] = c.b;
        Bytes frame(screen_bytes, 0);
        frame[12345] = 7;
        OwnEncoder own;
        palette_to_bgr0(own.e, frame.data(), p.data(), c.level);
        const uint8_t* px = own.e.current_image + 12345 * 4;
        EXPECT_EQ((Bytes{px[0], px[1], px[2], px[3]}), (Bytes{c.blue, c.green, c.red, 0}));
    }
}

TEST_F(ZmbvTest, LevelZeroIsBlackWhateverThePalette) {
    std::mt19937 rng(3);
    Palette p{};
    for (uint8_t& v : p) v = static_cast<uint8_t>(rng() % 64);
    Bytes frame(screen_bytes);
    for (uint8_t& v : frame) v = static_cast<uint8_t>(rng());
    OwnEncoder own;
    palette_to_bgr0(own.e, frame.data(), p.data(), 0);
    const uint8_t* image = own.e.current_image;
    EXPECT_EQ(std::count(image, image + rec_image_bytes, 0), static_cast<long>(rec_image_bytes));
}

TEST_F(ZmbvTest, UnchangedFrameIsAnEmptyBlockTable) {
    std::mt19937 rng(9);
    for (int i = 0; i < screen_bytes; ++i) back_buffer()[i] = static_cast<uint8_t>(rng());
    present_frame();
    recorder_frame();
    recorder_frame();  // nothing presented: the same image again
    const std::vector<Bytes> frames = video_frames(mem);
    ASSERT_EQ(frames.size(), 2u);
    const Bytes& delta = frames[1];
    ASSERT_GT(delta.size(), 5u);
    EXPECT_EQ(delta[0], 0x00) << "delta frame flags";
    EXPECT_EQ(Bytes(delta.end() - 4, delta.end()), (Bytes{0x00, 0x00, 0xFF, 0xFF}));
    std::vector<int> blocks;
    EXPECT_EQ(pairs(TokenReader(delta, 1).read_all(&blocks)),
              (std::vector<std::pair<int, int>>{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {258, 4}, {258, 4}}));
    EXPECT_EQ(blocks, (std::vector<int>{1, 0})) << "one fixed block, then the sync flush's stored block";

    Inflater z;
    Bytes key_out;
    Bytes delta_out;
    ASSERT_TRUE(z.frame(frames[0].data() + 7, frames[0].size() - 7, key_out));
    ASSERT_TRUE(z.frame(delta.data() + 1, delta.size() - 1, delta_out));
    EXPECT_EQ(key_out.size(), rec_image_bytes);
    EXPECT_EQ(delta_out, Bytes(zmbv_block_table_bytes, 0));
}

TEST_F(ZmbvTest, OnePixelChangeInTheBottomBandSendsOneShortBlock) {
    Palette p{};
    p[5 * 3] = 63;
    p[5 * 3 + 1] = 32;
    p[5 * 3 + 2] = 1;
    set_palette(p);
    present_frame();
    recorder_frame();
    back_buffer()[195 * screen_width + 100] = 5;  // block row 12 (8 rows tall), block column 6
    present_frame();
    recorder_frame();

    const std::vector<Bytes> frames = video_frames(mem);
    ASSERT_EQ(frames.size(), 2u);
    Inflater z;
    Bytes out;
    ASSERT_TRUE(z.frame(frames[0].data() + 7, frames[0].size() - 7, out));
    ASSERT_TRUE(z.frame(frames[1].data() + 1, frames[1].size() - 1, out));
    ASSERT_EQ(out.size(), zmbv_block_table_bytes + 8 * 64);
    Bytes table(zmbv_block_table_bytes, 0);
    table[(12 * 20 + 6) * 2] = 1;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + zmbv_block_table_bytes), table);
    Bytes xor_data(8 * 64, 0);
    const uint8_t changed[4] = {4, 130, 255, 0};  // blue, green, red of (63, 32, 1) against black
    std::memcpy(&xor_data[3 * 64 + 4 * 4], changed, 4);
    EXPECT_EQ(Bytes(out.begin() + zmbv_block_table_bytes, out.end()), xor_data);
}

TEST_F(ZmbvTest, EveryThreeHundredthFrameIsAKeyFrame) {
    for (int i = 0; i < 302; ++i) {
        back_buffer()[i] = static_cast<uint8_t>(i);
        present_frame();
        recorder_frame();
    }
    recorder_close();
    const std::vector<Bytes> frames = video_frames(mem);
    ASSERT_EQ(frames.size(), 302u);
    const Bytes key_start{0x01, 0x00, 0x01, 0x01, 0x08, 0x10, 0x10, 0x78, 0x01};
    for (int i : {0, 300}) {
        SCOPED_TRACE(i);
        ASSERT_GE(frames[static_cast<size_t>(i)].size(), key_start.size());
        EXPECT_EQ(Bytes(frames[static_cast<size_t>(i)].begin(), frames[static_cast<size_t>(i)].begin() + 9), key_start);
        // A key frame starts a stream of its own.
        Inflater z;
        Bytes out;
        ASSERT_TRUE(z.frame(frames[static_cast<size_t>(i)].data() + 7, frames[static_cast<size_t>(i)].size() - 7, out));
        EXPECT_EQ(out.size(), rec_image_bytes);
    }
    for (int i : {1, 299, 301}) EXPECT_EQ(frames[static_cast<size_t>(i)][0], 0x00) << i;
    // Index flags: key for frames 0 and 300 and every audio chunk, 0 for other video.
    const uint32_t idx1 = avi_movi_base + mem.u32(avi_movi_size_at);
    for (uint32_t frame : {0u, 1u, 299u, 300u, 301u}) {
        EXPECT_EQ(mem.u32(idx1 + 8 + frame * 32 + 4), frame % 300 ? 0u : 0x10u) << frame;
        EXPECT_EQ(mem.u32(idx1 + 8 + frame * 32 + 16 + 4), 0x10u) << frame;
    }
}

// Two encoders at work in turns, frame by frame, write what each writes alone: neither
// keeps anything in a place the other can reach.
TEST(ZmbvEncoders, TwoEncodersInTurnsWriteWhatEachWritesAlone) {
    std::mt19937 rng(21);
    Palette palette{};
    for (uint8_t& v : palette) v = static_cast<uint8_t>(rng() % 64);
    // Each encoder's pictures: noise, then small changes, one picture presented twice.
    std::vector<Bytes> pictures[2];
    for (auto& list : pictures) {
        Bytes picture(screen_bytes);
        for (uint8_t& v : picture) v = static_cast<uint8_t>(rng());
        for (int k = 0; k < 6; ++k) {
            if (k != 3)
                for (int i = 0; i < 500; ++i) picture[rng() % screen_bytes] = static_cast<uint8_t>(rng());
            list.push_back(picture);
        }
    }
    const auto kind_of = [](int k) { return k % 4 == 0 ? FrameKind::key : FrameKind::delta; };
    // Frame k of encoder n: its own piece of the sink. As in a recording, the first frame
    // was not presented (the back buffer at the open); the repeat at k == 3 was not either.
    const auto encode = [&](ZmbvEncoder& e, int n, int k, MemorySink& mem) {
        const uint32_t start = avi_position();
        const bool presented = k != 0 && k != 3;
        zmbv_encode_picture(e, kind_of(k), pictures[n][static_cast<size_t>(k)].data(), palette, 256, presented);
        return mem.bytes(start, avi_position() - start);
    };

    std::vector<Bytes> alone[2];
    for (int n = 0; n < 2; ++n) {
        MemorySink mem;
        avi_begin(mem.sink());
        OwnEncoder own;
        for (int k = 0; k < 6; ++k) alone[n].push_back(encode(own.e, n, k, mem));
        avi_release();
    }
    MemorySink mem;
    avi_begin(mem.sink());
    OwnEncoder own[2];
    for (int k = 0; k < 6; ++k)
        for (int n = 0; n < 2; ++n) {
            SCOPED_TRACE(testing::Message() << "encoder " << n << ", frame " << k);
            EXPECT_EQ(encode(own[n].e, n, k, mem), alone[n][static_cast<size_t>(k)]);
        }
    avi_release();
}

// The recording keeps pictures as indices and colours, and makes a delta frame's XOR
// blocks from them: it must write what the whole converted images write, where different
// indices show one colour, where only the colours change, and against black.
TEST(ZmbvIndexed, WritesWhatTheConvertedImagesWrite) {
    std::mt19937 rng(5);
    Palette noise_palette{};
    for (uint8_t& v : noise_palette) v = static_cast<uint8_t>(rng() % 64);
    Bytes noise(screen_bytes);
    for (uint8_t& v : noise) v = static_cast<uint8_t>(rng());
    Bytes grain = noise;  // film grain: a third of the pixels one step along
    for (uint8_t& v : grain)
        if (rng() % 3 == 0) v = static_cast<uint8_t>(v + 1);
    // Entries 10 and 20 show one colour: a block turning from one to the other is unchanged.
    Palette twins = noise_palette;
    std::memcpy(&twins[20 * 3], &twins[10 * 3], 3);
    Bytes tens(screen_bytes, 10);
    Bytes twenties = tens;
    for (int y = 0; y < 16; ++y) std::memset(&twenties[static_cast<size_t>(y * screen_width)], 20, 16);
    twenties[screen_bytes - 1] = 7;  // and the last pixel of the short bottom block row really changes
    // One entry's colour changes, shown in one block only.
    Palette recoloured = noise_palette;
    recoloured[5 * 3] = static_cast<uint8_t>((recoloured[5 * 3] + 9) % 64);
    Bytes fives = tens;
    fives[100 * screen_width + 200] = 5;
    const Bytes black(screen_bytes, 0);

    const struct Case {
        const char* what;
        FrameKind kind;
        const Bytes& previous;
        const Palette& previous_palette;
        uint32_t previous_level;
        const Bytes& current;
        const Palette& palette;
        uint32_t level;
        bool against_black;
        int changed_blocks;  // of the delta frame; -1 for a key frame
    } cases[] = {
        {"key frame", FrameKind::key, noise, noise_palette, 256, grain, noise_palette, 256, false, -1},
        {"grain", FrameKind::delta, noise, noise_palette, 256, grain, noise_palette, 256, false, 260},
        {"unchanged", FrameKind::delta, noise, noise_palette, 256, noise, noise_palette, 256, false, 0},
        {"other index, same colour", FrameKind::delta, tens, twins, 256, twenties, twins, 256, false, 1},
        {"fade", FrameKind::delta, noise, noise_palette, 256, noise, noise_palette, 200, false, 260},
        {"faded to black both", FrameKind::delta, noise, noise_palette, 0, grain, noise_palette, 0, false, 0},
        {"one colour changes", FrameKind::delta, fives, noise_palette, 256, fives, recoloured, 256, false, 1},
        {"first delta, against black", FrameKind::delta, black, noise_palette, 256, grain, noise_palette, 256, true,
         260},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes previous_image(rec_image_bytes, 0);
        Bytes current_image(rec_image_bytes);
        uint32_t previous_colours[zmbv_colour_count] = {};
        uint32_t colours[zmbv_colour_count];
        if (!c.against_black) {
            palette_to_bgr0_into(previous_image.data(), c.previous.data(), c.previous_palette.data(), c.previous_level);
            zmbv_colour_table(c.previous_palette.data(), c.previous_level, previous_colours);
        }
        palette_to_bgr0_into(current_image.data(), c.current.data(), c.palette.data(), c.level);
        zmbv_colour_table(c.palette.data(), c.level, colours);

        Bytes from_images;
        Bytes from_indices;
        ZmbvEncoder e;
        ASSERT_TRUE(zmbv_allocate(e));
        const auto into = [&](Bytes& out) {
            e.deflate.emit = [](void* to, const uint8_t* data, size_t n) {
                static_cast<Bytes*>(to)->insert(static_cast<Bytes*>(to)->end(), data, data + n);
            };
            e.deflate.emit_context = &out;
        };
        into(from_images);
        zmbv_encode_images(e, c.kind, current_image.data(), previous_image.data());
        into(from_indices);
        zmbv_encode_indexed(e, c.kind, c.current.data(), colours, c.previous.data(), previous_colours);
        zmbv_release(e);
        EXPECT_EQ(from_indices, from_images);
        if (c.changed_blocks < 0) continue;
        // The case is what it says: so many blocks changed. A delta frame goes on with the
        // stream of the key frame before it, so it is read as raw deflate data.
        z_stream z{};
        ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
        Bytes out(zmbv_block_table_bytes + rec_image_bytes);
        z.next_in = from_images.data() + 1;
        z.avail_in = static_cast<uInt>(from_images.size() - 1);
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        EXPECT_EQ(inflate(&z, Z_SYNC_FLUSH), Z_OK);
        EXPECT_EQ(z.avail_in, 0u);
        inflateEnd(&z);
        int changed = 0;
        for (uint32_t k = 0; k < zmbv_block_table_bytes; k += 2) changed += out[k];
        EXPECT_EQ(changed, c.changed_blocks);
    }
}

}  // namespace
