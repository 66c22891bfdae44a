// The back buffer, presentation with its two hooks, the display mode and the quit key.
//
// All drawing goes into back_buffer (320x200 palette indices, row-major). present_frame
// makes it visible: in retrace-locked mode it first lets audio top up and waits for the
// retrace tick; then the frame goes to the display; then the recorder may capture it.
#pragma once

#include <cstdint>

#include "platform/device.hpp"

// Set to 1 by Escape, the window's close button, a signal that ends the run, the sequencer,
// the recorder or main; never cleared. Safe to set from a signal handler. The main loop ends on it.
bool quit_requested();
void request_quit();
// Only for hosts that run the demo more than once in one process (tests).
void clear_quit_request();

// screen_bytes bytes, valid between back_buffer_alloc and back_buffer_free (null outside).
uint8_t* back_buffer();

int back_buffer_alloc();  // 1 on success, 0 without memory
void back_buffer_free();

using PresentHook = void (*)();
void set_pre_present_hook(PresentHook hook);
void set_post_present_hook(PresentHook hook);
void present_frame();
// Frames presented since the program started (for /STATS: the scenes draw one every third
// tick, fewer on a machine too slow for them).
uint32_t frames_presented();
void wait_retrace();

// 0x13 shows the picture (a window, or the null display when none can open); 3 takes it away.
void set_video_mode(int mode);
void set_device_options(const DeviceOptions& options);

// Escape and the window's close button act through the device's events; SIGINT, SIGTERM,
// SIGHUP and SIGQUIT through signal handlers installed here with those of every other
// signal that would end the program (signals.hpp), and restored by remove_quit_key.
void install_quit_key();
void remove_quit_key();

// A fatal start-up failure (no memory for a glyph set): everything main brought up is taken
// down again by the cleanup main registered (handlers, clock, audio, text mode), then the
// program ends with the code, without the run report.
using FatalCleanup = void (*)();
void set_fatal_cleanup(FatalCleanup cleanup);
[[noreturn]] void fatal_exit(int code);
