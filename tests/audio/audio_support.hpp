// Helpers for the audio tests: WAV files built byte by byte, a scripted output device, and a
// fixture that gives each test a running mixer with slots it fills itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "audio/mixer.hpp"
#include "audio/output.hpp"
#include "audio/wav.hpp"
#include "platform/device.hpp"

using Bytes = std::vector<uint8_t>;

// Readable failure messages for the audio results.
inline void PrintTo(AudioError e, std::ostream* os) { *os << "AudioError " << static_cast<int>(e); }
inline void PrintTo(AudioStart s, std::ostream* os) { *os << "AudioStart " << static_cast<int>(s); }
inline void PrintTo(const SampleLoad& l, std::ostream* os) {
    *os << "{slot " << l.slot << ", AudioError " << static_cast<int>(l.error) << "}";
}
inline SampleLoad loaded_in(int slot) { return SampleLoad{.slot = slot}; }
inline SampleLoad load_failed(AudioError error) { return SampleLoad{.error = error}; }

inline void put_u16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put_u32(Bytes& b, uint32_t v) {
    put_u16(b, v & 0xFFFF);
    put_u16(b, v >> 16);
}
inline void put_tag(Bytes& b, const char* tag) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(tag[i]));
}

// One chunk: its identifier, the size its header claims and its bytes (a pad byte follows
// an odd claimed size when `pad` is set).
struct Chunk {
    std::string id;
    uint32_t claimed;
    Bytes body;
    bool pad = true;
};

inline Chunk chunk(const char* id, Bytes body) {
    const auto size = static_cast<uint32_t>(body.size());
    return Chunk{id, size, std::move(body)};
}

inline Chunk fmt_chunk(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits) {
    Bytes b;
    put_u16(b, tag);
    put_u16(b, channels);
    put_u32(b, rate);
    put_u32(b, rate * channels * bits / 8);
    put_u16(b, channels * bits / 8);
    put_u16(b, bits);
    return chunk("fmt ", b);
}

inline Bytes pcm16(const std::vector<int16_t>& samples) {
    Bytes b;
    for (int16_t s : samples) put_u16(b, static_cast<uint16_t>(s));
    return b;
}

inline Bytes riff(const std::vector<Chunk>& chunks) {
    Bytes b;
    put_tag(b, "RIFF");
    put_u32(b, 0);
    put_tag(b, "WAVE");
    for (const Chunk& c : chunks) {
        put_tag(b, c.id.c_str());
        put_u32(b, c.claimed);
        b.insert(b.end(), c.body.begin(), c.body.end());
        if (c.pad && (c.claimed & 1) && c.body.size() == c.claimed) b.push_back(0);
    }
    const auto size = static_cast<uint32_t>(b.size() - 8);
    std::memcpy(b.data() + 4, &size, 4);
    return b;
}

// A plain 16-bit mono file at the given rate.
inline Bytes mono16_wav(const std::vector<int16_t>& samples, uint32_t rate = 22050) {
    return riff({fmt_chunk(1, 1, rate, 16), chunk("data", pcm16(samples))});
}

// A temporary folder for the test's files, removed with its contents at the end.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    std::string write(const std::string& name, const Bytes& bytes) const;
};

// An output device driven by the test: it "plays" only when told to, and counts periods from
// the frames played in all, as the card's interrupt does.
struct ScriptedOutput final : AudioOutput {
    int bits = 16;  // what open() reports; 0 = no device
    bool has_ring = true;
    Bytes memory = Bytes(ring_frames * 2 + 64, 0xAA);  // a guard beyond the ring
    uint64_t played = 0;                               // frames played since open
    bool offset_unreadable = false;
    int opens = 0;
    int closes = 0;
    void (*on_offset_read)() = nullptr;
    void (*refill)() = nullptr;  // what the pump asked this device to call from its thread

    int open() override {
        ++opens;
        played = 0;
        return bits;
    }
    void* ring() override { return has_ring ? memory.data() : nullptr; }
    uint32_t play_offset_bytes() override {
        if (on_offset_read) on_offset_read();
        if (offset_unreadable) return ring_frames * frame_bytes();
        return static_cast<uint32_t>(played % ring_frames) * frame_bytes();
    }
    uint32_t irq_count() override { return static_cast<uint32_t>(played / ring_period_frames); }
    void close() override { ++closes; }
    void set_refill(void (*r)()) override { refill = r; }

    uint32_t frame_bytes() const { return bits == 8 ? 1 : 2; }
    void play(uint64_t frames) { played += frames; }
    int16_t frame16(unsigned pos) const {
        int16_t v;
        std::memcpy(&v, memory.data() + (pos & ring_mask) * 2, 2);
        return v;
    }
};

// Installs a scripted output for the life of a test; audio is stopped at the end.
struct ScriptedOutputScope {
    ScriptedOutput out;
    ScriptedOutputScope() { audio_output_install(&out); }
    ~ScriptedOutputScope() {
        audio_stop();
        audio_output_install(nullptr);
    }
};

// A running mixer at 22,050 Hz without any output, with no voice and no pending declick.
struct MixerTest : ::testing::Test {
    void SetUp() override {
        audio_stop();
        mixer_release_all();
        mixer_init(22050);
        set_audio_on(1);
        mixer_set_fast_path(true);
        settle();
    }
    void TearDown() override {
        mixer_release_all();
        mixer_set_fast_path(true);
        set_audio_on(0);
    }
    // Lets a running or pending declick ramp finish and leaves the last output at 0.
    static void settle() {
        int16_t scratch[256];
        for (int i = 0; i < 3; ++i) mixer_render(scratch, 256);
    }
    // Puts frames into the lowest empty slot with the given 16.16 ratio; returns the slot.
    static int add_sample(const std::vector<int16_t>& frames, uint32_t ratio = 1u << 16) {
        for (int slot = 0; slot < sample_slot_count; ++slot) {
            Sample* s = mixer_sample(slot);
            if (s->data) continue;
            s->data = new int16_t[frames.size()];
            std::memcpy(s->data, frames.data(), frames.size() * 2);
            s->frames = static_cast<uint32_t>(frames.size());
            s->ratio = ratio;
            s->source_rate = 22050;
            s->source_bits = 16;
            return slot;
        }
        return -1;
    }
    // n samples rendered in blocks of at most 256, as the pump asks for them.
    static std::vector<int16_t> render(unsigned n) {
        std::vector<int16_t> out(n);
        for (unsigned done = 0; done < n;) {
            const unsigned k = std::min(256u, n - done);
            mixer_render(out.data() + done, k);
            done += k;
        }
        return out;
    }
};
