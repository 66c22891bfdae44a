// The eight-voice mixer. Every voice reads its slot with a 16.16 position, interpolates
// linearly between two frames with a 15-bit weight, scales by its volume and is added to the
// block with saturation, voice by voice. A declick ramp hides the step left by a cut voice or
// by a restart after an underrun.
#include "audio/mixer.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

constexpr uint32_t default_rate = 11025;
constexpr int32_t unity_volume = volume_max << 16;
// Fade and glide lengths are kept in signed counters; a duration of days is cut to this.
constexpr uint32_t longest_ramp = 0x7FFFFFFF;

// What mixer_init starts afresh.
struct Mix {
    uint32_t rate = default_rate;
    Sample samples[sample_slot_count] = {};
    Voice voices[voice_count] = {};
    uint32_t voice_serial = 0;
    int last_output = 0;
    int declick_pending = 0;
    int32_t declick_offset = 0;
    int32_t declick_left = 0;
    bool fast_path = true;
};

struct MixerState {
    // Held by whoever mixes or changes the voices: the main flow (cues, its own pump) or the
    // output device's thread (the pump, when the main flow falls behind).
    std::recursive_mutex lock;
    // Switched by the output pump's life cycle; mixer_init keeps them. audio_on is read
    // without the lock by every operation's first test.
    std::atomic<int> audio_on{0};
    LoadProgressHook load_progress_hook = nullptr;
    Mix mix;
};
MixerState mixer;

int16_t saturate(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

bool slot_valid(int slot) { return slot >= 0 && slot < sample_slot_count && mixer.mix.samples[slot].data; }

// Only the rate's whole part reaches the step, so a glide moves the pitch in 1/256 steps.
uint32_t voice_step_for(int32_t rate, uint32_t ratio) {
    const uint32_t step = (static_cast<uint32_t>(rate >> 8) * ratio) >> 8;
    return step ? step : 1;
}

// One output sample of one voice, every rule applied. Returns false once the voice has
// ended, and then it adds nothing more to this block.
bool voice_sample(Voice& v, int16_t* out, unsigned i) {
    const Sample& smp = mixer.mix.samples[v.slot];
    const int16_t* data = smp.data;
    const uint32_t frames = smp.frames;
    if (v.pos >= frames) {
        if (!(v.flags & voice_loop)) {
            v.active = 0;
            return false;
        }
        v.pos %= frames;
    }
    int32_t s = data[v.pos];
    if (v.frac != 0) {
        int32_t next = s;
        if (v.pos + 1 < frames)
            next = data[v.pos + 1];
        else if (v.flags & voice_loop)
            next = data[0];
        s += ((next - s) * static_cast<int32_t>(v.frac >> 1)) >> 15;
    }
    if (v.volume_left != 0 || v.volume != unity_volume) s = (s * (v.volume >> 9)) >> 15;
    out[i] = saturate(out[i] + s);

    if (v.volume_left != 0) {
        v.volume += v.volume_step;
        if (--v.volume_left == 0) {
            v.volume = v.volume_target << 16;
            if (v.volume_target == 0) {
                v.active = 0;
                return false;
            }
        }
    }
    if (v.glide_left != 0) {
        v.rate += v.rate_step;
        --v.glide_left;
        const int32_t target = v.rate_target << 8;
        if (v.glide_left == 0 || (v.rate_step > 0 && v.rate >= target) || (v.rate_step < 0 && v.rate <= target)) {
            v.rate = target;
            v.glide_left = 0;
        }
        v.step = voice_step_for(v.rate, smp.ratio);
    }
    v.frac += v.step & 0xFFFF;
    v.pos += (v.step >> 16) + (v.frac >> 16);
    v.frac &= 0xFFFF;
    return true;
}

// The same steps for a voice without fade or glide while the frame after pos exists: the
// state lives in locals and is stored back once. Returns the next output index.
unsigned voice_run_plain(Voice& v, int16_t* out, unsigned i, unsigned n) {
    const Sample& smp = mixer.mix.samples[v.slot];
    const int16_t* data = smp.data;
    const uint32_t last = smp.frames - 1;
    uint32_t pos = v.pos;
    uint32_t frac = v.frac;
    const uint32_t step_frac = v.step & 0xFFFF;
    const uint32_t step_whole = v.step >> 16;
    const bool unity = v.volume == unity_volume;
    const int32_t factor = v.volume >> 9;
    while (i < n && pos < last) {
        const int32_t s0 = data[pos];
        // With frac 0 the weight is 0 and this is data[pos], as on the per-sample path.
        int32_t s = s0 + (((data[pos + 1] - s0) * static_cast<int32_t>(frac >> 1)) >> 15);
        if (!unity) s = (s * factor) >> 15;
        out[i] = saturate(out[i] + s);
        ++i;
        frac += step_frac;
        pos += step_whole + (frac >> 16);
        frac &= 0xFFFF;
    }
    v.pos = pos;
    v.frac = frac;
    return i;
}

void render_voice(Voice& v, int16_t* out, unsigned n) {
    unsigned i = 0;
    while (i < n) {
        if (mixer.mix.fast_path && v.volume_left == 0 && v.glide_left == 0 &&
            v.pos < mixer.mix.samples[v.slot].frames - 1) {
            i = voice_run_plain(v, out, i, n);
            continue;
        }
        if (!voice_sample(v, out, i)) return;
        ++i;
    }
}

void declick(int16_t* out, unsigned n) {
    if (mixer.mix.declick_pending) {
        mixer.mix.declick_pending = 0;
        mixer.mix.declick_offset = mixer.mix.last_output - out[0];
        mixer.mix.declick_left = static_cast<int32_t>(declick_length);
    }
    for (unsigned i = 0; i < n && mixer.mix.declick_left > 0; ++i) {
        out[i] =
            saturate(out[i] + mixer.mix.declick_offset * mixer.mix.declick_left / static_cast<int32_t>(declick_length));
        --mixer.mix.declick_left;
    }
}

int32_t ramp_length(uint32_t ms) { return static_cast<int32_t>(std::min(ms_to_samples(ms), longest_ramp)); }

}  // namespace

