// The output pump. The device plays the ring by itself and tells only two things: where it
// is playing now (a byte offset) and how many 2048-frame periods it has played (a counter it
// bumps from its own thread). From these the pump knows how much was played since its last
// look, and whether the device overtook the written sound: either it played past the lead,
// or four periods went by, a whole ring, which no difference of positions can show.
#include "audio/output.hpp"

#include <algorithm>
#include <cstring>

#include "audio/mixer.hpp"
#include "platform/device.hpp"

namespace {

AudioOutput* output = nullptr;  // the open device, or null
int recording_mode = 0;
int no_card = 0;
int out_bits = 16;
unsigned out_frame_bytes = 2;
unsigned ring_bytes = ring_frames * 2;
uint8_t silence_byte = 0;
uint8_t* ring = nullptr;
unsigned play_pos = 0;
unsigned write_pos = 0;
int ring_started = 0;
uint32_t irq_seen = 0;
unsigned long underrun_count = 0;
int pump_busy = 0;
int16_t work[mixer_block_max];

unsigned ring_lead() { return (write_pos - play_pos) & ring_mask; }

void ring_silence(unsigned pos, unsigned count) {
    while (count > 0) {
        const unsigned k = std::min(count, ring_frames - pos);
        std::memset(ring + pos * out_frame_bytes, silence_byte, k * out_frame_bytes);
        count -= k;
        pos = (pos + k) & ring_mask;
    }
}

// Stores samples at a ring frame in the device's format (16-bit as they are, 8-bit unsigned).
void ring_store(unsigned pos, const int16_t* samples, unsigned count) {
    if (out_bits == 16) {
        std::memcpy(ring + pos * 2, samples, count * 2);
        return;
    }
    for (unsigned i = 0; i < count; ++i) ring[pos + i] = static_cast<uint8_t>((samples[i] + 32768) >> 8);
}

void ring_fill(unsigned pos, unsigned count) {
    while (count > 0) {
        const unsigned k = std::min({count, ring_frames - pos, mixer_block_max});
        mixer_render(work, k);
        ring_store(pos, work, k);
        count -= k;
        pos = (pos + k) & ring_mask;
    }
}

// Reads the device's position; 1 when the positions are valid, 0 when it could not be read.
int ring_update() {
    const uint32_t b = output->play_offset_bytes();
    if (b >= ring_bytes) return 0;
    const unsigned p = b / out_frame_bytes;
    const uint32_t count = output->irq_count();
    const uint32_t n = count - irq_seen;
    irq_seen = count;
    if (!ring_started) {
        ring_started = 1;
        write_pos = p;
        play_pos = p;
        return 1;
    }
    const unsigned played = (p - play_pos) & ring_mask;
    const unsigned lead = ring_lead();
    if (n >= 4 || played > lead) {
        ++underrun_count;
        ring_silence(0, ring_frames);
        write_pos = p;
        // Live, the sound comes back with a fade-in; a recording's stream stays continuous.
        if (!recording_mode) mixer_declick_from(0);
    } else {
        ring_silence(play_pos, played);
    }
    play_pos = p;
    return 1;
}

void ring_queue(const int16_t* samples, unsigned count) {
    if (!ring_update()) return;
    // The block is dropped for the device, not for the recording.
    if (ring_lead() + count >= monitor_lead_limit) return;
    unsigned pos = write_pos;
    unsigned left = count;
    while (left > 0) {
        const unsigned k = std::min(left, ring_frames - pos);
        ring_store(pos, samples, k);
        samples += k;
        left -= k;
        pos = (pos + k) & ring_mask;
    }
    write_pos = pos;
}

}  // namespace

int audio_start() {
    set_audio_on(0);
    underrun_count = 0;
    ring_started = 0;
    AudioOutput* device = audio_output();
    if (!device) return 1;
    const int bits = device->open();
    if (bits != 8 && bits != 16) {
        if (bits != 0) device->close();
        return 1;
    }
    out_bits = bits;
    out_frame_bytes = static_cast<unsigned>(bits / 8);
    ring_bytes = out_frame_bytes * ring_frames;
    silence_byte = bits == 16 ? 0 : 0x80;
    ring = static_cast<uint8_t*>(device->ring());
    if (!ring) {
        device->close();
        return 2;
    }
    output = device;
    ring_silence(0, ring_frames);
    mixer_init(output_rate);
    load_progress_hook = audio_pump;
    irq_seen = output->irq_count();
    write_pos = 0;
    play_pos = 0;
    set_audio_on(1);
    return 0;
}

int audio_start_recording() {
    const int r = audio_start();
    if (r != 0) {
        mixer_init(output_rate);
        load_progress_hook = nullptr;
        out_bits = 16;
        out_frame_bytes = 2;
        ring_bytes = ring_frames * 2;
        no_card = 1;
        set_audio_on(1);
    }
    recording_mode = 1;
    return r;
}

void audio_stop() {
    if (!audio_on()) return;
    if (no_card) {
        mixer_release_all();
        no_card = 0;
        recording_mode = 0;
    } else {
        recording_mode = 0;
        if (output) output->close();
        output = nullptr;
        load_progress_hook = nullptr;
        mixer_release_all();
        ring = nullptr;
    }
    set_audio_on(0);
}

void audio_pump() {
    if (!audio_on() || pump_busy || recording_mode) return;
    pump_busy = 1;
    if (ring_update()) {
        const unsigned lead = ring_lead();
        if (lead + pump_min_refill <= pump_target_lead) {
            ring_fill(write_pos, pump_target_lead - lead);
            write_pos = (write_pos + pump_target_lead - lead) & ring_mask;
        }
    }
    pump_busy = 0;
}

void service_audio() { audio_pump(); }

void audio_render_for_recording(int16_t* out, unsigned count) {
    if (!out) return;
    if (!audio_on() || !recording_mode) {
        std::fill(out, out + count, int16_t{0});
        return;
    }
    for (unsigned done = 0; done < count;) {
        const unsigned k = std::min(count - done, mixer_block_max);
        mixer_render(out + done, k);
        done += k;
    }
    if (!no_card) ring_queue(out, count);
}

int audio_recording_monitored() { return audio_on() && recording_mode && !no_card ? 1 : 0; }

unsigned audio_recording_backlog() {
    if (!audio_recording_monitored()) return 0;
    if (!ring_update()) return 0;
    return ring_lead();
}

unsigned long audio_underrun_count() { return underrun_count; }

RingState ring_state() {
    return RingState{play_pos, write_pos, ring_started, out_bits, recording_mode, no_card, irq_seen};
}
