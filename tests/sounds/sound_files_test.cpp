// Checks of the seventeen sound files the build synthesises into audios/: their form,
// level, DC, clean edges, seamless loops, pitch, size, and that they come out the same
// on every run of the synthesiser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "sounds/sound_check.hpp"

namespace {

using namespace sound_check;

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

double rms(const std::vector<int16_t>& x, long from, long count) {
    long n = long(x.size());
    double sum = 0.0;
    for (long k = 0; k < count; ++k) {
        double v = x[size_t(((from + k) % n + n) % n)];
        sum += v * v;
    }
    return std::sqrt(sum / double(count)) + 1e-9;
}

double crossings(const std::vector<int16_t>& x, long from, long count) {
    long n = long(x.size());
    int c = 0;
    for (long k = 1; k < count; ++k) {
        int16_t a = x[size_t(((from + k - 1) % n + n) % n)], b = x[size_t(((from + k) % n + n) % n)];
        c += (a < 0) != (b < 0);
    }
    return c + 1.0;
}

class SoundFile : public ::testing::TestWithParam<SoundInfo> {
protected:
    void SetUp() override {
        file = read_sound(audios_folder(), GetParam().name);
        ASSERT_EQ(file.error, "") << GetParam().name;
    }
    WavFile file;
};

std::string sound_name(const ::testing::TestParamInfo<SoundInfo>& info) { return info.param.name; }

TEST_P(SoundFile, IsMonoPcm16At22050OfItsLength) {
    EXPECT_GE(file.seconds(), GetParam().min_seconds);
    EXPECT_LE(file.seconds(), GetParam().max_seconds);
}

TEST_P(SoundFile, PeaksBelowMinusOneDbfsWithoutDc) {
    int peak = 0;
    double sum = 0.0;
    for (int16_t v : file.samples) {
        peak = std::max(peak, std::abs(int(v)));
        sum += v;
    }
    EXPECT_LE(peak, kPeakLimit);
    EXPECT_GT(peak, kPeakLimit / 20) << "nearly silent";
    // 0.05 % of full scale: far below anything a speaker would be pushed by.
    EXPECT_LE(std::fabs(sum / double(file.samples.size())), 16.0);
}

// A one-shot starts from silence and dies away to silence, without a step at either
// edge, so starting it or letting it end never clicks; a loop is started at full
// volume too (the wind once, as a whoosh), so it begins at a quiet zero crossing.
TEST_P(SoundFile, StartsAndEndsWithoutAClick) {
    const auto& x = file.samples;
    long n = long(x.size());
    if (GetParam().loop) {
        EXPECT_LE(std::abs(int(x[0])), 400);
        return;
    }
    EXPECT_LE(std::abs(int(x[0])), 8);
    EXPECT_LE(std::abs(int(x[size_t(n - 1)])), 8);
    std::vector<double> step;
    double peak = 0.0;
    for (long i = 1; i < n; ++i) {
        step.push_back(std::fabs(double(x[size_t(i)]) - x[size_t(i - 1)]));
        peak = std::max(peak, std::fabs(double(x[size_t(i)])));
    }
    double step_limit = percentile(step, 0.999);
    const long ms = kRate / 1000;
    for (long i = 0; i < 2 * ms; ++i) {
        EXPECT_LE(step[size_t(i)], step_limit) << "step at sample " << i + 1;
        EXPECT_LE(step[size_t(n - 2 - i)], step_limit) << "step at sample " << n - 1 - i;
    }
    EXPECT_LE(rms(x, 0, ms), 0.1 * peak) << "the first millisecond is not near silence";
    EXPECT_LE(rms(x, n - ms, ms), 0.1 * peak) << "the last millisecond is not near silence";
}

// The join from the last sample back to the first must look like any other step of the
// sound: no jump in value or slope beyond what the sound does itself, and no jump in
// level or brightness between the 50 ms on either side.
TEST_P(SoundFile, LoopJoinsItsEndToItsStart) {
    if (!GetParam().loop) GTEST_SKIP() << "one-shot";
    const auto& x = file.samples;
    long n = long(x.size());
    auto at = [&](long i) { return double(x[size_t(((i % n) + n) % n)]); };
    std::vector<double> step, bend;
    for (long i = 1; i + 1 < n; ++i) {
        step.push_back(std::fabs(at(i + 1) - at(i)));
        bend.push_back(std::fabs(at(i + 1) - 2.0 * at(i) + at(i - 1)));
    }
    double step_limit = percentile(step, 0.999), bend_limit = percentile(bend, 0.999);
    EXPECT_LE(std::fabs(at(0) - at(-1)), step_limit);
    EXPECT_LE(std::fabs(at(0) - 2.0 * at(-1) + at(-2)), bend_limit);
    EXPECT_LE(std::fabs(at(1) - 2.0 * at(0) + at(-1)), bend_limit);

    const long w = kRate / 20;
    std::vector<double> level_jumps, colour_jumps;
    for (long p = w; p + w <= n; p += w) {
        level_jumps.push_back(std::fabs(20.0 * std::log10(rms(x, p - w, w) / rms(x, p, w))));
        colour_jumps.push_back(std::fabs(std::log2(crossings(x, p - w, w) / crossings(x, p, w))));
    }
    double level_seam = std::fabs(20.0 * std::log10(rms(x, -w, w) / rms(x, 0, w)));
    double colour_seam = std::fabs(std::log2(crossings(x, -w, w) / crossings(x, 0, w)));
    EXPECT_LE(level_seam, std::max(2.0, percentile(level_jumps, 0.99))) << "dB";
    EXPECT_LE(colour_seam, std::max(0.5, percentile(colour_jumps, 0.99))) << "octaves of zero-crossing rate";
}

TEST_P(SoundFile, SoundsItsPitchAtZeroSemitones) {
    double expected = GetParam().lowest_partial_hz;
    if (expected == 0.0) GTEST_SKIP() << "not tonal";
    long start = GetParam().loop ? kRate : kRate / 50;
    double hz = lowest_strong_partial_hz(file.samples, start, 30.0);
    ASSERT_GT(hz, 0.0);
    EXPECT_NEAR(1200.0 * std::log2(hz / expected), 0.0, 15.0) << hz << " Hz, cents off " << expected << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Each, SoundFile, ::testing::ValuesIn(kSounds), sound_name);

// The noise loops must not be made of a shorter stretch repeated: half a second of
// each resembles no other place of the loop. (Chance alone reaches about 0.3 for the
// fire's low roar; a repeated stretch gives nearly 1.)
TEST(SoundLoops, NoiseLoopsRepeatNothingShorterThanTheirLength) {
    for (const char* name : {"SOUFFLE", "VENT", "FEU", "MURMURE"}) {
        WavFile f = read_sound(audios_folder(), name);
        ASSERT_EQ(f.error, "") << name;
        const auto& x = f.samples;
        long n = long(x.size()), seg = kRate / 2, at = kRate;
        size_t size = 1;
        while (size < size_t(n + seg)) size <<= 1;
        std::vector<std::complex<double>> a(size, 0.0), b(size, 0.0);
        for (long i = 0; i < n + seg; ++i) a[size_t(i)] = x[size_t(i % n)];
        for (long i = 0; i < seg; ++i) b[size_t(i)] = x[size_t(at + i)];
        // Circular cross-correlation through the FFT (inverse by conjugation).
        fft(a);
        fft(b);
        for (size_t i = 0; i < size; ++i) a[i] = std::conj(std::conj(b[i]) * a[i]);
        fft(a);
        std::vector<double> energy(size_t(n + seg + 1), 0.0);
        for (long i = 0; i < n + seg; ++i)
            energy[size_t(i + 1)] = energy[size_t(i)] + double(x[size_t(i % n)]) * x[size_t(i % n)];
        double seg_energy = energy[size_t(at + seg)] - energy[size_t(at)];
        double worst = 0.0;
        long worst_lag = 0;
        for (long lag = 0; lag < n; ++lag) {
            long d = std::labs(lag - at);
            if (std::min(d, n - d) < kRate / 20) continue;  // the segment itself
            double e = energy[size_t(lag + seg)] - energy[size_t(lag)];
            double rho = std::fabs(a[size_t(lag)].real() / double(size)) / std::sqrt(e * seg_energy + 1e-9);
            if (rho > worst) {
                worst = rho;
                worst_lag = lag;
            }
        }
        EXPECT_LT(worst, 0.5) << name << " at " << double(worst_lag) / kRate << " s";
    }
}

TEST(SoundSet, AllSeventeenTogetherUnderFiveMegabytes) {
    uint64_t total = 0;
    for (const SoundInfo& s : kSounds) total += read_sound(audios_folder(), s.name).file_bytes;
    EXPECT_LT(total, 5u * 1024u * 1024u);
}

// The synthesiser uses no clock and no system randomness: a second run writes the
// same bytes as the build did.
TEST(SoundSet, SynthesiserWritesTheSameBytesEveryRun) {
    namespace fs = std::filesystem;
    fs::path folder = fs::temp_directory_path() / ("pv_sounds_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    std::string tool = std::string(PALIMOREVANS_BUILD_DIR) + "/tools/sounds/make_sounds";
    ASSERT_EQ(std::system(("'" + tool + "' '" + folder.string() + "'").c_str()), 0);
    for (const SoundInfo& s : kSounds) {
        auto bytes = [](const fs::path& p) {
            std::ifstream in(p, std::ios::binary);
            return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        };
        std::string file = std::string(s.name) + ".WAV";
        EXPECT_TRUE(bytes(folder / file) == bytes(fs::path(audios_folder()) / file)) << file;
    }
    fs::remove_all(folder);
}

}  // namespace
