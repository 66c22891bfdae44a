// Sound cues and melodies on top of the mixer. Each cue holds the mixer's lock while it looks
// at the voices and changes them, so that the device's thread, when it mixes, sees a cue
// either not yet or whole: a loop started silent is never mixed before its fade-in is set.
#include "audio/cues.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "audio/mixer.hpp"
#include "audio/wav.hpp"
#include "platform/paths.hpp"
#include "util/float_math.hpp"

namespace {

// Sound id -> file. Ids 0..6 are the background loops, 7..9 the melodic one-shots.
constexpr char sound_files[sound_count][20] = {
    "audios\\SOUFFLE.WAV", "audios\\PROJO.WAV",   "audios\\NAPPE1.WAV", "audios\\NAPPE2.WAV", "audios\\VENT.WAV",
    "audios\\FEU.WAV",     "audios\\MURMURE.WAV", "audios\\BOITE.WAV",  "audios\\PIANO.WAV",  "audios\\VERRE.WAV",
    "audios\\CLOCHE.WAV",  "audios\\DECLIC.WAV",  "audios\\FLASH.WAV",  "audios\\GOUTTE.WAV", "audios\\BIP.WAV",
    "audios\\COEUR.WAV",   "audios\\FRAPPE.WAV",
};

constexpr int unavailable = -1;  // the slot of a sound that did not load

constexpr std::array<int, sound_count> no_sound_loaded() {
    std::array<int, sound_count> slots{};
    slots.fill(unavailable);
    return slots;
}

struct CueState {
    std::array<int, sound_count> sound_slots = no_sound_loaded();
    bool loop_on[sound_count] = {};
    int semitone_rates[semitone_high - semitone_low + 1] = {};
};
CueState cues;

bool known(SoundId sound_id) { return sound_id >= 0 && sound_id < sound_count; }

constexpr SoundId typing_sound = sound_frappe;
constexpr int typing_volume = 150;
// Each tick at its own pitch: a rate of 230..289.
constexpr int typing_rate_low = 230;
constexpr uint32_t typing_rate_spread = 60;

// Scale degree within an octave -> semitones: the natural minor scale.
constexpr int minor_scale[7] = {0, 2, 3, 5, 7, 8, 10};
// Walk steps in scale degrees, drawn uniformly.
constexpr int walk_steps[12] = {-1, -1, +1, +1, -2, +2, 0, -1, +1, -3, +4, -4};

// The slot of a sound id, or -1 when the id is unknown or its sound is unavailable.
int slot_of(SoundId sound_id) {
    if (!known(sound_id)) return unavailable;
    return cues.sound_slots[sound_id] < 0 ? unavailable : cues.sound_slots[sound_id];
}

}  // namespace

void fill_semitone_rates() {
    for (int n = semitone_low; n <= semitone_high; ++n) {
        const double rate = std::trunc(math_exp2(n / 12.0) * 256.0 + 0.5);
        cues.semitone_rates[n - semitone_low] = std::clamp(static_cast<int>(rate), rate_min, rate_max);
    }
}

namespace {

// The folder of the sound files as the program names it ("audios").
std::string sound_folder() {
    const std::string first = sound_files[0];
    return first.substr(0, first.find('\\'));
}

// One line on stderr, so that a silent soundtrack is never a surprise: how many files
// failed and the folders they were looked for in. The run report itself stays as it was.
void say_sounds_missing(int missing) {
    std::string where;
    for (const std::string& root : data_search_roots()) {
        if (!where.empty()) where += " puis ";
        where += root + "/" + sound_folder();
    }
    std::fprintf(stderr, "PALIMOREVANS: %d fichier(s) son sur %d impossible(s) a charger (cherches dans %s)\n", missing,
                 sound_count, where.c_str());
}

}  // namespace

void load_sounds() {
    int missing = 0;
    for (int id = 0; id < sound_count; ++id) {
        const SampleLoad load = sample_load(sound_files[id]);
        cues.sound_slots[id] = load.error == AudioError::none ? load.slot : unavailable;
        cues.loop_on[id] = false;
        // With audio off nothing is loaded on purpose: that is not a missing file.
        if (load.error != AudioError::none && load.error != AudioError::off) ++missing;
    }
    if (missing > 0) say_sounds_missing(missing);
}

const char* sound_file_name(SoundId sound_id) { return known(sound_id) ? sound_files[sound_id] : ""; }

int semitone_rate(int semitones) {
    return cues.semitone_rates[std::clamp(semitones, semitone_low, semitone_high) - semitone_low];
}

int cue_is_priority(SoundId sound_id) {
    switch (sound_id) {
    case sound_cloche:
    case sound_declic:
    case sound_flash:
    case sound_bip:
    case sound_coeur: return 1;
    default: return 0;
    }
}

