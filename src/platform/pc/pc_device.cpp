// The PC device and audio output on the timer, VGA and Sound Blaster modules.
#include "platform/pc/pc_device.hpp"

#include <cstring>

#include "platform/frame_clock.hpp"
#include "platform/pc/pc_io.hpp"
#include "platform/pc/pc_keyboard.hpp"
#include "platform/pc/pc_timer.hpp"
#include "platform/pc/sound_blaster.hpp"
#include "platform/pc/vga.hpp"

namespace {

constexpr uint64_t ns_per_tick = 1000000000ull / ticks_per_second;
constexpr uint64_t pit_input_hz = 1193182;

struct PcTickSource final : TickSource {
    bool running = false;
    void start() override {
        pc_clock_start();
        running = true;
    }
    void stop() override {
        pc_clock_stop();
        running = false;
    }
    uint32_t count() override { return pc_tick_counter(); }
    bool locked() override { return pc_retrace_locked() != 0; }
    void set_retrace_callback(void (*callback)()) override { pc_set_retrace_callback(callback); }
    void wait_next_tick(uint32_t t, bool idle) override { pc_wait_next_tick(t, idle); }
    uint32_t retrace_centihertz() override {
        const uint32_t period = pc_retrace_period();
        return pc_retrace_locked() && period ? static_cast<uint32_t>(pit_input_hz * 100ull / period) : 0;
    }
    void measure_waits() override { pc_measure_waits(); }
    int waited_permille() override { return pc_waited_permille(); }
    void hold_callback() override { pc_io()->disable_interrupts(); }
    void release_callback() override { pc_io()->enable_interrupts(); }
};

struct PcDevice final : Device {
    PcTickSource ticks;

    const char* name() const override { return "pc"; }
    bool open_picture(const DeviceOptions&) override {
        if (!pc_io()) return false;
        vga_set_mode(video_mode_picture);
        return true;
    }
    void close_picture() override {
        if (pc_io()) vga_set_mode(video_mode_text);
    }
    void write_colours(int first, const uint8_t* rgb, int count) override { vga_write_colours(first, rgb, count); }
    void read_colours(uint8_t* rgb768) override { vga_read_colours(rgb768); }
    void show_frame(const uint8_t* pixels) override { vga_show_frame(pixels); }
    // The keyboard is interrupt-driven on the PC: there are no events to fetch.
    void pump_events() override {}
    void install_keyboard() override { pc_keyboard_install(); }
    void remove_keyboard() override { pc_keyboard_remove(); }
    // The frame clock never asks a device with its own tick source for these; they follow
    // the tick count so that any other user sees time pass at the same pace.
    uint64_t now_ns() override { return pc_tick_counter() * ns_per_tick; }
    void sleep_until_ns(uint64_t deadline_ns) override {
        while (ticks.running && now_ns() < deadline_ns) pc_wait_next_tick(pc_tick_counter(), true);
    }
    bool retrace_lock_available() override { return pc_retrace_locked() != 0; }
    TickSource* tick_source() override { return pc_io() ? &ticks : nullptr; }
};

// The card plays the pump's ring: opening does the whole start of the card (settings, reset,
// volumes, buffer, rate, interrupt, playback), closing the whole stop.
struct PcAudioOutput final : AudioOutput {
    bool open_ = false;
    bool playing = false;
    int bits = 0;
    uint8_t* ring_memory = nullptr;

    int open() override {
        if (open_) return bits;
        if (!pc_io()) return 0;
        if (sb_read_config() != 0 || sb_dsp_reset() != 0 || !sb_is_dsp4()) return 0;
        sb_set_volumes();
        bits = sb_has_16bit() ? 16 : 8;
        open_ = true;
        const uint32_t ring_bytes = ring_frames * static_cast<uint32_t>(bits / 8);
        const uint32_t address = dma_buffer_alloc(ring_bytes, nullptr);
        // Without the buffer the device is open but has no ring: the pump then reports the
        // shortage and closes it again, leaving the card reset and silent.
        if (address == 0) return bits;
        ring_memory = pc_io()->linear(address);
        std::memset(ring_memory, bits == 16 ? 0 : 0x80, ring_bytes);
        sb_set_rate(output_rate);
        sb_install_irq(sb_irq_handler);
        sb_start_playback(address, ring_bytes, ring_period_frames * static_cast<uint32_t>(bits / 8),
                          bits == 16 ? 1 : 0);
        playing = true;
        return bits;
    }
    void* ring() override { return ring_memory; }
    uint32_t play_offset_bytes() override { return playing ? sb_play_offset() : UINT32_MAX; }
    uint32_t irq_count() override { return sb_irq_count(); }
    void close() override {
        if (!open_) return;
        if (playing) sb_stop_playback();
        sb_remove_irq();
        dma_buffer_free();
        ring_memory = nullptr;
        playing = false;
        open_ = false;
    }
};

struct PcBackEnd {
    PcDevice device;
    PcAudioOutput audio;
};
PcBackEnd pc;

}  // namespace

Device& pc_device() { return pc.device; }

AudioOutput& pc_audio_output() { return pc.audio; }
