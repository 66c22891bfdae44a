// Shared pieces of the sound-set checks (see sound_check.hpp).
#include "sounds/sound_check.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace sound_check {

namespace {

// Parses WAV files into samples, measures their spectrum, and mixes several of them in integer
// arithmetic. read_sound reports a failure through the error string, so callers check that before
// using the samples. The pitch search goes through lowest_strong_partial_hz to frame_levels_db to
// fft, each level returning plain values. rate_for_semitones supplies the rate that a caller puts
// in a MixVoice, and mix_voices turns it into a position step. The functions keep no state between
// calls, but mix_voices advances the voices it is given.
constexpr double kPi = 3.14159265358979323846;

// Little-endian, with no bounds check: the caller must know that i + 1 is inside the buffer.
uint32_t u16_at(const std::vector<uint8_t>& b, size_t i) { return uint32_t(b[i]) | uint32_t(b[i + 1]) << 8; }
uint32_t u32_at(const std::vector<uint8_t>& b, size_t i) { return u16_at(b, i) | u16_at(b, i + 2) << 16; }
bool tag_at(const std::vector<uint8_t>& b, size_t i, const char* tag) {
    return i + 4 <= b.size() && std::memcmp(&b[i], tag, 4) == 0;
}

}  // namespace

void fft(std::vector<std::complex<double>>& a) {
    size_t n = a.size();
    // Puts the input in bit-reversed order, j being i with its bits mirrored: for n = 8, index 1
    // swaps with 4 and 3 with 6. The i < j test keeps a pair from being swapped back.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        auto step = std::polar(1.0, -2.0 * kPi / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1.0;
            for (size_t k = 0; k < len / 2; ++k, w *= step) {
                auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

std::string audios_folder() { return std::string(PALIMOREVANS_BUILD_DIR) + "/audios"; }

WavFile read_sound(const std::string& folder, const char* name) {
    WavFile w;
    std::ifstream in(folder + "/" + name + ".WAV", std::ios::binary);
    if (!in) {
        w.error = "cannot open";
        return w;
    }
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    w.file_bytes = b.size();
    auto fail = [&](const char* why) {
        w.error = why;
        return w;
    };
    // Must come first: the fixed offsets read below all lie within these 44 bytes.
    if (b.size() < 44) return fail("shorter than a header");
    if (!tag_at(b, 0, "RIFF") || !tag_at(b, 8, "WAVE")) return fail("not RIFF/WAVE");
    if (u32_at(b, 4) != b.size() - 8) return fail("RIFF size is not the file size - 8");
    if (!tag_at(b, 12, "fmt ") || u32_at(b, 16) != 16) return fail("no 16-byte fmt chunk first");
    if (u16_at(b, 20) != 1) return fail("format tag is not PCM");
    if (u16_at(b, 22) != 1) return fail("not mono");
    if (u32_at(b, 24) != uint32_t(kRate)) return fail("rate is not 22050");
    if (u32_at(b, 28) != uint32_t(kRate * 2)) return fail("byte rate is not 44100");
    if (u16_at(b, 32) != 2) return fail("block align is not 2");
    if (u16_at(b, 34) != 16) return fail("not 16-bit");
    if (!tag_at(b, 36, "data")) return fail("no data chunk after fmt");
    uint32_t data = u32_at(b, 40);
    if (data != b.size() - 44 || data % 2 != 0 || data == 0) return fail("data size does not match the file");
    w.samples.resize(data / 2);
    // The cast restores the sign: 0xFFFF becomes -1.
    for (size_t i = 0; i < w.samples.size(); ++i) w.samples[i] = int16_t(u16_at(b, 44 + 2 * i));
    return w;
}

std::vector<double> frame_levels_db(const std::vector<int16_t>& s, long start, int size) {
    std::vector<std::complex<double>> a(size_t(size), 0.0);
    for (int i = 0; i < size; ++i) {
        long k = start + i;
        // Positions outside the sound stay zero, so a frame may overhang either end.
        if (k >= 0 && k < long(s.size()))
            a[size_t(i)] = (0.5 - 0.5 * std::cos(2.0 * kPi * i / size)) * s[size_t(k)] / 32768.0;
    }
    fft(a);
    std::vector<double> db(size_t(size / 2 + 1));
    // The Hann window halves the sum and a sine splits between two mirrored bins, so size / 4 puts
    // a full-scale sine at 0 dB. The small addend keeps silence at -240 dB instead of minus
    // infinity.
    for (size_t i = 0; i < db.size(); ++i) db[i] = 20.0 * std::log10(std::abs(a[i]) / (size / 4.0) + 1e-12);
    return db;
}

double lowest_strong_partial_hz(const std::vector<int16_t>& s, long start, double within_db) {
    const int size = 16384;
    std::vector<double> db = frame_levels_db(s, start, size);
    double bin_hz = double(kRate) / size;
    size_t first = size_t(40.0 / bin_hz);
    double loudest = *std::max_element(db.begin() + long(first), db.end());
    for (size_t i = std::max<size_t>(first, 2); i + 2 < db.size(); ++i) {
        if (db[i] < loudest - within_db) continue;
        if (!(db[i] > db[i - 1] && db[i] >= db[i + 1])) continue;
        // Fits a parabola through the three levels: -6, 0, -3 puts the peak 1/6 bin above i.
        double a = db[i - 1], b = db[i], c = db[i + 1];
        return (double(i) + 0.5 * (a - c) / (a - 2.0 * b + c)) * bin_hz;
    }
    return 0.0;
}

int rate_for_semitones(int semitones) {
    semitones = std::clamp(semitones, -48, 24);
    // Rounds to nearest: 12 semitones give 512, 19 give 767.
    int r = int(std::pow(2.0, semitones / 12.0) * 256.0 + 0.5);
    return std::clamp(r, 16, 2048);
}

std::vector<int16_t> mix_voices(std::vector<MixVoice>& voices, long length, long* saturated) {
    std::vector<int16_t> out(size_t(length), 0);
    *saturated = 0;
    for (MixVoice& v : voices) {
        const std::vector<int16_t>& d = *v.data;
        uint32_t frames = uint32_t(d.size());
        uint32_t step = uint32_t(v.rate) << 8;  // a 22,050 Hz file: ratio 1 << 16
        int32_t volume = v.volume << 16;        // 8.16, as the mixer keeps it
        // Division may leave a remainder, so the fade ends by its sample count and not by the
        // volume reaching zero.
        int32_t volume_step = v.fade > 0 ? -volume / int32_t(v.fade) : 0;
        long fade_left = v.fade;
        for (long i = std::max(0L, v.start); i < length && !v.ended; ++i) {
            if (v.pos >= frames) {
                if (!v.loop) {
                    v.ended = true;
                    break;
                }
                v.pos %= frames;
            }
            int32_t s = d[v.pos];
            if (v.frac != 0) {
                int32_t next = v.pos + 1 < frames ? d[v.pos + 1] : (v.loop ? d[0] : s);
                // The weight is cut to 15 bits so that the largest difference, 65535 * 32767,
                // still fits in 32 bits.
                s = s + (((next - s) * int32_t(v.frac >> 1)) >> 15);
            }
            if (fade_left > 0 || v.volume != 256) s = (s * (volume >> 9)) >> 15;
            int32_t sum = out[size_t(i)] + s;
            // Clamping follows each voice's add, so voice order can change a saturated result and
            // one output sample can count more than once.
            if (sum > 32767 || sum < -32768) ++*saturated;
            out[size_t(i)] = int16_t(std::clamp(sum, -32768, 32767));
            if (fade_left > 0) {
                volume += volume_step;
                if (--fade_left == 0) v.ended = true;
            }
            v.frac += step & 0xFFFF;
            // The fraction's carry moves the position: at rate 128 the step is 0x8000, so pos
            // advances every second sample.
            v.pos += (step >> 16) + (v.frac >> 16);
            v.frac &= 0xFFFF;
        }
    }
    return out;
}

}  // namespace sound_check