void cue_play(SoundId sound_id, int semitones, int volume) {
    const MixerLock hold;
    const int slot = slot_of(sound_id);
    if (slot < 0) return;
    if (mixer_busy_voices() >= voice_count && !cue_is_priority(sound_id)) return;
    sample_play(slot, 0, volume, semitone_rate(semitones));
}

void cue_play_always(SoundId sound_id, int semitones, int volume) {
    const MixerLock hold;
    const int slot = slot_of(sound_id);
    if (slot >= 0) sample_play(slot, 0, volume, semitone_rate(semitones));
}

void cue_play_under_8(SoundId sound_id, int semitones, int volume) {
    const MixerLock hold;
    if (mixer_busy_voices() < voice_count) cue_play(sound_id, semitones, volume);
}

void cue_play_under_7(SoundId sound_id, int semitones, int volume) {
    const MixerLock hold;
    if (mixer_busy_voices() < voice_count - 1) cue_play(sound_id, semitones, volume);
}

void cue_loop_start(SoundId sound_id, int semitones, int volume, uint32_t fade_ms) {
    const MixerLock hold;
    const int slot = slot_of(sound_id);
    if (slot < 0) return;
    if (cues.loop_on[sound_id]) {
        sample_set_rate(slot, semitone_rate(semitones));
        sample_fade_volume(slot, volume, fade_ms ? fade_ms : 1);
        return;
    }
    sample_play(slot, voice_loop | voice_no_steal, fade_ms ? 0 : volume, semitone_rate(semitones));
    if (fade_ms) sample_fade_volume(slot, volume, fade_ms);
    // Marked on even when no voice was free: later fades and the stop then find nothing.
    cues.loop_on[sound_id] = true;
}

void cue_loop_fade(SoundId sound_id, int volume, uint32_t ms) {
    const MixerLock hold;
    const int slot = slot_of(sound_id);
    if (slot < 0 || !cues.loop_on[sound_id]) return;
    sample_fade_volume(slot, volume, ms ? ms : 1);
}

void cue_loop_stop(SoundId sound_id, uint32_t fade_ms) {
    const MixerLock hold;
    const int slot = slot_of(sound_id);
    if (slot < 0 || !cues.loop_on[sound_id]) return;
    if (fade_ms == 0)
        sample_stop(slot);
    else
        sample_fade_volume(slot, 0, fade_ms);
    cues.loop_on[sound_id] = false;
}

int cue_loop_is_on(SoundId sound_id) { return known(sound_id) && cues.loop_on[sound_id] ? 1 : 0; }

int sound_slot(SoundId sound_id) { return known(sound_id) ? cues.sound_slots[sound_id] : unavailable; }

void cue_tick_on_increase(int* counter, int value) {
    if (!counter) return;
    if (value > *counter) {
        // Drawn on every increase, heard or not, so the generator's sequence does not depend
        // on how busy the mixer is.
        const uint32_t r = random_next();
        const int rate = typing_rate_low + static_cast<int>(r % typing_rate_spread);
        const int slot = slot_of(typing_sound);
        const MixerLock hold;
        if (slot >= 0 && mixer_busy_voices() < voice_count) sample_play(slot, 0, typing_volume, rate);
    }
    *counter = value;
}

int scale_degree_semitones(int degree) {
    // Below degree 0, whole octaves are added until the degree is in range (counted here
    // rather than looped, so that any int is quick).
    int64_t d = degree;
    int64_t octave = 0;
    if (d < 0) {
        const int64_t octaves_up = (-d + 6) / 7;
        d += octaves_up * 7;
        octave = -octaves_up;
    }
    return static_cast<int>((octave + d / 7) * 12 + minor_scale[d % 7]);
}

void melody_init(Melody* m, uint32_t seed, int start, int low, int high) {
    rng_seed(m->rng, seed);
    m->degree = start;
    m->low = low;
    m->high = high;
}

int melody_next(Melody* m) {
    int step = walk_steps[rng_below(m->rng, 12)];
    if (m->degree >= m->high && step > 0) step = -step;
    if (m->degree <= m->low && step < 0) step = -step;
    int degree = m->degree + step;
    if (degree > m->high) degree = m->high;
    if (degree < m->low) degree = m->low;  // an empty range keeps to its low end
    m->degree = degree;
    return scale_degree_semitones(m->degree);
}

void set_sound_slot(SoundId sound_id, int slot) {
    if (known(sound_id)) cues.sound_slots[sound_id] = slot;
}

void set_loop_flag(SoundId sound_id, int on) {
    if (known(sound_id)) cues.loop_on[sound_id] = on != 0;
}
