// Spectra of 16-bit sounds for the picture tool: FFT, levels in dB of full scale,
// and the strongest partials of a stretch of sound.
#pragma once

#include <cstdint>
#include <vector>

// Level in dB of full scale of each bin 0 .. size/2 of a Hann-windowed frame that
// starts at `start` (samples past the end count as silence). A full-scale sine
// reads 0 dB at its bin.
std::vector<double> frame_levels_db(const std::vector<int16_t>& s, long start, int size);

struct Partial {
    double hz;
    double db;
};

// The `count` strongest spectral peaks between `low_hz` and `high_hz` of one long
// frame starting at `start_seconds`, strongest first, each refined between bins.
std::vector<Partial> strongest_partials(const std::vector<int16_t>& s, uint32_t rate, double start_seconds, int count,
                                        double low_hz, double high_hz);

// "A4 +3" style name of the equal-tempered note nearest to a frequency.
const char* note_name(double hz, char* buffer, int size);
