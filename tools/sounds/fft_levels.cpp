// FFT and spectral peaks for the picture tool (see fft_levels.hpp).
#include "fft_levels.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

namespace {

// Turns stretches of 16-bit sound into decibel spectra and finds the tones in them.
// strongest_partials takes one frame from frame_levels_db, which windows the samples, runs fft in
// place and scales the magnitudes, then refines the local maxima and sorts them. note_name
// separately turns a frequency into a label. Nothing is kept between calls.
constexpr double kPi = 3.14159265358979323846;

// Iterative radix-2 transform; the length must be a power of two. The first loop puts entries in
// bit-reversed order, with j counting in reversed bits: for n = 8, entry 1 swaps with 4. Testing i
// < j swaps each pair once.
void fft(std::vector<std::complex<double>>& a) {
    size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        std::complex<double> w_len = std::polar(1.0, -2.0 * kPi / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1.0;
            for (size_t k = 0; k < len / 2; ++k) {
                std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= w_len;
            }
        }
    }
}

}  // namespace

std::vector<double> frame_levels_db(const std::vector<int16_t>& s, long start, int size) {
    std::vector<std::complex<double>> a(size_t(size), 0.0);
    for (int i = 0; i < size; ++i) {
        long k = start + i;
        if (k < 0 || k >= long(s.size())) continue;
        double w = 0.5 - 0.5 * std::cos(2.0 * kPi * i / size);
        a[size_t(i)] = w * s[size_t(k)] / 32768.0;
    }
    fft(a);
    std::vector<double> db(size_t(size / 2 + 1));
    // A full-scale sine peaks at size / 4: half its energy split goes to the mirrored bin and the
    // Hann window averages one half. The 1e-12 keeps silence at -240 dB instead of minus infinity.
    for (size_t i = 0; i < db.size(); ++i) db[i] = 20.0 * std::log10(std::abs(a[i]) / (size / 4.0) + 1e-12);
    return db;
}

std::vector<Partial> strongest_partials(const std::vector<int16_t>& s, uint32_t rate, double start_seconds, int count,
                                        double low_hz, double high_hz) {
    const int size = 16384;
    std::vector<double> db = frame_levels_db(s, long(start_seconds * rate), size);
    double bin_hz = double(rate) / size;
    std::vector<Partial> peaks;
    for (size_t i = 2; i + 2 < db.size(); ++i) {
        double hz = i * bin_hz;
        if (hz < low_hz || hz > high_hz) continue;
        // Strict on the left and loose on the right, so two equal neighbouring bins yield one
        // peak.
        if (!(db[i] > db[i - 1] && db[i] >= db[i + 1] && db[i] > db[i - 2] && db[i] >= db[i + 2])) continue;
        // Parabola through the three bins around the peak.
        double a = db[i - 1], b = db[i], c = db[i + 1];
        // With a = -6, b = 0 and c = -12, d is -0.167 bins and the refined level 0.25 dB. The peak
        // test makes b greater than a and at least c, so the divisor is never 0.
        double d = 0.5 * (a - c) / (a - 2.0 * b + c);
        peaks.push_back({(double(i) + d) * bin_hz, b - 0.25 * (a - c) * d});
    }
    std::sort(peaks.begin(), peaks.end(), [](const Partial& x, const Partial& y) { return x.db > y.db; });
    if (int(peaks.size()) > count) peaks.resize(size_t(count));
    return peaks;
}

// hz must be positive. For 442 Hz, midi is 69.08, so the nearest note is 69 and the text is "A4
// +8", the offset being in cents. The result points into the caller's buffer.
const char* note_name(double hz, char* buffer, int size) {
    static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    double midi = 69.0 + 12.0 * std::log2(hz / 440.0);
    int nearest = int(std::lround(midi));
    int cents = int(std::lround((midi - nearest) * 100.0));
    std::snprintf(buffer, size_t(size), "%s%d %+d", names[((nearest % 12) + 12) % 12], nearest / 12 - 1, cents);
    return buffer;
}
