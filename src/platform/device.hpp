// The device layer: the only door between the demo and the machine it runs on.
//
// The demo was designed for a PC that it drives itself (a VGA adapter, the interval
// timer, the keyboard interrupt, a sound card). Here those are provided by a back end:
// SDL2 (a window, the monotonic clock, keys, an audio device), a web browser (a canvas,
// performance.now(), keys, Web Audio) or the null back end (no window, frames dropped
// or captured). Everything above src/platform/ calls the named operations of display.hpp,
// frame_clock.hpp and palette.hpp, never a back end.
#pragma once

#include <cstdint>
#include <functional>

constexpr int screen_width = 320;
constexpr int screen_height = 200;
constexpr int screen_bytes = screen_width * screen_height;
constexpr int palette_bytes = 768;
// The two BIOS video modes the demo uses: the 320x200 picture in 256 colours, and the 80x25
// text screen of the run report.
constexpr int video_mode_picture = 0x13;
constexpr int video_mode_text = 3;

// A 6-bit DAC level widened to 8 bits, so that 63 becomes 255 exactly; only the low 6 bits
// of a level count, as on the DAC.
inline uint32_t dac_level_to_8_bits(uint8_t level) {
    const uint32_t c = level & 63u;
    return (c << 2) | (c >> 4);
}

struct DeviceOptions {
    bool fullscreen = false;  // start in desktop fullscreen
};

// A tick source that a device drives itself, as the PC's timer interrupt does. A device that
// offers one has the frame clock leave the counting, the retrace lock, the retrace callback
// and the idle wait to it, instead of deriving ticks from now_ns().
struct TickSource {
    virtual ~TickSource() = default;
    virtual void start() = 0;  // starts ticking: locked to the retrace when it can be
    virtual void stop() = 0;
    virtual uint32_t count() = 0;                               // the live count, advanced by the source alone
    virtual bool locked() = 0;                                  // fixed from start to stop
    virtual void set_retrace_callback(void (*callback)()) = 0;  // called at each locked tick
    virtual void wait_next_tick(uint32_t t, bool idle) = 0;     // returns once count() != t
    // Between the two the retrace callback does not run (the PC disables interrupts), so
    // that the main flow can change what the callback reads.
    virtual void hold_callback() {}
    virtual void release_callback() {}
    // For /STATS: the retrace frequency in hundredths of a hertz (0 when not locked), and,
    // once asked to measure, the thousandths of the time since start spent waiting for the
    // next tick (-1 when it cannot tell).
    virtual uint32_t retrace_centihertz() { return 0; }
    virtual void measure_waits() {}
    virtual int waited_permille() { return -1; }
};

// Display, time and keys. One instance is in use at a time (device()).
struct Device {
    virtual ~Device() = default;
    virtual const char* name() const = 0;

    // Mode 0x13: show the 320x200 picture. Returns false when it cannot (the caller then
    // falls back to the null device). Mode 3: take the picture away again.
    virtual bool open_picture(const DeviceOptions& options) = 0;
    virtual void close_picture() = 0;
    // After open_picture returned false: true when the run asked for no picture (SDL's
    // dummy driver), so that falling back to the null device is no news to anyone.
    virtual bool picture_declined() const { return false; }

    // The display's colour table: 256 entries of three 6-bit levels. Values above 63 are
    // stored as given; only their low 6 bits reach the screen, as on the DAC.
    virtual void write_colours(int first, const uint8_t* rgb, int count) = 0;
    virtual void read_colours(uint8_t* rgb768) = 0;

    // Makes the 64000 palette indices visible through the current colour table.
    virtual void show_frame(const uint8_t* pixels) = 0;

    // Turns pending window and key events into quit requests (Escape, close, ...).
    virtual void pump_events() = 0;
    // A keyboard that interrupts (the PC's) turns Escape into a quit request by itself while
    // the quit key is installed; devices with events do it in pump_events.
    virtual void install_keyboard() {}
    virtual void remove_keyboard() {}

    // Monotonic nanoseconds and an absolute sleep on the same clock.
    virtual uint64_t now_ns() = 0;
    virtual void sleep_until_ns(uint64_t deadline_ns) = 0;

    // True when ticks follow the display's refresh; then the frame clock calls the
    // retrace callback at every tick. The SDL and null devices are not locked.
    virtual bool retrace_lock_available() { return false; }

    // The device's own tick source, or nullptr when ticks follow now_ns() (SDL, null).
    virtual TickSource* tick_source() { return nullptr; }
};

// The sound every audio output plays: mono at this rate, from a ring of this many frames
// played cyclically, one period counted per quarter of it.
constexpr uint32_t output_rate = 22050;
constexpr unsigned ring_frames = 8192;
constexpr unsigned ring_period_frames = ring_frames / 4;

// The audio output: the five services the output pump needs from any sound device, and one
// it may offer. open() returns the sample width it plays (16 for signed 16-bit, 8 for
// unsigned 8-bit) or 0 when no device opens. The ring (ring_frames long) is played cyclically
// from its start; irq_count() grows by one for every ring_period_frames played.
struct AudioOutput {
    virtual ~AudioOutput() = default;
    virtual int open() = 0;
    virtual void* ring() = 0;
    virtual uint32_t play_offset_bytes() = 0;  // >= ring length when unknown right now
    virtual uint32_t irq_count() = 0;
    virtual void close() = 0;
    // A device that plays from a thread of its own calls `refill` there after every buffer it
    // played, until it is set to null or closed; `refill` never waits for a lock. Devices
    // without such a thread (the PC's card only interrupts) ignore it.
    virtual void set_refill(void (*refill)()) { (void)refill; }
    // After open() returned 0: why no device opened, in the words of the library that tried,
    // or nullptr when the back end cannot tell (the PC's card is simply absent or silent).
    virtual const char* failure_reason() { return nullptr; }
};

// The back end this program was built for: the SDL2 device and audio output on the desktop,
// the browser's in the web build. Each back-end folder defines both; a build links one.
Device& platform_device();
AudioOutput& platform_audio_output();

// The device in use: the platform's device until it fails to show a picture, then the null one.
Device& device();
// Tests and special runs install their own device; nullptr returns to the default.
void device_install(Device* replacement);
// The headless device (frames are dropped or handed to a capture function).
Device& null_device();
void null_device_set_capture(std::function<void(const uint8_t* pixels, const uint8_t* rgb768)> capture);

// The audio output of the current back end, or nullptr when there is none.
AudioOutput* audio_output();
void audio_output_install(AudioOutput* replacement);
