// sound_pictures: draws sounds so that they can be looked at. Each picture has the
// waveform on top (min/max per column, red lines at -1 dBFS), then two spectrograms
// (-110 dB black up to 0 dB white): linear from 0 Hz to half the rate with a tick
// every kHz, and logarithmic from 40 Hz with ticks at 1..9 of each decade (long at
// 100 Hz, 1 kHz, 10 kHz); ticks every second (or ten) along the bottom. A loop is drawn
// with its first second again after its end, past a dotted line, so the seam shows.
// For each sound it also prints its strongest partials with their note names.
//
//   sound_pictures <audios folder> <picture folder>   every *.WAV there
//   sound_pictures --wav <file.wav> <picture folder> [seconds]  one file, or its start
//   sound_pictures --avi <file.avi> <picture folder>  a recording's audio track
// Pictures are written as PNG.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fft_levels.hpp"
#include "png_file.hpp"
#include "wav_file.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kLoopNames[] = {"SOUFFLE", "PROJO", "NAPPE1", "NAPPE2", "VENT", "FEU", "MURMURE"};

struct Image {
    int width, height;
    std::vector<uint8_t> rgb;
    Image(int w, int h) : width(w), height(h), rgb(size_t(w) * size_t(h) * 3, 0) {}
    void put(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
};

// -110 dB .. 0 dB through black, blue, purple, red, orange, yellow, white.
void heat(double db, uint8_t& r, uint8_t& g, uint8_t& b) {
    constexpr double stops[][3] = {{0, 0, 0},      {20, 20, 110},  {110, 20, 140}, {200, 30, 60},
                                   {245, 120, 20}, {250, 220, 60}, {255, 255, 255}};
    double u = std::clamp((db + 110.0) / 110.0, 0.0, 1.0) * 6.0;
    int k = std::min(int(u), 5);
    double f = u - k;
    r = uint8_t(stops[k][0] + f * (stops[k + 1][0] - stops[k][0]));
    g = uint8_t(stops[k][1] + f * (stops[k + 1][1] - stops[k][1]));
    b = uint8_t(stops[k][2] + f * (stops[k + 1][2] - stops[k][2]));
}

bool write_png(const Image& image, const fs::path& png) {
    return ::write_png(png.string(), image.width, image.height, image.rgb);
}

constexpr double kLogLowHz = 40.0;

// One spectrogram panel of `rows` rows from row `top`; each column averages the power
// of the frames that fall in it.
void spectrogram(Image& image, const std::vector<int16_t>& s, double per_column, int top, int rows, int fft_size,
                 double nyquist_hz, bool log_axis) {
    const double nyquist_bin = fft_size / 2;
    for (int x = 0; x < image.width; ++x) {
        long a = long(x * per_column), b = long((x + 1) * per_column);
        int frames = std::max(1, int((b - a) / 512));
        std::vector<double> power(size_t(fft_size / 2 + 1), 0.0);
        for (int k = 0; k < frames; ++k) {
            long centre = a + long((k + 0.5) * double(b - a) / frames);
            std::vector<double> db = frame_levels_db(s, centre - fft_size / 2, fft_size);
            for (size_t i = 0; i < power.size(); ++i) power[i] += std::pow(10.0, db[i] / 10.0) / frames;
        }
        for (int y = 0; y < rows; ++y) {
            double u = double(rows - 1 - y) / (rows - 1);  // 0 at the bottom
            double bin =
                log_axis ? kLogLowHz / nyquist_hz * nyquist_bin * std::pow(nyquist_hz / kLogLowHz, u) : u * nyquist_bin;
            size_t i = std::min(size_t(bin + 0.5), power.size() - 1);
            uint8_t r, g, bl;
            heat(10.0 * std::log10(power[i] + 1e-14), r, g, bl);
            image.put(x, top + y, r, g, bl);
        }
    }
}

// Draws `s`; `seam` is the sample index of a loop's end (0 for none).
Image draw(const std::vector<int16_t>& s, uint32_t rate, long seam) {
    const int wave_h = 160, spec_h = 300, log_h = 300, axis_h = 14;
    double seconds = double(s.size()) / rate;
    int width = int(std::clamp(seconds * 400.0, 640.0, 1600.0));
    double per_column = double(s.size()) / width;
    Image image(width, wave_h + spec_h + log_h + axis_h);

    // Waveform.
    const double ceiling = std::pow(10.0, -1.0 / 20.0);
    for (int x = 0; x < width; ++x) {
        long a = long(x * per_column), b = std::max(a + 1, long((x + 1) * per_column));
        int lo = 0, hi = 0;
        for (long i = a; i < b && i < long(s.size()); ++i) {
            lo = std::min<int>(lo, s[size_t(i)]);
            hi = std::max<int>(hi, s[size_t(i)]);
        }
        int mid = wave_h / 2;
        int y0 = mid - int(hi / 32768.0 * (mid - 2)), y1 = mid - int(lo / 32768.0 * (mid - 2));
        for (int y = 0; y < wave_h; ++y) image.put(x, y, 18, 18, 24);
        for (int y = y0; y <= y1; ++y) image.put(x, y, 120, 200, 255);
        image.put(x, mid, 90, 90, 90);
        image.put(x, mid - int(ceiling * (mid - 2)), 200, 40, 40);
        image.put(x, mid + int(ceiling * (mid - 2)), 200, 40, 40);
    }

    // Two spectrograms: linear 0 .. 11,025 Hz with short frames (clicks, noise, time
    // detail), then logarithmic 40 .. 11,025 Hz with long frames (partials, pitch).
    spectrogram(image, s, per_column, wave_h, spec_h, 1024, rate / 2.0, false);
    spectrogram(image, s, per_column, wave_h + spec_h, log_h, 4096, rate / 2.0, true);
    for (int khz = 1; khz <= 11; ++khz) {  // linear panel: a tick every kHz, longer every 5
        int y = wave_h + spec_h - 1 - int(khz * 1000.0 / (rate / 2.0) * (spec_h - 1));
        for (int x = 0; x < (khz % 5 == 0 ? 14 : 6); ++x) image.put(x, y, 255, 255, 255);
    }
    for (double decade = 10.0; decade <= 10000.0; decade *= 10.0) {  // log panel: 1..9 per decade
        for (int k = 1; k <= 9; ++k) {
            double hz = decade * k;
            if (hz < kLogLowHz || hz > rate / 2.0) continue;
            int y = wave_h + spec_h + log_h - 1 -
                    int(std::log(hz / kLogLowHz) / std::log(rate / 2.0 / kLogLowHz) * (log_h - 1));
            for (int x = 0; x < (k == 1 ? 14 : 6); ++x) image.put(x, y, 255, 255, 255);
        }
    }

    // Time axis and the seam.
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < axis_h; ++y) image.put(x, wave_h + spec_h + log_h + y, 30, 30, 30);
    int step = seconds > 60.0 ? 10 : 1;
    for (int sec = 0; sec <= int(seconds); sec += step) {
        int x = int(sec * double(rate) / per_column);
        int h = (sec % (step * 10) == 0) ? axis_h : axis_h / 2;
        for (int y = 0; y < h; ++y) image.put(x, wave_h + spec_h + log_h + y, 230, 230, 230);
    }
    if (seam > 0) {
        int x = int(seam / per_column);
        for (int y = 0; y < image.height; y += 4) image.put(x, y, 255, 255, 255);
    }
    return image;
}

