// The mixer's cost: output samples mixed per second of CPU with all 8 voices playing, on
// the tight loop (plain voices) and on the per-sample path (every voice fading and gliding).
// Real time needs 22,050 a second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "audio/mixer.hpp"

namespace {

// Eight looping voices on 1-second sounds at different rates, volumes below unity.
void start_eight_voices() {
    mixer_release_all();
    mixer_init(22050);
    set_audio_on(1);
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

}  // namespace
