// Presentation and the quit key on the device layer.
#include "platform/display.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/frame_clock.hpp"
#include "platform/signals.hpp"

namespace {

// Owns the back buffer, carries it to the current device and switches the display between picture
// and text mode. All of it works on one shared state object, in which the quit flag is the part
// that signal handlers also write. A frame drawn into the buffer passes the pre-present hook and
// the retrace wait when ticks are locked, then the device, then the post-present hook. The fatal
// exit reuses the mode switch and key removal, so both must tolerate being reached early.
struct DisplayState {
    uint8_t* back_buffer = nullptr;
    PresentHook pre_present_hook = nullptr;
    PresentHook post_present_hook = nullptr;
    DeviceOptions device_options;
    bool picture_open = false;
    FatalCleanup fatal_cleanup = nullptr;
    // Written by signal handlers, so a lock-free atomic.
    std::atomic<int> quit_flag{0};
    uint32_t frames_presented = 0;  // for /STATS
};
DisplayState display;

}  // namespace

// A repeated call keeps the existing buffer and its contents; a new one starts zeroed.
int back_buffer_alloc() {
    if (back_buffer()) return 1;
    display.back_buffer = new (std::nothrow) uint8_t[screen_bytes]();
    return back_buffer() ? 1 : 0;
}

void back_buffer_free() {
    delete[] back_buffer();
    display.back_buffer = nullptr;
}

void set_pre_present_hook(PresentHook hook) { display.pre_present_hook = hook; }
void set_post_present_hook(PresentHook hook) { display.post_present_hook = hook; }

void present_frame() {
    if (is_retrace_locked()) {
        if (display.pre_present_hook) display.pre_present_hook();
        // The count is read after the hook, so a tick that passed while the hook ran does not end
        // this wait.
        wait_next_tick(tick_counter());
    }
    // Without a buffer nothing is shown, yet the frame is still counted and the post hook still
    // runs.
    if (back_buffer()) device().show_frame(back_buffer());
    display.frames_presented += 1;
    if (display.post_present_hook) display.post_present_hook();
}

uint32_t frames_presented() { return display.frames_presented; }

void wait_retrace() {
    // Without a retrace signal there is nothing to wait for: colour changes apply at once.
    if (is_retrace_locked()) wait_next_tick(tick_counter());
}

void set_device_options(const DeviceOptions& options) { display.device_options = options; }

void set_video_mode(int mode) {
    if (mode == video_mode_picture) {
        if (display.picture_open) return;
        if (!device().open_picture(display.device_options)) {
            // Only a run that wanted a window hears that it has none.
            if (!device().picture_declined())
                std::fprintf(stderr, "PALIMOREVANS: pas d'affichage disponible, execution sans fenetre\n");
            // From here device() yields the null device, so the next line opens that one, and a
            // later close reaches it too.
            device_install(&null_device());
            device().open_picture(display.device_options);
        }
        display.picture_open = true;
    } else if (mode == video_mode_text) {
        if (!display.picture_open) return;
        device().close_picture();
        display.picture_open = false;
    }
}

void install_quit_key() {
    install_signal_handlers();
    device().install_keyboard();
}

void remove_quit_key() {
    device().remove_keyboard();
    remove_signal_handlers();
}

void set_fatal_cleanup(FatalCleanup cleanup) { display.fatal_cleanup = cleanup; }

void fatal_exit(int code) {
    // Runs before the teardown below; if it already restored text mode, the next call returns
    // without closing twice.
    if (display.fatal_cleanup) display.fatal_cleanup();
    set_video_mode(video_mode_text);
    remove_quit_key();
    // _Exit skips stdio flushing, atexit handlers and static destructors, so buffered output must
    // be written here.
    std::fflush(stdout);
    std::_Exit(code);
}

uint8_t* back_buffer() { return display.back_buffer; }

bool quit_requested() { return display.quit_flag.load() != 0; }
void request_quit() { display.quit_flag.store(1); }
void clear_quit_request() { display.quit_flag.store(0); }
