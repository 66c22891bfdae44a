// Recording control: limits and fades, the frozen clock and pacing, opening twice, and a
// recording of varied frames that ffmpeg decodes back to exactly what was presented.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <random>
#include <string>

#include "gfx/palette.hpp"
#include "platform/display.hpp"
#include "platform/frame_clock.hpp"
#include "record/format.hpp"
#include "record/recording.hpp"
#include "record_support.hpp"
#include "support/fake_device.hpp"
#include "support/fnv1a.hpp"
#include "support/process.hpp"
#include "support/recording_fixture.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

class RecordingTest : public ::testing::Test {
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
    }
    void TearDown() override {
        recorder_set_encoder_threads(-1);
        recorder_close();
        frame_clock_stop();
        back_buffer_free();
        recorder_set_limits(0, 0);
        clear_quit_request();
    }
};

TEST_F(RecordingTest, PictureAndSoundFadeOverTheLastFrames) {
    const struct {
        uint32_t limit, fade, frame, level;
    } levels[] = {
        {700, 210, 0, 256},
        {700, 210, 489, 256},
        {700, 210, 490, 254},
        {700, 210, 699, 0},
        {140, 140, 0, 254},
        {140, 140, 139, 0},
        {700, 0, 699, 256},
        {0, 210, 5000, 256},
        // A fade longer than the recording is cut to its length.
        {140, 350, 0, 254},
        // /TIME and /FADE of 79 hours: the level must not wrap around.
        {20000000, 20000000, 0, 255},
    };
    for (const auto& c : levels) {
        recorder_set_limits(c.limit, c.fade);
        EXPECT_EQ(recorder_fade_level(c.frame), c.level) << c.limit << " " << c.fade << " " << c.frame;
    }
    const struct {
        uint32_t limit, fade, sample, gain;
    } gains[] = {
        {700, 210, 0, 65536},
        {700, 210, 154350, 65536},
        {700, 210, 154351, 65534},
        {700, 210, 187425, 32767},
        {700, 210, 220499, 0},
        {700, 210, 220500, 0},
        {140, 140, 1, 65534},
        {20, 10, 3151, 65515},
        {20, 10, 6299, 20},
        {700, 0, 220499, 65536},
        {0, 210, 5, 65536},
        {140, 350, 1, 65534},
        // A limit of 54 hours: limit x 315 does not fit 32 bits and must not wrap.
        {13640000, 210, 1632704, 65536},
    };
    for (const auto& c : gains) {
        recorder_set_limits(c.limit, c.fade);
        EXPECT_EQ(audio_gain(c.sample), c.gain) << c.limit << " " << c.fade << " " << c.sample;
    }
}

TEST_F(RecordingTest, LimitClosesTheRecordingAndAsksToQuit) {
    recorder_set_limits(5, 0);
    const uint32_t before = ticks_now();
    ASSERT_EQ(recorder_open_sink(mem.sink(), 1), RecorderStatus::ok);
    int passes = 0;
    while (recorder_active() && passes < 10) {
        EXPECT_EQ(ticks_now(), before + static_cast<uint32_t>(passes)) << "one tick per recorded frame";
        recorder_frame();
        ++passes;
    }
    EXPECT_EQ(passes, 5);
    EXPECT_EQ(recorder_frame_count(), 5u);
    EXPECT_EQ(recorder_status(), RecorderStatus::ok);
    EXPECT_EQ(quit_requested(), 1);
    EXPECT_EQ(mem.u32(48), 5u);
    EXPECT_EQ(mem.u32(264), 5u * 315);
    EXPECT_EQ(movi_chunks(mem).size(), 10u);
    recorder_frame();  // closed: nothing more is written
    EXPECT_EQ(recorder_frame_count(), 5u);
}

TEST_F(RecordingTest, OpeningTwiceChangesNothing) {
    ASSERT_EQ(recorder_open_sink(mem.sink(), 1), RecorderStatus::ok);
    recorder_frame();
    MemorySink other;
    EXPECT_EQ(recorder_open_sink(other.sink(), 0), RecorderStatus::ok);
    EXPECT_EQ(recorder_open("/nonexistent/dir/x.avi", 0), RecorderStatus::ok);
    recorder_frame();
    recorder_close();
    EXPECT_EQ(other.length, 0u);
    EXPECT_FALSE(other.closed);
    EXPECT_EQ(recorder_frame_count(), 2u);
    EXPECT_EQ(video_frames(mem).size(), 2u);
}

