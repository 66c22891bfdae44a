// The mixer's cost: output samples mixed per second of CPU with all 8 voices playing, on
// the tight loop (plain voices) and on the per-sample path (every voice fading and gliding).
// Real time needs 22,050 a second. Then what sharing the mixer with the audio device's thread
// costs: the lock a cue takes, and the pump the device runs after each 512-frame buffer, both
// when the lead is fine and with the device doing all the mixing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "audio/mixer.hpp"
#include "audio/output.hpp"
#include "platform/device.hpp"

namespace {

// Eight looping voices on 1-second sounds at different rates, volumes below unity, in the
// mixer as it stands.
void play_eight_voices() {
    for (int slot = 0; slot < voice_count; ++slot) {
        Sample* s = mixer_sample(slot);
        s->frames = 22050;
        s->data = new int16_t[s->frames];
        for (uint32_t k = 0; k < s->frames; ++k) s->data[k] = static_cast<int16_t>((k * (slot + 3) * 97) & 0x3FFF);
        s->ratio = slot % 2 ? 1u << 16 : 2u << 16;
        s->source_rate = 22050;
        s->source_bits = 16;
        sample_play(slot, voice_loop, 60 + slot * 20, 200 + slot * 17);
    }
}

void start_eight_voices() {
    mixer_release_all();
    mixer_init(22050);
    set_audio_on(1);
    play_eight_voices();
}

void BM_MixerPlainVoices(benchmark::State& state) {
    start_eight_voices();
    int16_t out[mixer_block_max];
    for (auto _ : state) {
        mixer_render(out, mixer_block_max);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * mixer_block_max);
    mixer_release_all();
    set_audio_on(0);
}
BENCHMARK(BM_MixerPlainVoices);

void BM_MixerFadingGlidingVoices(benchmark::State& state) {
    start_eight_voices();
    int16_t out[mixer_block_max];
    unsigned blocks = 0;
    for (auto _ : state) {
        // Renew the ramps before they end so that every sample takes the full path.
        if (blocks++ % 64 == 0) {
            for (int slot = 0; slot < voice_count; ++slot) {
                sample_fade_volume(slot, (blocks / 64) % 2 ? 40 : 250, 1000);
                sample_glide_pitch(slot, (blocks / 64) % 2 ? 180 : 400, 1000);
            }
        }
        mixer_render(out, mixer_block_max);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * mixer_block_max);
    mixer_release_all();
    set_audio_on(0);
}
BENCHMARK(BM_MixerFadingGlidingVoices);

void BM_MixerLockUncontended(benchmark::State& state) {
    for (auto _ : state) {
        const MixerLock hold;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MixerLockUncontended);

// A device that plays a buffer whenever it is told to, as SDL's callback does.
struct BufferDevice final : AudioOutput {
    static constexpr uint32_t buffer = 512;
    int16_t frames[ring_frames] = {};
    uint64_t played = 0;
    void (*refill)() = nullptr;
    int open() override { return 16; }
    void* ring() override { return frames; }
    uint32_t play_offset_bytes() override { return static_cast<uint32_t>(played % ring_frames) * 2; }
    uint32_t irq_count() override { return static_cast<uint32_t>(played / ring_period_frames); }
    void close() override {}
    void set_refill(void (*r)()) override { refill = r; }
    void play_buffer() {
        played += buffer;
        refill();
    }
};

// Range 0: the main flow pumps after each buffer as well, so the device's pump only updates
// the positions; range 1: the main flow never pumps and the device's pump mixes everything.
// The time is the whole pass (a buffer played and, with range 0, the main flow's pump), so
// that the number of iterations follows what the loop really costs; the counter
// device_pump_ns is the device's share alone, per buffer.
void BM_DevicePumpPerBuffer(benchmark::State& state) {
    const bool main_flow_pumps = state.range(0) == 0;
    BufferDevice device;
    audio_output_install(&device);
    audio_start();
    play_eight_voices();
    audio_pump();
    double device_seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        device.play_buffer();
        device_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (main_flow_pumps) audio_pump();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * BufferDevice::buffer);
    state.counters["device_pump_ns"] =
        benchmark::Counter(device_seconds * 1e9 / static_cast<double>(state.iterations()));
    audio_stop();
    audio_output_install(nullptr);
}
BENCHMARK(BM_DevicePumpPerBuffer)->Arg(0)->Arg(1);

}  // namespace
