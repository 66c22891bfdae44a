// Fuzz target for the WAV loader: any bytes as a sound file. A usable file must give a
// slot whose frames can all be read and played; nothing may read outside its buffers or
// allocate out of proportion to the input (the sanitizers and libFuzzer's limits watch).
// Built with libFuzzer by run_wav_fuzz.sh; the test suite replays the corpus through it.
#include <cstdint>
#include <cstdio>

#include "audio/mixer.hpp"
#include "audio/wav.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mixer_init(22050);
    set_audio_on(1);
    // fmemopen refuses an empty buffer; one byte of a zero-length view is never read.
    static uint8_t empty = 0;
    std::FILE* f = fmemopen(size ? const_cast<uint8_t*>(data) : &empty, size ? size : 1, "rb");
    if (!f) return 0;
    if (size == 0) std::fseek(f, 0, SEEK_END);
    const SampleLoad loaded = sample_load_stream(f);
    std::fclose(f);
    if (loaded.error != AudioError::none) return 0;
    const int slot = loaded.slot;
    const Sample* s = mixer_sample(slot);
    if (!s || !s->data || s->frames == 0 || s->ratio == 0) __builtin_trap();
    // Every frame is readable, and the mixer can play the sound at an odd rate and volume.
    int32_t sum = 0;
    for (uint32_t k = 0; k < s->frames; ++k) sum += s->data[k];
    sample_play(slot, voice_loop, 200 + (sum & 63), 16 + static_cast<int>(size % 2033));
    int16_t out[mixer_block_max];
    mixer_render(out, mixer_block_max);
    mixer_release_all();
    return 0;
}