uint32_t ms_to_samples(uint32_t ms) { return (ms / 1000) * mixer.mix.rate + ((ms % 1000) * mixer.mix.rate) / 1000; }

void mixer_init(uint32_t rate) {
    const MixerLock hold;
    mixer.mix = Mix{.rate = rate ? rate : default_rate};
}

AudioError sample_play(int slot, int flags, int volume, int rate) {
    if (!audio_on()) return AudioError::off;
    const MixerLock hold;
    if (!slot_valid(slot)) return AudioError::bad_slot;
    Voice* chosen = nullptr;
    for (Voice& v : mixer.mix.voices) {
        if (!v.active) {
            chosen = &v;
            break;
        }
    }
    if (!chosen) {
        for (Voice& v : mixer.mix.voices) {
            if (v.flags & voice_no_steal) continue;
            if (!chosen || v.serial < chosen->serial) chosen = &v;
        }
        if (!chosen) return AudioError::no_voice;
    }
    Voice& v = *chosen;
    const int vol = std::clamp(volume, volume_min, volume_max);
    const int r = std::clamp(rate, rate_min, rate_max);
    v.slot = slot;
    v.pos = 0;
    v.frac = 0;
    v.flags = flags & (voice_loop | voice_no_steal);
    v.volume = vol << 16;
    v.volume_step = 0;
    v.volume_left = 0;
    v.volume_target = vol;
    v.serial = mixer.mix.voice_serial++;
    v.rate = r << 8;
    v.rate_step = 0;
    v.glide_left = 0;
    v.rate_target = r;
    v.step = voice_step_for(v.rate, mixer.mix.samples[slot].ratio);
    v.active = 1;
    return AudioError::none;
}

void sample_stop(int slot) {
    if (!audio_on()) return;
    const MixerLock hold;
    mixer.mix.declick_pending = 1;
    for (Voice& v : mixer.mix.voices)
        if (v.active && v.slot == slot) v.active = 0;
}

