// Shared pieces of the sound-set checks: the table of the seventeen files with what
// each must be, a strict reader of the one WAV form they use, an FFT, and a model of
// the mixer's voice arithmetic for mixing them as the scenes do.
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace sound_check {

struct SoundInfo {
    const char* name;
    bool loop;
    double min_seconds, max_seconds;
    double lowest_partial_hz;  // at 0 semitones: the fundamental (a bell's hum); 0 when not tonal
};

// In sound-id order.
inline constexpr SoundInfo kSounds[] = {
    {"SOUFFLE", true, 6.0, 15.0, 0.0},  {"PROJO", true, 3.0, 10.0, 0.0},    {"NAPPE1", true, 6.0, 15.0, 110.0},
    {"NAPPE2", true, 6.0, 15.0, 110.0}, {"VENT", true, 6.0, 15.0, 0.0},     {"FEU", true, 4.0, 12.0, 0.0},
    {"MURMURE", true, 6.0, 15.0, 0.0},  {"BOITE", false, 1.0, 3.5, 880.0},  {"PIANO", false, 1.5, 5.0, 440.0},
    {"VERRE", false, 1.5, 6.0, 1760.0}, {"CLOCHE", false, 3.0, 8.0, 220.0}, {"DECLIC", false, 0.05, 0.6, 0.0},
    {"FLASH", false, 0.3, 2.5, 0.0},    {"GOUTTE", false, 0.1, 0.8, 0.0},   {"BIP", false, 0.03, 0.25, 1000.0},
    {"COEUR", false, 0.4, 1.2, 0.0},    {"FRAPPE", false, 0.08, 0.5, 0.0},
};

inline constexpr int kRate = 22050;
inline constexpr int kPeakLimit = 29204;  // -1 dBFS of 32767

std::string audios_folder();

struct WavFile {
    std::string error;  // empty when the file is the exact form we write
    uint64_t file_bytes = 0;
    std::vector<int16_t> samples;
    double seconds() const { return double(samples.size()) / kRate; }
};

// Reads audios/<name>.WAV and checks every header field: RIFF size, a 16-byte "fmt "
// chunk for PCM mono 16-bit at 22,050 Hz with consistent byte rate and block align,
// then a "data" chunk that ends exactly at the end of the file.
WavFile read_sound(const std::string& folder, const char* name);

// In-place radix-2 FFT (size a power of two); conjugate before and after for the inverse.
void fft(std::vector<std::complex<double>>& a);

// Level in dB of full scale of bins 0..size/2 of a Hann-windowed frame at `start`.
std::vector<double> frame_levels_db(const std::vector<int16_t>& s, long start, int size);

// The lowest spectral peak above 40 Hz that comes within `within_db` of the strongest
// one, in a long frame at `start`, refined between bins: the fundamental of a tone.
double lowest_strong_partial_hz(const std::vector<int16_t>& s, long start, double within_db);

// Semitones to the mixer's playback rate, 256 = the file's own speed.
int rate_for_semitones(int semitones);

// One voice of the mixer's arithmetic: 16.16 position, linear interpolation with a
// 15-bit weight, volume in 256ths, saturating add into the mix.
struct MixVoice {
    const std::vector<int16_t>* data;
    bool loop;
    int volume;     // 0..256
    int rate;       // 16..2048, 256 = own speed
    long start;     // output sample at which it starts
    long fade = 0;  // when not 0: faded from its volume to silence over this many samples, then stopped
    uint32_t pos = 0, frac = 0;
    bool ended = false;
};

// Mixes the voices into `length` output samples; returns the mix, and counts the
// samples where a voice's add hit the 16-bit limits.
std::vector<int16_t> mix_voices(std::vector<MixVoice>& voices, long length, long* saturated);

}  // namespace sound_check
