// The encoder threads: whatever their number, a recording is the same file, byte for byte,
// as frames encoded one by one on the recording thread; and the queue keeps its buffers
// only while a recording is open.
#include <gtest/gtest.h>

#include <sched.h>

#include <cstring>
#include <random>
#include <thread>

#include "gfx/palette.hpp"
#include "platform/display.hpp"
#include "record/format.hpp"
#include "record/frame_queue.hpp"
#include "record/recording.hpp"
#include "record_support.hpp"
#include "support/allocation_failures.hpp"
#include "support/fake_device.hpp"

namespace {

class FrameQueueTest : public ::testing::Test {
protected:
    FakeDeviceScope scope;
    void SetUp() override {
        allocations_work();
        clear_quit_request();
        ASSERT_TRUE(back_buffer_alloc());
    }
    void TearDown() override {
        allocations_work();
        recorder_close();
        recorder_set_encoder_threads(-1);
        recorder_set_limits(0, 0);
        back_buffer_free();
        clear_quit_request();
    }
};

// A recording that meets every kind of frame: key frames (0, 300, 600), frames drawn every
// third pass as the scenes do, passes that present nothing, colours changed without a new
// picture, a key frame that repeats the last picture, and a fade-out that changes the
// colours every frame until the end.
std::vector<uint8_t> record_with_threads(int threads, uint32_t flags) {
    recorder_set_encoder_threads(threads);
    constexpr uint32_t frames = 640;
    recorder_set_limits(frames, 90);
    clear_quit_request();
    MemorySink mem;
    std::memset(back_buffer(), 0, screen_bytes);
    Palette palette{};
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 7 % 64);
    set_palette(palette.data());
    if (recorder_open_sink(mem.sink(), flags) != RecorderStatus::ok) return {};
    std::mt19937 rng(11);
    for (uint32_t k = 0; recorder_active(); ++k) {
        if (k % 3 == 0 && k != 297) {
            // A new picture: a band of noise that moves down the screen.
            const int top = static_cast<int>(k % 180);
            for (int y = top; y < top + 20; ++y)
                for (int x = 0; x < screen_width; x += 1 + static_cast<int>(k % 5))
                    back_buffer()[y * screen_width + x] = static_cast<uint8_t>(rng());
            present_frame();
        } else if (k % 50 == 25) {
            palette[(k * 3) % palette.size()] ^= 0x15;
            set_palette(palette.data());
        }
        recorder_frame();
    }
    return mem.contents();
}

TEST_F(FrameQueueTest, EveryNumberOfThreadsWritesTheSameFile) {
    // Without pacing, in the 32-bit form and in the palette form (/PAL8).
    for (const uint32_t flags : {1u, 1u | 2u})
        for (const int threads : {1, 2, 4}) {
            SCOPED_TRACE(flags);
            SCOPED_TRACE(threads);
            const std::vector<uint8_t> alone = record_with_threads(0, flags);
            ASSERT_GT(alone.size(), 640u * (8 + rec_audio_chunk_bytes));
            EXPECT_EQ(recorder_frame_count(), 640u);
            const std::vector<uint8_t> threaded = record_with_threads(threads, flags);
            EXPECT_EQ(recorder_frame_count(), 640u);
            ASSERT_EQ(threaded.size(), alone.size());
            EXPECT_TRUE(threaded == alone) << "the same bytes";
            EXPECT_FALSE(frame_queue_holds_buffers());
        }
}

TEST_F(FrameQueueTest, RunsTheWorkersAskedForAndLetsThemGoAtTheClose) {
    MemorySink mem;
    for (const int threads : {0, 3}) {
        SCOPED_TRACE(threads);
        recorder_set_encoder_threads(threads);
        mem = MemorySink{};
        ASSERT_EQ(recorder_open_sink(mem.sink(), 1), RecorderStatus::ok);
        EXPECT_EQ(frame_queue_workers(), static_cast<unsigned>(threads));
        recorder_frame();
        recorder_close();
        EXPECT_EQ(frame_queue_workers(), 0u);
        EXPECT_FALSE(frame_queue_holds_buffers());
        EXPECT_EQ(recorder_frame_count(), 1u);
    }
}

// A recording on a thread pinned to two processors (as under taskset -c 0,1) starts two
// workers by default, whatever the machine has.
TEST_F(FrameQueueTest, TheDefaultWorkersAreTheProcessorsTheRecordingMayUse) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
    cpu_set_t two;
    CPU_ZERO(&two);
    int chosen = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && chosen < 2; ++cpu)
        if (CPU_ISSET(cpu, &mask)) {
            CPU_SET(cpu, &two);
            ++chosen;
        }
    if (chosen < 2) GTEST_SKIP() << "this process may use one processor only";
    recorder_set_encoder_threads(-1);
    unsigned workers = 0;
    bool pinned = false;
    std::thread recording([&] {
        pinned = sched_setaffinity(0, sizeof two, &two) == 0;
        MemorySink mem;
        if (recorder_open_sink(mem.sink(), 1) != RecorderStatus::ok) return;
        workers = frame_queue_workers();
        recorder_frame();
        recorder_close();
    });
    recording.join();
    ASSERT_TRUE(pinned);
    EXPECT_EQ(workers, 2u);
    EXPECT_EQ(recorder_frame_count(), 1u);
}

TEST_F(FrameQueueTest, NoMemoryForTheQueueIsARecordingWithoutMemory) {
    recorder_set_encoder_threads(2);
    MemorySink mem;
    // The queue's buffers are the last the recording asks for: fail each of them in turn.
    bool opened = false;
    for (int allowed = 0; allowed < 100 && !opened; ++allowed) {
        SCOPED_TRACE(allowed);
        mem = MemorySink{};
        RecorderStatus status;
        {
            FailingAllocations guard(allowed);
            status = recorder_open_sink(mem.sink(), 1);
        }
        if (status == RecorderStatus::ok) {
            recorder_frame();
            recorder_close();
            EXPECT_EQ(recorder_status(), RecorderStatus::ok);
            opened = true;
            continue;
        }
        EXPECT_EQ(status, RecorderStatus::out_of_memory);
        EXPECT_FALSE(recorder_holds_buffers());
        EXPECT_FALSE(frame_queue_holds_buffers());
    }
    EXPECT_TRUE(opened) << "every allocation was failed in turn";
}

}  // namespace
