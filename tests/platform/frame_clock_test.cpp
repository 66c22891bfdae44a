// The frame clock on a fake time source: counting, drift, wrap-around, the recording clock
// and the idle wait.
#include <gtest/gtest.h>

#include "platform/frame_clock.hpp"
#include "support/fake_device.hpp"

namespace {

constexpr uint64_t second = 1000000000ull;

struct ClockFixture : ::testing::Test {
    FakeDeviceScope scope;
    FakeDevice& fake = scope.fake;
    uint32_t base = 0;
    void SetUp() override {
        frame_clock_stop();
        set_recording_clock(0);
        set_idle_enabled(1);
        frame_clock_start();
        base = tick_counter();
    }
    void TearDown() override { frame_clock_stop(); }
    uint32_t ticks() { return tick_counter() - base; }
};

TEST_F(ClockFixture, CountsSeventyTicksPerSecondFromAbsoluteDeadlines) {
    struct Case {
        uint64_t elapsed_ns;
        uint32_t ticks;
    };
    // Tick k is due at ceil(k * 10^9 / 70) ns: 14285714.28... ns per tick.
    const Case cases[] = {
        {0, 0},
        {14285714, 0},
        {14285715, 1},
        {second - 1, 69},
        {second, ticks_per_second},
        {405 * second + second / 2, 28385},  // the whole demo, to the tick
        {3600 * second, 252000},             // an hour without drift
    };
    const uint64_t start = fake.now;
    for (const Case& c : cases) {
        fake.now = start + c.elapsed_ns;
        EXPECT_EQ(ticks(), c.ticks) << "after " << c.elapsed_ns << " ns";
    }
}

TEST_F(ClockFixture, LiveCountWrapsModulo32Bits) {
    // 2^32 + 5 ticks later the 32-bit count has wrapped to base + 5.
    const uint64_t ticks_wanted = (1ull << 32) + 5;
    fake.now +=
        ticks_wanted / ticks_per_second * second + (ticks_wanted % ticks_per_second) * second / ticks_per_second + 1;
    EXPECT_EQ(ticks(), 5u);
    EXPECT_EQ(ticks_between(0xFFFFFFFEu, 1u), 3u);
    EXPECT_EQ(ticks_between(7u, 7u), 0u);
}

TEST_F(ClockFixture, RecordingClockStaysFrozenUntilAdvanced) {
    set_recording_clock(1);
    const uint32_t frozen = ticks_now();
    fake.now += 10 * second;
    EXPECT_EQ(ticks_now(), frozen);
    advance_recording_tick();
    advance_recording_tick();
    EXPECT_EQ(ticks_now(), frozen + 2);
    EXPECT_EQ(ticks(), 10 * ticks_per_second) << "the live count keeps running underneath";
    set_recording_clock(0);
    EXPECT_EQ(ticks_now(), tick_counter());
}

TEST_F(ClockFixture, WaitNextTickReturnsAtOnceWhenTheCountAlreadyMoved) {
    fake.now += second;
    const int sleeps = fake.sleeps;
    wait_next_tick(base);
    EXPECT_EQ(fake.sleeps, sleeps);
}

TEST_F(ClockFixture, WaitNextTickSleepsToTheNextDeadline) {
    fake.now += 5 * second + 1;  // just past tick 350
    const uint32_t t = tick_counter();
    wait_next_tick(t);
    EXPECT_EQ(tick_counter(), t + 1);
    EXPECT_EQ(fake.sleeps, 1) << "one sleep, straight to the deadline";
    EXPECT_GT(fake.pumps, 0) << "events are pumped while idle";
}

// A device whose clock moves on by a millisecond at every reading, as a spinning wait sees it.
struct AdvancingDevice final : FakeDevice {
    uint64_t now_ns() override { return now += 1000000; }
};

TEST_F(ClockFixture, WaitNextTickSpinsWithoutIdle) {
    AdvancingDevice advancing;
    device_install(&advancing);
    frame_clock_stop();
    frame_clock_start();
    set_idle_enabled(0);
    const uint32_t t = tick_counter();
    wait_next_tick(t);
    EXPECT_NE(tick_counter(), t);
    EXPECT_EQ(advancing.sleeps, 0);
    set_idle_enabled(1);
    frame_clock_stop();
    device_install(&fake);
}

TEST_F(ClockFixture, FreeRunningDevicesAreNeverLocked) { EXPECT_EQ(is_retrace_locked(), 0); }

int callback_calls = 0;
void count_callback() { ++callback_calls; }

TEST_F(ClockFixture, LockedDeviceCallsTheRetraceCallbackOncePerNoticedAdvance) {
    frame_clock_stop();
    fake.locked = true;
    frame_clock_start();
    ASSERT_EQ(is_retrace_locked(), 1);
    set_retrace_callback(count_callback);
    EXPECT_EQ(get_retrace_callback(), &count_callback);
    callback_calls = 0;
    fake.now += second / ticks_per_second + 1;
    tick_counter();
    tick_counter();
    EXPECT_EQ(callback_calls, 1);
    fake.now += second;  // a long stall: one interrupt credits all the ticks
    tick_counter();
    EXPECT_EQ(callback_calls, 2);
    set_retrace_callback(nullptr);
    frame_clock_stop();
    fake.locked = false;
}

TEST_F(ClockFixture, ReproducibleSeedTicksStartRecordingsAtTickZero) {
    set_seed_ticks_reproducible(true);
    // However long start-up took, the seeds of a recording read the same tick.
    fake.now += 3 * second;
    set_recording_clock(1);
    EXPECT_EQ(ticks_now(), 0u);
    set_recording_clock(0);
    set_seed_ticks_reproducible(false);
}

}  // namespace
