// The browser's device: the picture in a <canvas> of 320x200 that the page shows at 4:3 with
// sharp pixels and black bars, the keys of the page, and the clock of performance.now().
// The page's side of each operation is in web_library.js; only this folder knows a browser.
#include <emscripten.h>

#include <cstring>

#include "platform/device.hpp"
#include "platform/display.hpp"

extern "C" {
// web_library.js
int pv_picture_open(int fullscreen);
void pv_picture_close();
void pv_picture_show(const uint32_t* rgba);
int pv_quit_pending();
}

namespace {

constexpr double ns_per_ms = 1e6;

struct WebDevice final : Device {
    bool open = false;
    uint8_t dac[palette_bytes] = {};
    uint32_t rgba[256] = {};  // the colour table as the canvas's bytes: red, green, blue, opaque
    bool rgba_stale = true;
    uint32_t pixels[screen_bytes] = {};

    const char* name() const override { return "web"; }

    bool open_picture(const DeviceOptions& options) override {
        open = pv_picture_open(options.fullscreen ? 1 : 0) != 0;
        rgba_stale = true;
        return open;
    }
    void close_picture() override {
        if (open) pv_picture_close();
        open = false;
    }
    void write_colours(int first, const uint8_t* rgb, int count) override {
        if (first < 0 || count <= 0 || first >= 256) return;
        if (first + count > 256) count = 256 - first;
        std::memcpy(dac + first * 3, rgb, static_cast<size_t>(count) * 3);
        rgba_stale = true;
    }
    void read_colours(uint8_t* rgb768) override { std::memcpy(rgb768, dac, sizeof dac); }
    void show_frame(const uint8_t* frame) override;
    void pump_events() override {
        if (pv_quit_pending()) request_quit();
    }
    uint64_t now_ns() override { return static_cast<uint64_t>(emscripten_get_now() * ns_per_ms); }
    // A page must never block: the browser shows nothing and hears no key while it does. The
    // main loop returns to the browser between ticks instead (web_main.cpp), so nothing sleeps;
    // a caller that waits anyway re-checks its tick and simply spins.
    void sleep_until_ns(uint64_t) override {}
};

void WebDevice::show_frame(const uint8_t* frame) {
    if (!open) return;
    if (rgba_stale) {
        // Canvas pixels are bytes red, green, blue, alpha: little-endian words 0xAABBGGRR.
        for (int i = 0; i < 256; ++i)
            rgba[i] = 0xFF000000u | dac_level_to_8_bits(dac[i * 3 + 2]) << 16 |
                      dac_level_to_8_bits(dac[i * 3 + 1]) << 8 | dac_level_to_8_bits(dac[i * 3]);
        rgba_stale = false;
    }
    for (int i = 0; i < screen_bytes; ++i) pixels[i] = rgba[frame[i]];
    pv_picture_show(pixels);
    pump_events();
}

WebDevice the_web_device;

}  // namespace

Device& platform_device() { return the_web_device; }
