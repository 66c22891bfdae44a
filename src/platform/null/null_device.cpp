// The headless device: no window and no keys; time is the monotonic clock. Frames are
// dropped unless a test asked to see them. Used when SDL has no display.
#include "platform/device.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

struct NullDevice final : Device {
    uint8_t dac[palette_bytes] = {};
    std::function<void(const uint8_t*, const uint8_t*)> capture;

    const char* name() const override { return "null"; }
    bool open_picture(const DeviceOptions&) override { return true; }
    void close_picture() override {}
    void write_colours(int first, const uint8_t* rgb, int count) override {
        if (first < 0 || count <= 0 || first >= 256) return;
        if (first + count > 256) count = 256 - first;
        std::memcpy(dac + first * 3, rgb, static_cast<size_t>(count) * 3);
    }
    void read_colours(uint8_t* rgb768) override { std::memcpy(rgb768, dac, sizeof dac); }
    void show_frame(const uint8_t* pixels) override {
        if (capture) capture(pixels, dac);
    }
    void pump_events() override {}
    uint64_t now_ns() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
    }
    void sleep_until_ns(uint64_t deadline_ns) override {
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(deadline_ns / 1000000000ull);
        ts.tv_nsec = static_cast<long>(deadline_ns % 1000000000ull);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
            // A signal (SIGINT asking to quit) ends the sleep early only if the caller
            // wants it to: the caller re-checks the tick and quit flag itself.
            return;
        }
    }
};

NullDevice the_null_device;

}  // namespace

Device& null_device() { return the_null_device; }

void null_device_set_capture(std::function<void(const uint8_t*, const uint8_t*)> capture) {
    the_null_device.capture = std::move(capture);
}
