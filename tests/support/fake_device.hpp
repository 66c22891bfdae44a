// A device for tests: time is whatever the test says, colour writes and frames are recorded,
// and the retrace lock can be switched on to exercise the locked paths.
#pragma once

#include <cstring>
#include <vector>

#include "platform/device.hpp"

struct ColourWrite {
    int first;
    int count;
    std::vector<uint8_t> bytes;
};

struct FakeDevice : Device {
    uint64_t now = 1000;      // nanoseconds
    uint64_t sleep_step = 0;  // how far a sleep moves time (0: to the deadline)
    bool locked = false;
    bool picture = false;
    int frames_shown = 0;
    int sleeps = 0;
    int pumps = 0;
    uint8_t dac[palette_bytes] = {};
    std::vector<ColourWrite> writes;
    std::vector<std::vector<uint8_t>> frames;
    bool keep_frames = false;

    const char* name() const override { return "fake"; }
    bool open_picture(const DeviceOptions&) override { return picture = true; }
    void close_picture() override { picture = false; }
    void write_colours(int first, const uint8_t* rgb, int count) override {
        writes.push_back({first, count, std::vector<uint8_t>(rgb, rgb + count * 3)});
        std::memcpy(dac + first * 3, rgb, static_cast<size_t>(count) * 3);
    }
    void read_colours(uint8_t* rgb768) override { std::memcpy(rgb768, dac, sizeof dac); }
    void show_frame(const uint8_t* pixels) override {
        ++frames_shown;
        if (keep_frames) frames.emplace_back(pixels, pixels + screen_bytes);
    }
    void pump_events() override { ++pumps; }
    uint64_t now_ns() override { return now; }
    void sleep_until_ns(uint64_t deadline) override {
        ++sleeps;
        if (sleep_step)
            now += sleep_step;
        else if (deadline > now)
            now = deadline;
    }
    bool retrace_lock_available() override { return locked; }
};

// Installs a fake device for the life of a test and restores the default afterwards.
struct FakeDeviceScope {
    FakeDevice fake;
    FakeDeviceScope() { device_install(&fake); }
    ~FakeDeviceScope() { device_install(nullptr); }
};
