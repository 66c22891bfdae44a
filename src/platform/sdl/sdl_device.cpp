// The SDL2 device: a resizable window showing the 320x200 picture at 4:3, as a VGA
// monitor stretched it, sharp and centred; F11 or Alt+Enter toggles fullscreen; Escape
// and the close button ask the demo to quit. Only this folder includes SDL.
#include "platform/device.hpp"

#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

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
    bool declined = false;  // the video driver asked for has no screen
    bool fullscreen = false;
    int windowed_width = default_window_width;
    int windowed_height = default_window_height;
    int drawn_width = default_window_width;  // the window's size at the last frame drawn
    int drawn_height = default_window_height;
    uint8_t dac[palette_bytes] = {};
    uint32_t argb[256] = {};
    bool argb_stale = true;
    uint32_t pixels[screen_bytes] = {};
    uint8_t last_frame[screen_bytes] = {};

    const char* name() const override { return "sdl"; }

    bool open_picture(const DeviceOptions& options) override;
    void close_picture() override;
    bool picture_declined() const override { return declined; }
    void write_colours(int first, const uint8_t* rgb, int count) override;
    void read_colours(uint8_t* rgb768) override { std::memcpy(rgb768, dac, sizeof dac); }
    void show_frame(const uint8_t* frame) override;
    void pump_events() override;
    bool poll_events();
    uint64_t now_ns() override;
    void sleep_until_ns(uint64_t deadline_ns) override;

    bool create_window(int width, int height, bool fullscreen_on);
    void destroy_window();
    void replace_oversized_window();
    bool ensure_scaled_texture(int factor);
    void toggle_fullscreen();
    void redraw();
    void release();
};

