// The audio life cycle and the output pump (live playback or audio made for a recording).
//
// Live, the output device plays its ring (ring_frames) over and over; the pump, called often
// from the main flow, silences what was played, notices underruns and repairs them, and mixes
// enough to stay 3307 frames (0.15 s) ahead. While recording the recorder pulls exactly the
// samples of each frame instead, and they are queued to the device when there is one so that
// the recording can be heard while it is made. Live, a device with a thread of its own also
// runs the pump there whenever the main flow falls behind (see output.cpp).
#pragma once

#include <cstdint>

#include "platform/device.hpp"

constexpr unsigned ring_mask = ring_frames - 1;
constexpr unsigned pump_target_lead = output_rate * 150 / 1000;  // 150 ms: 3307 frames
constexpr unsigned pump_min_refill = 64;
// A device that plays from its own thread lets the pump run there after each buffer; that
// pump refills only below this lead (75 ms), when the main flow has fallen behind.
constexpr unsigned device_refill_lead = pump_target_lead / 2;
constexpr unsigned monitor_lead_limit = 4096;  // the recording monitor stays below this lead

// How audio_start went: without a device or without ring memory, audio stays off.
enum class AudioStart : int {
    running = 0,
    no_device = 1,
    no_memory = 2,  // the device opened but gave no ring
};

AudioStart audio_start();
// After a start that found no device: why, as the back end tells it, or nullptr when it
// cannot tell.
const char* audio_device_failure();
// As audio_start, then audio only on the recorder's request. Audio runs whatever the result:
// without a device the recording is mixed all the same, just not heard.
AudioStart audio_start_recording();
// Recording that nobody listens to (a recording faster than real time): the device is not
// even opened, so the recording runs as without a card and the run reports no underruns.
void audio_start_recording_without_device();
void audio_stop();
void audio_pump();
void service_audio();
void audio_render_for_recording(int16_t* out, unsigned count);
int audio_recording_monitored();
unsigned audio_recording_backlog();
unsigned long audio_underrun_count();

// The ring's bookkeeping, for tests and diagnostics.
struct RingState {
    unsigned play_pos;
    unsigned write_pos;
    int ring_started;
    int out_bits;
    int recording_mode;
    int no_card;
    unsigned irq_seen;
};
RingState ring_state();
