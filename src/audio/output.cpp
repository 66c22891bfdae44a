// The output pump. The device plays the ring by itself and tells only two things: where it
// is playing now (a byte offset) and how many 2048-frame periods it has played (a counter it
// bumps from its own thread). From these the pump knows how much was played since its last
// look, and whether the device overtook the written sound: either it played past the lead,
// or four periods went by, a whole ring, which no difference of positions can show.
//
// The main flow pumps as before: once a pass, and from long computations. A device that
// plays from a thread of its own also lets the pump run there after every buffer it played,
// and that pump refills only when the lead has fallen below half the target: when the main
// flow is late, because the pictures cannot keep up. Both run the same steps under the
// mixer's lock, so the state below is the mixer's to protect. The device's thread never waits
// for that lock: when the main flow holds it (a cue, its own refill), the main flow is not
// starving the ring, and the device tries again after its next buffer.
#include "audio/output.hpp"

#include <algorithm>
#include <cstring>

#include "audio/mixer.hpp"
#include "platform/device.hpp"

namespace {

struct PumpState {
    unsigned long underrun_count = 0;  // first: audio_stop keeps it for the run report
    AudioOutput* output = nullptr;     // the open device, or null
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
    int pump_busy = 0;
    int16_t work[mixer_block_max] = {};
};
PumpState pump;

unsigned ring_lead() { return (pump.write_pos - pump.play_pos) & ring_mask; }

void ring_silence(unsigned pos, unsigned count) {
    while (count > 0) {
        const unsigned k = std::min(count, ring_frames - pos);
        std::memset(pump.ring + pos * pump.out_frame_bytes, pump.silence_byte, k * pump.out_frame_bytes);
        count -= k;
        pos = (pos + k) & ring_mask;
    }
}

// Stores samples at a ring frame in the device's format (16-bit as they are, 8-bit unsigned).
void ring_store(unsigned pos, const int16_t* samples, unsigned count) {
    if (pump.out_bits == 16) {
        std::memcpy(pump.ring + pos * 2, samples, count * 2);
        return;
    }
    for (unsigned i = 0; i < count; ++i) pump.ring[pos + i] = static_cast<uint8_t>((samples[i] + 32768) >> 8);
}

void ring_fill(unsigned pos, unsigned count) {
    while (count > 0) {
        const unsigned k = std::min({count, ring_frames - pos, mixer_block_max});
        mixer_render(pump.work, k);
        ring_store(pos, pump.work, k);
        count -= k;
        pos = (pos + k) & ring_mask;
    }
}

// Reads the device's position; 1 when the positions are valid, 0 when it could not be read.
int ring_update() {
    const uint32_t b = pump.output->play_offset_bytes();
    if (b >= pump.ring_bytes) return 0;
    const unsigned p = b / pump.out_frame_bytes;
    const uint32_t count = pump.output->irq_count();
    const uint32_t n = count - pump.irq_seen;
    pump.irq_seen = count;
    if (!pump.ring_started) {
        pump.ring_started = 1;
        pump.write_pos = p;
        pump.play_pos = p;
        return 1;
    }
    const unsigned played = (p - pump.play_pos) & ring_mask;
    const unsigned lead = ring_lead();
    if (n >= 4 || played > lead) {
        ++pump.underrun_count;
        ring_silence(0, ring_frames);
        pump.write_pos = p;
        // Live, the sound comes back with a fade-in; a recording's stream stays continuous.
        if (!pump.recording_mode) mixer_declick_from(0);
    } else {
        ring_silence(pump.play_pos, played);
    }
    pump.play_pos = p;
    return 1;
}

// Tops the ring up to the target lead when the lead is below `refill_below`.
void pump_locked(unsigned refill_below) {
    pump.pump_busy = 1;
    if (ring_update()) {
        const unsigned lead = ring_lead();
        if (lead < refill_below) {
            ring_fill(pump.write_pos, pump_target_lead - lead);
            pump.write_pos = (pump.write_pos + pump_target_lead - lead) & ring_mask;
        }
    }
    pump.pump_busy = 0;
}

// The pump on the device's thread, after each buffer it played.
void pump_from_device() {
    const MixerLock hold(MixerLock::try_only);
    if (!hold.held()) return;
    if (!audio_on() || pump.pump_busy || pump.recording_mode || !pump.output) return;
    pump_locked(device_refill_lead);
}

void ring_queue(const int16_t* samples, unsigned count) {
    if (!ring_update()) return;
    // The block is dropped for the device, not for the recording.
    if (ring_lead() + count >= monitor_lead_limit) return;
    unsigned pos = pump.write_pos;
    unsigned left = count;
    while (left > 0) {
        const unsigned k = std::min(left, ring_frames - pos);
        ring_store(pos, samples, k);
        samples += k;
        left -= k;
        pos = (pos + k) & ring_mask;
    }
    pump.write_pos = pos;
}

// Recording without a card: the pump keeps its 16-bit defaults and never touches a ring.
void start_recording_without_card() {
    mixer_init(output_rate);
    set_load_progress_hook(nullptr);
    pump.no_card = 1;
    pump.recording_mode = 1;
    set_audio_on(1);
}

// Opens the device and sets the ring up. Only the main flow pumps yet.
AudioStart open_output() {
    const MixerLock hold;
    set_audio_on(0);
    pump = PumpState{};
    AudioOutput* device = audio_output();
    if (!device) return AudioStart::no_device;
    const int bits = device->open();
    if (bits != 8 && bits != 16) {
        if (bits != 0) device->close();
        return AudioStart::no_device;
    }
    auto* ring = static_cast<uint8_t*>(device->ring());
    if (!ring) {
        device->close();
        return AudioStart::no_memory;
    }
    pump.output = device;
    pump.out_bits = bits;
    pump.out_frame_bytes = static_cast<unsigned>(bits / 8);
    pump.ring_bytes = pump.out_frame_bytes * ring_frames;
    pump.silence_byte = bits == 16 ? 0 : 0x80;
    pump.ring = ring;
    ring_silence(0, ring_frames);
    mixer_init(output_rate);
    set_load_progress_hook(audio_pump);
    pump.irq_seen = pump.output->irq_count();
    set_audio_on(1);
    return AudioStart::running;
}

}  // namespace