bool display_wanted() {
    // SDL's dummy and offscreen drivers have no screen to show anything on: such a run is
    // headless, and the null device does the same with less work.
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

// SDL's renderer watches the events and resizes its buffers on a size change from inside the
// event pump, before the program sees the event. A window that another program forced beyond
// the largest size must not get that far: the event is dropped, and redraw() replaces the
// window before anything else is drawn.
int SDLCALL keep_event(void*, SDL_Event* event) {
    if (event->type != SDL_WINDOWEVENT) return 1;
    const SDL_WindowEvent& e = event->window;
    const bool size_event = e.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.event == SDL_WINDOWEVENT_RESIZED;
    return size_event && !window_size_allowed(e.data1, e.data2) ? 0 : 1;
}

// Libraries loaded from the first_new-th on (the load order) stay loaded until the program
// ends. SDL's video and the GL driver under the renderer load libraries of their own (the
// session bus, the DRI driver) and unload them again when the window or video goes. Those
// libraries keep records for the life of the process, reached only from their own data;
// unloading unmaps that data, and the records are then lost memory that the leak checker
// reports, from stacks it cannot name (the libraries have no frame pointers, and their code
// is gone). Kept loaded, the records stay reachable, as in a program linked against them.
int count_object(dl_phdr_info*, size_t, void* count) {
    ++*static_cast<int*>(count);
    return 0;
}

int keep_object(dl_phdr_info* info, size_t, void* skip) {
    int& left = *static_cast<int*>(skip);
    if (left > 0) {
        --left;
        return 0;
    }
    // A handle never closed, and a library that no dlclose can unload any more.
    if (info->dlpi_name && *info->dlpi_name) dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

int count_loaded_objects() {
    int count = 0;
    dl_iterate_phdr(count_object, &count);
    return count;
}

void keep_loaded_from(int first_new) {
    int skip = first_new;
    dl_iterate_phdr(keep_object, &skip);
}

// Without any display server to talk to, SDL would only try its back ends one by one (and
// some print complaints on the way): go headless at once.
bool display_server_present() {
    const char* forced = std::getenv("SDL_VIDEODRIVER");
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (forced && *forced) || (x11 && *x11) || (wayland && *wayland);
}

// Only the X server is named: SDL is kept from trying Wayland when X fails (the server gone
// or unreachable), where libwayland would print a complaint of its own on standard error.
void try_only_the_server_named() {
    const char* forced = std::getenv("SDL_VIDEODRIVER");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((forced && *forced) || (wayland && *wayland)) return;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
}

bool SdlDevice::open_picture(const DeviceOptions& options) {
    if (window) return true;
    if (!display_server_present()) return false;
    const int objects_before = count_loaded_objects();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    try_only_the_server_named();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    video_started = true;
    declined = !display_wanted();
    if (declined) {
        release();
        return false;
    }
    SDL_SetEventFilter(keep_event, nullptr);
    if (!create_window(default_window_width, default_window_height, options.fullscreen)) {
        release();
        return false;
    }
    keep_loaded_from(objects_before);
    return true;
}

// The window, its renderer and the frame texture; false (with whatever was made destroyed
// by the caller) when any cannot be made.
bool SdlDevice::create_window(int width, int height, bool fullscreen_on) {
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (fullscreen_on) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window = SDL_CreateWindow("PALIMOREVANS", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (!window) return false;
    // A window manager keeps the window within this; without one, redraw() sees to it.
    SDL_SetWindowMaximumSize(window, max_window_width, max_window_height);
    fullscreen = fullscreen_on;
    if (fullscreen) SDL_ShowCursor(SDL_DISABLE);
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) return false;
    // The scale-quality hint is read when a texture is created.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    frame_texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, screen_width, screen_height);
    if (!frame_texture) return false;
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    argb_stale = true;
    drawn_width = width;
    drawn_height = height;
    return true;
}

void SdlDevice::destroy_window() {
    if (scaled_texture) SDL_DestroyTexture(scaled_texture);
    if (frame_texture) SDL_DestroyTexture(frame_texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    scaled_texture = nullptr;
    frame_texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    scaled_factor = 0;
}

// Another program made the window larger than the largest allowed (only possible without a
// window manager, which keeps to the maximum size). Asking it back is not enough: past
// X11's 32767 pixels neither the server nor SDL handle the window reliably any more. A
// fresh window at the size last drawn takes its place, before anything is drawn at the
// forced size.
void SdlDevice::replace_oversized_window() {
    const bool was_fullscreen = fullscreen;
    const int width = drawn_width;
    const int height = drawn_height;
    destroy_window();
    if (!create_window(width, height, was_fullscreen)) destroy_window();
}

void SdlDevice::release() {
    destroy_window();
    if (video_started) SDL_SetEventFilter(nullptr, nullptr);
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
    // Events first: a resize that has arrived is known before anything is drawn at that size.
    poll_events();
    redraw();
}

void SdlDevice::redraw() {
    if (!window) return;
    // Nothing is drawn into a window beyond the largest allowed: the renderer would size its
    // buffers to it (gigabytes, or a crash past X11's limits).
    int win_w = 0, win_h = 0;
    SDL_GetWindowSize(window, &win_w, &win_h);
    if (!window_size_allowed(win_w, win_h)) {
        replace_oversized_window();
        return;
    }
    int out_w = 0, out_h = 0;
    if (SDL_GetRendererOutputSize(renderer, &out_w, &out_h) != 0 || !window_size_allowed(out_w, out_h)) return;
    drawn_width = win_w;
    drawn_height = win_h;

    if (argb_stale) {
        for (int i = 0; i < 256; ++i)
            argb[i] = 0xFF000000u | dac_level_to_8_bits(dac[i * 3]) << 16 | dac_level_to_8_bits(dac[i * 3 + 1]) << 8 |
                      dac_level_to_8_bits(dac[i * 3 + 2]);
        argb_stale = false;
    }
    for (int i = 0; i < screen_bytes; ++i) pixels[i] = argb[last_frame[i]];
    SDL_UpdateTexture(frame_texture, nullptr, pixels, screen_width * 4);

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
    // A resized or uncovered window is drawn again at once, not at the next frame.
    if (poll_events()) redraw();
}

// Handles the pending events; true when the window needs drawing again.
bool SdlDevice::poll_events() {
    if (!window) return false;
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
    return exposed;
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

Device& platform_device() { return the_sdl_device; }
