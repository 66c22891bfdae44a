// Helpers for the scene tests: a fake display with a back buffer, the frozen recording
// clock stepped one tick per main-loop pass, and a record of what each pass showed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "driver/sequencer.hpp"
#include "platform/display.hpp"
#include "platform/frame_clock.hpp"
#include "support/fake_device.hpp"

// The fake device, the back buffer and the recording clock for the length of a test. The
// calendar time is fixed so that seeds do not depend on the day the tests run.
struct SceneFixture : ::testing::Test {
    FakeDeviceScope scope;

    void SetUp() override {
        ASSERT_EQ(back_buffer_alloc(), 1);
        set_fixed_calendar_time(1234567);
        set_recording_clock(1);
    }
    void TearDown() override {
        set_post_present_hook(nullptr);
        sequence_configure({});
        set_recording_clock(0);
        back_buffer_free();
    }

    static uint32_t now() { return ticks_now(); }
    static uint32_t scene_elapsed() { return ticks_between(scene_start_tick(), ticks_now()); }
    static void advance(uint32_t ticks) {
        for (uint32_t i = 0; i < ticks; ++i) advance_recording_tick();
    }
};
