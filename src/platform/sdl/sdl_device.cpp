// The SDL2 device: a resizable window showing the 320x200 picture at 4:3, as a VGA
// monitor stretched it, sharp and centred; F11 or Alt+Enter toggles fullscreen; Escape
// and the close button ask the demo to quit. Only this folder includes SDL.
#include "platform/sdl/sdl_device.hpp"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/display.hpp"
#include "platform/picture_geometry.hpp"

namespace {

constexpr int default_window_width = 960;
constexpr int default_window_height = 720;
// The intermediate picture never needs to be larger than this many times the frame.
constexpr int max_integer_scale = 8;

struct SdlDevice final : Device {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* frame_texture = nullptr;   // 320x200, nearest-neighbour source
    SDL_Texture* scaled_texture = nullptr;  // whole-number upscale, linear to the 4:3 area
    int scaled_factor = 0;
    bool video_started = false;
    bool fullscreen = false;
    int windowed_width = default_window_width;
    int windowed_height = default_window_height;
    uint8_t dac[palette_bytes] = {};
    uint32_t argb[256] = {};
    bool argb_stale = true;
    uint32_t pixels[screen_bytes] = {};
    uint8_t last_frame[screen_bytes] = {};

    const char* name() const override { return "sdl"; }

    bool open_picture(const DeviceOptions& options) override;
    void close_picture() override;
    void write_colours(int first, const uint8_t* rgb, int count) override;
    void read_colours(uint8_t* rgb768) override { std::memcpy(rgb768, dac, sizeof dac); }
    void show_frame(const uint8_t* frame) override;
    void pump_events() override;
    uint64_t now_ns() override;
    void sleep_until_ns(uint64_t deadline_ns) override;

    bool ensure_scaled_texture(int factor);
    void toggle_fullscreen();
    void redraw();
    void release();
};

// A 6-bit DAC level widened to 8 bits so that 63 becomes 255 exactly.
inline uint32_t widen(uint8_t level) {
    uint32_t c = level & 63u;
    return (c << 2) | (c >> 4);
}

bool display_wanted() {
    // SDL's dummy and offscreen drivers have no screen to show anything on: such a run is
    // headless, and the null device does the same with less work.
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

// Without any display server to talk to, SDL would only try its back ends one by one (and
// some print complaints on the way): go headless at once.
bool display_server_present() {
    const char* forced = std::getenv("SDL_VIDEODRIVER");
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (forced && *forced) || (x11 && *x11) || (wayland && *wayland);
}

bool SdlDevice::open_picture(const DeviceOptions& options) {
    if (window) return true;
    if (!display_server_present()) return false;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    video_started = true;
    if (!display_wanted()) {
        release();
        return false;
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window = SDL_CreateWindow("PALIMOREVANS", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, default_window_width,
                              default_window_height, flags);
    if (!window) {
        release();
        return false;
    }
    fullscreen = options.fullscreen;
    if (fullscreen) SDL_ShowCursor(SDL_DISABLE);
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        release();
        return false;
    }
    // The scale-quality hint is read when a texture is created.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    frame_texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, screen_width, screen_height);
    if (!frame_texture) {
        release();
        return false;
    }
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    argb_stale = true;
    return true;
}

void SdlDevice::release() {
    if (scaled_texture) SDL_DestroyTexture(scaled_texture);
    if (frame_texture) SDL_DestroyTexture(frame_texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    scaled_texture = nullptr;
    frame_texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    scaled_factor = 0;
    if (video_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_started = false;
}

void SdlDevice::close_picture() { release(); }

void SdlDevice::write_colours(int first, const uint8_t* rgb, int count) {
    if (first < 0 || count <= 0 || first >= 256) return;
    if (first + count > 256) count = 256 - first;
    std::memcpy(dac + first * 3, rgb, static_cast<size_t>(count) * 3);
    argb_stale = true;
}

bool SdlDevice::ensure_scaled_texture(int factor) {
    if (scaled_texture && scaled_factor == factor) return true;
    if (scaled_texture) SDL_DestroyTexture(scaled_texture);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    scaled_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                       screen_width * factor, screen_height * factor);
    scaled_factor = scaled_texture ? factor : 0;
    return scaled_texture != nullptr;
}

void SdlDevice::show_frame(const uint8_t* frame) {
    if (!window) return;
    std::memcpy(last_frame, frame, screen_bytes);
    redraw();
    pump_events();
}

void SdlDevice::redraw() {
    if (argb_stale) {
        for (int i = 0; i < 256; ++i)
            argb[i] = 0xFF000000u | widen(dac[i * 3]) << 16 | widen(dac[i * 3 + 1]) << 8 | widen(dac[i * 3 + 2]);
        argb_stale = false;
    }
    for (int i = 0; i < screen_bytes; ++i) pixels[i] = argb[last_frame[i]];
    SDL_UpdateTexture(frame_texture, nullptr, pixels, screen_width * 4);

    int out_w = 0, out_h = 0;
    if (SDL_GetRendererOutputSize(renderer, &out_w, &out_h) != 0 || out_w <= 0 || out_h <= 0) return;
    const PictureRect area = picture_rect(out_w, out_h);
    const SDL_Rect dest{area.x, area.y, area.w, area.h};
    const int factor = picture_integer_scale(area, max_integer_scale);

    SDL_SetRenderTarget(renderer, nullptr);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (ensure_scaled_texture(factor) && SDL_SetRenderTarget(renderer, scaled_texture) == 0) {
        SDL_RenderCopy(renderer, frame_texture, nullptr, nullptr);
        SDL_SetRenderTarget(renderer, nullptr);
        SDL_RenderCopy(renderer, scaled_texture, nullptr, &dest);
    } else {
        SDL_SetRenderTarget(renderer, nullptr);
        SDL_RenderCopy(renderer, frame_texture, nullptr, &dest);
    }
    SDL_RenderPresent(renderer);
}

void SdlDevice::toggle_fullscreen() {
    if (!window) return;
    if (!fullscreen) {
        SDL_GetWindowSize(window, &windowed_width, &windowed_height);
        if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) fullscreen = true;
    } else if (SDL_SetWindowFullscreen(window, 0) == 0) {
        fullscreen = false;
        SDL_SetWindowSize(window, windowed_width, windowed_height);
    }
    // A pointer in the middle of a fullscreen picture only gets in the way.
    SDL_ShowCursor(fullscreen ? SDL_DISABLE : SDL_ENABLE);
}

void SdlDevice::pump_events() {
    if (!window) return;
    SDL_Event event;
    bool exposed = false;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT: request_quit(); break;
        case SDL_KEYDOWN: {
            const SDL_Keycode key = event.key.keysym.sym;
            const bool alt = (event.key.keysym.mod & KMOD_ALT) != 0;
            if (key == SDLK_ESCAPE) {
                request_quit();
            } else if (!event.key.repeat &&
                       (key == SDLK_F11 || (alt && (key == SDLK_RETURN || key == SDLK_KP_ENTER)))) {
                toggle_fullscreen();
            }
            break;
        }
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) request_quit();
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                exposed = true;
            break;
        default: break;
        }
    }
    // A resized or uncovered window is drawn again at once, not at the next frame.
    if (exposed) redraw();
}

uint64_t SdlDevice::now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

void SdlDevice::sleep_until_ns(uint64_t deadline_ns) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadline_ns / 1000000000ull);
    ts.tv_nsec = static_cast<long>(deadline_ns % 1000000000ull);
    // An interrupted sleep returns: the caller re-checks its tick and the quit flag.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

SdlDevice the_sdl_device;

}  // namespace

Device& sdl_device() { return the_sdl_device; }