bool is_loop(const std::string& stem) {
    for (const char* name : kLoopNames)
        if (stem == name) return true;
    return false;
}

void report_partials(const std::string& name, const std::vector<int16_t>& s, uint32_t rate, bool loop) {
    double start = loop ? 1.0 : 0.02;
    auto peaks = strongest_partials(s, rate, start, 6, 30.0, 10000.0);
    std::printf("%-10s %6.2f s ", name.c_str(), double(s.size()) / rate);
    for (const Partial& p : peaks) {
        char note[32];
        std::printf(" %7.1f Hz (%s, %5.1f dB)", p.hz, note_name(p.hz, note, sizeof note), p.db);
    }
    std::printf("\n");
}

bool picture_of_wav(const fs::path& wav, const fs::path& out_folder, double seconds = 0.0) {
    std::vector<int16_t> s;
    uint32_t rate = 0;
    if (!read_wav_mono16(wav.string(), s, rate) || s.empty()) {
        std::fprintf(stderr, "sound_pictures: cannot read %s\n", wav.c_str());
        return false;
    }
    std::string stem = wav.stem().string();
    bool loop = is_loop(stem);
    report_partials(stem, s, rate, loop);
    long seam = 0;
    if (seconds > 0.0) {
        s.resize(std::min(s.size(), size_t(seconds * rate)));
        stem += "_start";
    } else if (loop) {
        seam = long(s.size());
        std::vector<int16_t> again(s.begin(), s.begin() + std::min<long>(long(s.size()), long(rate)));
        s.insert(s.end(), again.begin(), again.end());
    }
    return write_png(draw(s, rate, seam), out_folder / (stem + ".png"));
}

