// The ZMBV encoder in memory: palette conversion with the fade level, what an unchanged
// frame and a one-pixel change become, and the key frame every 300 frames.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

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

}  // namespace