AudioStart audio_start() {
    const AudioStart started = open_output();
    // Live, the device's own thread may pump from now on.
    if (started == AudioStart::running) pump.output->set_refill(pump_from_device);
    return started;
}

const char* audio_device_failure() {
    AudioOutput* device = audio_output();
    return device ? device->failure_reason() : nullptr;
}

AudioStart audio_start_recording() {
    const AudioStart started = open_output();
    const MixerLock hold;
    if (started != AudioStart::running) start_recording_without_card();
    pump.recording_mode = 1;
    return started;
}

void audio_start_recording_without_device() {
    set_audio_on(0);
    pump = PumpState{};
    start_recording_without_card();
}

void audio_stop() {
    if (!audio_on()) return;
    // Closing waits for the device's thread to leave the pump; from then on only this thread
    // touches the ring.
    if (pump.output) {
        pump.output->set_refill(nullptr);
        pump.output->close();
    }
    const MixerLock hold;
    set_load_progress_hook(nullptr);
    mixer_release_all();
    pump = PumpState{.underrun_count = pump.underrun_count};
    set_audio_on(0);
}

void audio_pump() {
    const MixerLock hold;
    if (!audio_on() || pump.pump_busy || pump.recording_mode) return;
    // At least pump_min_refill frames missing.
    pump_locked(pump_target_lead - pump_min_refill + 1);
}

void service_audio() { audio_pump(); }

void audio_render_for_recording(int16_t* out, unsigned count) {
    if (!out) return;
    const MixerLock hold;
    if (!audio_on() || !pump.recording_mode) {
        std::fill(out, out + count, int16_t{0});
        return;
    }
    for (unsigned done = 0; done < count;) {
        const unsigned k = std::min(count - done, mixer_block_max);
        mixer_render(out + done, k);
        done += k;
    }
    if (!pump.no_card) ring_queue(out, count);
}

int audio_recording_monitored() {
    const MixerLock hold;
    return audio_on() && pump.recording_mode && !pump.no_card ? 1 : 0;
}

unsigned audio_recording_backlog() {
    const MixerLock hold;
    if (!audio_recording_monitored()) return 0;
    if (!ring_update()) return 0;
    return ring_lead();
}

unsigned long audio_underrun_count() {
    const MixerLock hold;
    return pump.underrun_count;
}

RingState ring_state() {
    const MixerLock hold;
    return RingState{pump.play_pos,       pump.write_pos, pump.ring_started, pump.out_bits,
                     pump.recording_mode, pump.no_card,   pump.irq_seen};
}
