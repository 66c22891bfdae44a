// Sound cues: the scenes name one of the sounds by id with a pitch in semitones and a volume.
// One-shot cues give way when the mixer is busy unless they matter (priority sounds); loops
// are started once, faded, retuned and stopped by id and are never taken over. Melodies are
// seeded random walks over a natural-minor scale.
#pragma once

#include <cstdint>

#include "util/random.hpp"

// The sound ids, one per file of the "audios" folder, in file order.
enum SoundId : int {
    sound_souffle,  // SOUFFLE.WAV, a slow breath (loop)
    sound_projo,    // PROJO.WAV, a running projector (loop)
    sound_nappe1,   // NAPPE1.WAV, a warm pad (loop)
    sound_nappe2,   // NAPPE2.WAV, a darker, choir-like pad (loop)
    sound_vent,     // VENT.WAV, wind (loop, also a whoosh)
    sound_feu,      // FEU.WAV, fire (loop)
    sound_murmure,  // MURMURE.WAV, distant voices (loop)
    sound_boite,    // BOITE.WAV, a music-box tine
    sound_piano,    // PIANO.WAV, a soft piano note
    sound_verre,    // VERRE.WAV, struck glass
    sound_cloche,   // CLOCHE.WAV, a bell
    sound_declic,   // DECLIC.WAV, a shutter click
    sound_flash,    // FLASH.WAV, a flash going off
    sound_goutte,   // GOUTTE.WAV, a water drop
    sound_bip,      // BIP.WAV, the leader's beep
    sound_coeur,    // COEUR.WAV, a heartbeat
    sound_frappe,   // FRAPPE.WAV, a wooden knock, also the typing tick
    sound_count     // how many there are (17), not a sound
};
constexpr int semitone_low = -48;
constexpr int semitone_high = 24;

// The sound file of an id, a DOS path relative to the working directory ("" for an unknown id).
const char* sound_file_name(SoundId sound_id);

// Filled at the scenes' first use: the slot of each id (negative when the sound is
// unavailable; every id is unavailable until loaded), whether its loop is on, and the
// playback rate for -48..+24 semitones.
int sound_slot(SoundId sound_id);
// Replace what load_sounds decided for one id (tests that stand in their own samples).
void set_sound_slot(SoundId sound_id, int slot);
void set_loop_flag(SoundId sound_id, int on);

// trunc(2^(n/12) * 256 + 0.5) in double precision, clamped to 16..2048.
void fill_semitone_rates();
// Loads the 17 files in id order into sound_slot and turns every loop flag off. When any
// file could not be loaded (with audio on), one line on stderr says how many and where
// they were looked for.
void load_sounds();

int semitone_rate(int semitones);
int cue_is_priority(SoundId sound_id);
void cue_play(SoundId sound_id, int semitones, int volume);
void cue_play_always(SoundId sound_id, int semitones, int volume);
void cue_play_under_8(SoundId sound_id, int semitones, int volume);
void cue_play_under_7(SoundId sound_id, int semitones, int volume);
void cue_loop_start(SoundId sound_id, int semitones, int volume, uint32_t fade_ms);
void cue_loop_fade(SoundId sound_id, int volume, uint32_t ms);
void cue_loop_stop(SoundId sound_id, uint32_t fade_ms);
int cue_loop_is_on(SoundId sound_id);
// A typing tick each time the counter grows (drawn from the program-wide generator).
void cue_tick_on_increase(int* counter, int value);

struct Melody {
    Rng rng;
    int degree = 0;
    int low = 0;
    int high = 0;
};

int scale_degree_semitones(int degree);
void melody_init(Melody* m, uint32_t seed, int start, int low, int high);
int melody_next(Melody* m);