void sample_set_rate(int slot, int rate) {
    if (!audio_on()) return;
    const MixerLock hold;
    const int r = std::clamp(rate, rate_min, rate_max);
    for (Voice& v : mixer.mix.voices) {
        if (!v.active || v.slot != slot) continue;
        v.rate_step = 0;
        v.glide_left = 0;
        v.rate = r << 8;
        v.rate_target = r;
        v.step = voice_step_for(v.rate, mixer.mix.samples[slot].ratio);
    }
}

void sample_fade_volume(int slot, int volume, uint32_t ms) {
    if (!audio_on()) return;
    const MixerLock hold;
    const int32_t target = std::clamp(volume, volume_min, volume_max);
    const int32_t n = ramp_length(ms);
    for (Voice& v : mixer.mix.voices) {
        if (!v.active || v.slot != slot) continue;
        v.volume_target = target;
        if (n == 0) {
            v.volume = target << 16;
            v.volume_left = 0;
            v.volume_step = 0;
            if (target == 0) v.active = 0;
        } else {
            v.volume_step = ((target << 16) - v.volume) / n;
            v.volume_left = n;
        }
    }
}

void sample_glide_pitch(int slot, int rate, uint32_t ms) {
    if (!audio_on()) return;
    const MixerLock hold;
    const int32_t target = std::clamp(rate, rate_min, rate_max);
    const int32_t n = ramp_length(ms);
    if (n == 0) {
        sample_set_rate(slot, target);
        return;
    }
    for (Voice& v : mixer.mix.voices) {
        if (!v.active || v.slot != slot) continue;
        v.rate_step = ((target << 8) - v.rate) / n;
        v.rate_target = target;
        if (v.rate_step == 0) v.rate_step = (target << 8) > v.rate ? 1 : -1;
        v.glide_left = n;
    }
}

int mixer_busy_voices() {
    if (!audio_on()) return 0;
    const MixerLock hold;
    int busy = 0;
    for (const Voice& v : mixer.mix.voices) busy += v.active ? 1 : 0;
    return busy;
}

void mixer_release_all() {
    const MixerLock hold;
    for (Voice& v : mixer.mix.voices) v.active = 0;
    for (Sample& s : mixer.mix.samples) {
        delete[] s.data;
        s.data = nullptr;
    }
}

void mixer_render(int16_t* out, unsigned n) {
    if (n == 0) return;
    const MixerLock hold;
    std::fill(out, out + n, int16_t{0});
    for (Voice& v : mixer.mix.voices)
        if (v.active) render_voice(v, out, n);
    declick(out, n);
    mixer.mix.last_output = out[n - 1];
}

void mixer_declick_from(int value) {
    const MixerLock hold;
    mixer.mix.last_output = value;
    mixer.mix.declick_pending = 1;
}

Sample* mixer_sample(int slot) { return slot >= 0 && slot < sample_slot_count ? &mixer.mix.samples[slot] : nullptr; }
const Voice& mixer_voice(int index) { return mixer.mix.voices[std::clamp(index, 0, voice_count - 1)]; }
uint32_t mixer_voice_serial() {
    const MixerLock hold;
    return mixer.mix.voice_serial;
}
void mixer_set_fast_path(bool enabled) {
    const MixerLock hold;
    mixer.mix.fast_path = enabled;
}

int audio_on() { return mixer.audio_on.load(std::memory_order_acquire); }
void set_audio_on(int on) { mixer.audio_on.store(on, std::memory_order_release); }

MixerLock::MixerLock() : held_(true) { mixer.lock.lock(); }
MixerLock::MixerLock(TryOnly) : held_(mixer.lock.try_lock()) {}
MixerLock::~MixerLock() {
    if (held_) mixer.lock.unlock();
}
uint32_t mixer_rate() { return mixer.mix.rate; }
LoadProgressHook load_progress_hook() { return mixer.load_progress_hook; }
void set_load_progress_hook(LoadProgressHook hook) { mixer.load_progress_hook = hook; }