uint32_t get_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Collects the "01wb" chunks of an AVI in file order, descending into RIFF and LIST.
struct AviAudio {
    std::FILE* f = nullptr;
    std::vector<int16_t> samples;
    uint32_t rate = 22050, channels = 1, bits = 16;
    bool audio_stream = false;

    void walk(long end) {
        uint8_t header[12];
        while (std::ftell(f) + 8 <= end && std::fread(header, 1, 8, f) == 8) {
            uint32_t size = get_u32(header + 4);
            long body = std::ftell(f);
            long next = body + long(size) + long(size & 1);
            if (std::memcmp(header, "RIFF", 4) == 0 || std::memcmp(header, "LIST", 4) == 0) {
                if (std::fread(header + 8, 1, 4, f) != 4) return;
                walk(std::min(next, end));
            } else if (std::memcmp(header, "strh", 4) == 0 && size >= 4) {
                uint8_t type[4];
                if (std::fread(type, 1, 4, f) == 4) audio_stream = std::memcmp(type, "auds", 4) == 0;
            } else if (std::memcmp(header, "strf", 4) == 0 && audio_stream && size >= 16) {
                uint8_t fmt[16];
                if (std::fread(fmt, 1, 16, f) == 16) {
                    channels = uint32_t(fmt[2] | fmt[3] << 8);
                    rate = get_u32(fmt + 4);
                    bits = uint32_t(fmt[14] | fmt[15] << 8);
                }
            } else if (std::memcmp(header, "01wb", 4) == 0) {
                std::vector<uint8_t> data(size);
                if (std::fread(data.data(), 1, size, f) != size) return;
                add(data);
            }
            std::fseek(f, next, SEEK_SET);
        }
    }

    void add(const std::vector<uint8_t>& data) {
        size_t frame = std::max<size_t>(1, channels * bits / 8);
        for (size_t i = 0; i + frame <= data.size(); i += frame) {
            int sum = 0;
            for (uint32_t c = 0; c < channels; ++c) {
                const uint8_t* p = &data[i + c * bits / 8];
                sum += bits == 16 ? int(int16_t(p[0] | p[1] << 8)) : (int(p[0]) - 128) * 256;
            }
            samples.push_back(int16_t(sum / int(channels)));
        }
    }
};

bool picture_of_avi(const fs::path& avi, const fs::path& out_folder) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(avi.c_str(), "rb"), std::fclose);
    if (!f) {
        std::fprintf(stderr, "sound_pictures: cannot open %s\n", avi.c_str());
        return false;
    }
    std::fseek(f.get(), 0, SEEK_END);
    long end = std::ftell(f.get());
    std::fseek(f.get(), 0, SEEK_SET);
    AviAudio audio;
    audio.f = f.get();
    audio.walk(end);
    if (audio.samples.empty()) {
        std::fprintf(stderr, "sound_pictures: no audio chunks in %s\n", avi.c_str());
        return false;
    }
    long saturated = 0;
    for (int16_t v : audio.samples) saturated += (v == 32767 || v == -32768);
    std::printf("%s: %.2f s of audio at %u Hz, %ld saturated samples\n", avi.filename().c_str(),
                double(audio.samples.size()) / audio.rate, audio.rate, saturated);
    return write_png(draw(audio.samples, audio.rate, 0), out_folder / (avi.stem().string() + "_audio.png"));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--avi") == 0) {
        fs::create_directories(argv[3]);
        return picture_of_avi(argv[2], argv[3]) ? 0 : 1;
    }
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--wav") == 0) {
        fs::create_directories(argv[3]);
        return picture_of_wav(argv[2], argv[3], argc == 5 ? std::atof(argv[4]) : 0.0) ? 0 : 1;
    }
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: sound_pictures <audios folder> <picture folder>\n"
                     "       sound_pictures --wav <file.wav> <picture folder> [seconds]\n"
                     "       sound_pictures --avi <file.avi> <picture folder>\n");
        return 2;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(argv[1]))
        if (entry.path().extension() == ".WAV" || entry.path().extension() == ".wav") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    fs::create_directories(argv[2]);
    bool ok = !files.empty();
    for (const auto& file : files) ok = picture_of_wav(file, argv[2]) && ok;
    return ok ? 0 : 1;
}
