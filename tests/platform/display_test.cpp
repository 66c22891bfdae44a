// Presentation: the order of the hooks, the wait in locked mode, and the quit signals.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "platform/display.hpp"
#include "platform/frame_clock.hpp"
#include "support/fake_device.hpp"

namespace {

// Checks presentation, the quit signals and the back buffer, using a fake device for presenting.
// The hooks take no argument, so they reach the running test through these two pointers, which
// SetUp aims at the fixture's log and fake. Each hook logs the device's frame count, which shows
// on which side of the copy it ran.
std::string* trace = nullptr;
FakeDevice* traced_device = nullptr;

void pre_hook() { *trace += "pre@" + std::to_string(traced_device->frames_shown) + " "; }
void post_hook() { *trace += "post@" + std::to_string(traced_device->frames_shown) + " "; }

struct PresentFixture : ::testing::Test {
    FakeDeviceScope scope;
    std::string log;
    void SetUp() override {
        ASSERT_EQ(back_buffer_alloc(), 1);
        trace = &log;
        traced_device = &scope.fake;
        frame_clock_stop();
    }
    void TearDown() override {
        // The hooks write into this fixture's log, so they come out before the fixture is
        // destroyed.
        set_pre_present_hook(nullptr);
        set_post_present_hook(nullptr);
        frame_clock_stop();
        back_buffer_free();
    }
};

TEST_F(PresentFixture, FreeRunningPresentsAtOnceAndSkipsThePreHook) {
    frame_clock_start();
    set_pre_present_hook(pre_hook);
    set_post_present_hook(post_hook);
    const uint32_t t = tick_counter();
    present_frame();
    present_frame();
    EXPECT_EQ(log, "post@1 post@2 ");
    EXPECT_EQ(tick_counter(), t) << "no wait when the clock runs free";
}

TEST_F(PresentFixture, LockedModeRunsPreHookWaitsCopiesThenPostHook) {
    scope.fake.locked = true;
    frame_clock_start();
    set_pre_present_hook(pre_hook);
    set_post_present_hook(post_hook);
    const uint32_t t0 = tick_counter();
    present_frame();
    const uint32_t t1 = tick_counter();
    present_frame();
    const uint32_t t2 = tick_counter();
    // pre@0 ran before any frame was shown and post@1 after the first copy; the second
    // presentation repeats the pair one frame later.
    EXPECT_EQ(log, "pre@0 post@1 pre@1 post@2 ");
    EXPECT_GE(ticks_between(t0, t1), 1u);
    EXPECT_GE(ticks_between(t1, t2), 1u) << "two presentations are at least one tick apart";
    scope.fake.locked = false;
}

TEST_F(PresentFixture, WithoutHooksPresentationOnlyCopies) {
    frame_clock_start();
    back_buffer()[0] = 7;
    scope.fake.keep_frames = true;
    present_frame();
    ASSERT_EQ(scope.fake.frames.size(), 1u);
    EXPECT_EQ(scope.fake.frames[0][0], 7);
}

TEST(QuitKey, SigintAndSigtermRequestQuitWhileInstalled) {
    for (int sig : {SIGINT, SIGTERM}) {
        // Clears the flag so that the request left by SIGINT cannot satisfy the check for SIGTERM.
        clear_quit_request();
        install_quit_key();
        // raise returns only after the handler has run, so the flag can be read at once. Without a
        // handler either signal would end the test program.
        std::raise(sig);
        EXPECT_EQ(quit_requested(), 1) << sig;
        remove_quit_key();
    }
    clear_quit_request();
}

TEST(BackBuffer, IsZeroFilledFrameSized) {
    ASSERT_EQ(back_buffer_alloc(), 1);
    int sum = 0;
    for (int i = 0; i < screen_bytes; ++i) sum += back_buffer()[i];
    EXPECT_EQ(sum, 0);
    back_buffer_free();
    EXPECT_EQ(back_buffer(), nullptr);
}

}  // namespace
