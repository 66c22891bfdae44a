// WAV reading and writing for the sound tools (see wav_file.hpp).
#include "wav_file.hpp"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Builds and parses RIFF/WAVE files through in-memory byte buffers. Writing assembles the header
// and samples with the little-endian put helpers, then sends the buffer to disk in one call.
// Reading loads the whole file, then walks its chunks until it meets the sample data, which is
// decoded using the format found on the way.
struct FileCloser {
    // unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
    // fclose.
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

void put_u16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    put_u16(out, v & 0xFFFF);
    put_u16(out, v >> 16);
}

void put_tag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// Low byte first: 0x44 0xAC gives 0xAC44, or 44100. The caller must ensure that both bytes exist.
uint32_t get_u16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t get_u32(const uint8_t* p) { return get_u16(p) | get_u16(p + 2) << 16; }

}  // namespace

bool write_wav_mono16(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate) {
    uint32_t data_bytes = uint32_t(samples.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + data_bytes);
    put_tag(out, "RIFF");
    // Counts what follows this field: 4 bytes for WAVE, 24 for the fmt chunk, 8 for the data
    // header, then the samples.
    put_u32(out, 36 + data_bytes);
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put_u32(out, 16);
    put_u16(out, 1);  // PCM
    put_u16(out, 1);  // mono
    put_u32(out, rate);
    put_u32(out, rate * 2);  // bytes per second
    put_u16(out, 2);         // bytes per frame
    put_u16(out, 16);
    put_tag(out, "data");
    put_u32(out, data_bytes);
    for (int16_t s : samples) put_u16(out, uint16_t(s));

    File f(std::fopen(path.c_str(), "wb"));
    if (!f) return false;
    if (std::fwrite(out.data(), 1, out.size(), f.get()) != out.size()) return false;
    // Flushing here lets a late write error reach the caller, since FileCloser drops the result of
    // fclose.
    return std::fflush(f.get()) == 0;
}

bool read_wav_mono16(const std::string& path, std::vector<int16_t>& samples, uint32_t& rate) {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) return false;
    std::vector<uint8_t> bytes;
    uint8_t block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, f.get())) > 0) bytes.insert(bytes.end(), block, block + got);
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;

    uint32_t channels = 0, bits = 0, format = 0;
    bool have_fmt = false;
    size_t pos = 12;
    // Continues only while a full 8-byte chunk header remains.
    while (pos + 8 <= bytes.size()) {
        const uint8_t* chunk = bytes.data() + pos;
        uint32_t size = get_u32(chunk + 4);
        size_t body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && body + 16 <= bytes.size()) {
            format = get_u16(bytes.data() + body);
            channels = get_u16(bytes.data() + body + 2);
            rate = get_u32(bytes.data() + body + 4);
            bits = get_u16(bytes.data() + body + 14);
            have_fmt = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_fmt || format != 1 || (bits != 8 && bits != 16) || channels < 1 || channels > 2) return false;
            size_t available = bytes.size() - body;
            size_t frame = channels * bits / 8;
            // A declared size beyond the end of the file is cut to the bytes present, and a
            // partial last frame is dropped.
            size_t frames = (size < available ? size : available) / frame;
            samples.resize(frames);
            for (size_t i = 0; i < frames; ++i) {
                int sum = 0;
                for (uint32_t c = 0; c < channels; ++c) {
                    const uint8_t* p = bytes.data() + body + i * frame + c * (bits / 8);
                    // 8-bit samples are unsigned around 128, so 0 becomes -32768 and 255 becomes
                    // 32512.
                    sum += bits == 16 ? int(int16_t(get_u16(p))) : (int(p[0]) - 128) * 256;
                }
                samples[i] = int16_t(sum / int(channels));
            }
            return true;
        }
        // Chunks are padded to even length: a 5-byte body advances pos by 14, header included.
        pos = body + size + (size & 1);
    }
    return false;
}