TEST_F(RecordingTest, WithoutFastTheRecordingKeepsToRealTicks) {
    for (const uint32_t flags : {0u, 1u}) {
        SCOPED_TRACE(flags);
        frame_clock_start();
        mem = MemorySink{};
        const uint32_t start = tick_counter();
        ASSERT_EQ(recorder_open_sink(mem.sink(), flags), RecorderStatus::ok);
        for (int i = 0; i < 10; ++i) recorder_frame();
        // Fake time only moves when the program sleeps.
        const uint32_t waited = tick_counter() - start;
        if (flags)
            EXPECT_EQ(waited, 0u);
        else
            EXPECT_EQ(waited, 10u);
        EXPECT_EQ(ticks_now(), start + 10) << "the recording tick is the demo's clock";
        recorder_close();
        EXPECT_EQ(ticks_now(), tick_counter()) << "the live clock again";
        frame_clock_stop();
    }
}

// ---- ffmpeg decodes what was presented ------------------------------------------------

// The 32-bit picture a viewer should see for an indexed frame, its 6-bit palette and
// the fade level.
uint64_t expected_image_hash(const Bytes& pixels, const Palette& palette, uint32_t level) {
    const Bytes image = viewed_picture(pixels.data(), palette.data(), level);
    return fnv1a(image.data(), image.size());
}

Palette rotated(const Palette& p, int by) {
    Palette out{};
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            out[static_cast<size_t>(i * 3 + c)] = p[static_cast<size_t>(((i + by) & 255) * 3 + c)];
    return out;
}

TEST_F(RecordingTest, FfmpegDecodesExactlyWhatWasPresented) {
    const std::string dir = make_temp_dir("pv_rec_");
    const std::string path = dir + "/film.avi";
    std::mt19937 rng(77);
    Palette base{};
    for (uint8_t& v : base) v = static_cast<uint8_t>(rng() % 64);
    set_palette(base);
    for (int i = 0; i < screen_bytes; ++i)
        back_buffer()[i] = static_cast<uint8_t>((i % screen_width + i / screen_width) / 4);

    const uint32_t limit = 620;
    const uint32_t fade = 100;
    recorder_set_limits(limit, fade);
    ASSERT_EQ(recorder_open(path.c_str(), 1), RecorderStatus::ok);

    // What a viewer must see, kept the simple way: the last presented picture, with the
    // palette of its present, or else the palette as it stood after the previous frame.
    Bytes shown(back_buffer(), back_buffer() + screen_bytes);
    Palette present_palette{};
    Palette frame_end = current_palette();
    bool presented = false;
    auto present = [&] {
        present_frame();
        shown.assign(back_buffer(), back_buffer() + screen_bytes);
        present_palette = current_palette();
        presented = true;
    };
    std::vector<uint64_t> expected;
    for (uint32_t k = 0; recorder_active(); ++k) {
        ASSERT_LT(k, limit);
        if (k % 50 == 7) {
            for (int i = 0; i < screen_bytes; ++i) back_buffer()[i] = static_cast<uint8_t>(rng());
            present();
        } else if (k % 3 == 1) {  // so that key frame 300 repeats the frame before it
            const int x0 = static_cast<int>(k * 7 % 300);
            const int y0 = static_cast<int>(k * 3 % 180);
            for (int y = y0; y < y0 + 20; ++y)
                for (int x = x0; x < x0 + 20; ++x) back_buffer()[y * screen_width + x] = static_cast<uint8_t>(k);
            present();
            if (k % 13 == 4) {  // presented twice in one pass: the later one counts
                back_buffer()[k] ^= 0xFF;
                present();
            }
        }
        if (k % 11 == 5) set_palette(rotated(current_palette(), 1));  // no present this pass
        if (k % 29 == 0) set_palette(rotated(base, static_cast<int>(k)));
        expected.push_back(expected_image_hash(shown, presented ? present_palette : frame_end, recorder_fade_level(k)));
        recorder_frame();
        frame_end = current_palette();
        presented = false;
    }
    ASSERT_EQ(recorder_status(), RecorderStatus::ok);
    ASSERT_EQ(expected.size(), limit);

    EXPECT_EQ(ffmpeg_complaints(path), "") << "ffmpeg has nothing to say about the file";
    int mismatches = 0;
    const long n = for_each_decoded_frame(path, "bgr0", [&](long k, const Bytes& frame) {
        const size_t i = static_cast<size_t>(k);
        if (i < expected.size() && fnv1a(frame.data(), frame.size()) != expected[i] && ++mismatches <= 5)
            ADD_FAILURE() << "decoded frame " << k << " differs from what was presented";
    });
    EXPECT_EQ(n, static_cast<long>(limit));
    EXPECT_EQ(mismatches, 0);
    unlink(path.c_str());
    rmdir(dir.c_str());
}

}  // namespace
