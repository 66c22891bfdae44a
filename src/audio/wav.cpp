// The WAV loader. A damaged or hostile file is everyday input: every read is checked, a
// short read yields zeros (or the end of the chunk walk), no seek leaves the file's bounds
// unnoticed, and the only allocation is the converted sound, bounded by the file's size.
#include "audio/wav.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "audio/mixer.hpp"
#include "platform/paths.hpp"

namespace {

constexpr uint32_t block_bytes = 512;
constexpr uint32_t block_frames = 128;  // 512 bytes of 2-channel 16-bit frames
constexpr uint32_t fmt_fields_bytes = 16;

struct WavSound {
    int16_t* data = nullptr;
    uint32_t frames = 0;
    uint32_t rate = 0;
    uint32_t bits = 0;
};

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Both readers give 0 when the file ends before the value does.
uint32_t read_u32(std::FILE* f) {
    uint8_t b[4];
    return std::fread(b, 1, 4, f) == 4 ? le32(b) : 0;
}

bool read_tag(std::FILE* f, char tag[4]) { return std::fread(tag, 1, 4, f) == 4; }

// Seeks forward from `from` by `by` bytes; false when the stream refuses, which for the chunk
// walk means the same as reaching the end of the file.
bool seek_to(std::FILE* f, long from, uint64_t by) {
    const uint64_t target = static_cast<uint64_t>(from) + by;
    if (target > static_cast<uint64_t>(INT64_MAX)) return false;
    return std::fseek(f, static_cast<long>(target), SEEK_SET) == 0;
}

struct Format {
    uint32_t tag = 0;
    uint32_t channels = 1;
    uint32_t rate = 0;
    uint32_t bits = 8;
};

// The fields of a "fmt " chunk; a field that lies beyond the chunk's size, or beyond the end
// of the file, reads as 0.
void read_fmt_fields(std::FILE* f, uint32_t size, Format& fmt) {
    uint8_t b[fmt_fields_bytes] = {};
    const size_t want = std::min<uint32_t>(size, fmt_fields_bytes);
    const size_t got = std::fread(b, 1, want, f);
    auto u16_at = [&](size_t off) -> uint32_t { return off + 2 <= got ? le16(b + off) : 0; };
    auto u32_at = [&](size_t off) -> uint32_t { return off + 4 <= got ? le32(b + off) : 0; };
    fmt.tag = u16_at(0);
    fmt.channels = u16_at(2);
    fmt.rate = u32_at(4);
    fmt.bits = u16_at(14);
}

int16_t convert_sample(const uint8_t* p, uint32_t bits) {
    if (bits == 8) return static_cast<int16_t>((static_cast<int32_t>(p[0]) - 128) * 256);
    return static_cast<int16_t>(le16(p));
}

// Bytes of data a sound may use: what it claims, but no more than the file holds plus a
// bounded silent tail.
uint32_t usable_data_bytes(std::FILE* f, long data_start, uint32_t claimed) {
    if (std::fseek(f, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(f);
    if (end < 0) return 0;
    const int64_t present = std::max<int64_t>(0, static_cast<int64_t>(end) - data_start);
    const int64_t allowed = present + std::max<int64_t>(present, wav_silent_tail_allowance);
    return static_cast<uint32_t>(std::min<int64_t>(claimed, allowed));
}

void convert_data(std::FILE* f, const Format& fmt, int16_t* out, uint32_t frames) {
    const uint32_t frame_bytes = fmt.channels * fmt.bits / 8;
    const uint32_t sample_bytes = fmt.bits / 8;
    uint8_t block[block_bytes];
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t n = std::min(block_frames, frames - done);
        if (std::fread(block, 1, n * frame_bytes, f) < n * frame_bytes) {
            // A file cut short: the sound keeps its length, the missing end is silence.
            std::fill(out + done, out + frames, int16_t{0});
            return;
        }
        for (uint32_t k = 0; k < n; ++k) {
            const uint8_t* p = block + k * frame_bytes;
            int32_t s = convert_sample(p, fmt.bits);
            if (fmt.channels == 2) s = (s + convert_sample(p + sample_bytes, fmt.bits)) / 2;
            out[done + k] = static_cast<int16_t>(s);
        }
        done += n;
        if (const LoadProgressHook hook = load_progress_hook()) hook();
    }
}

// Reads a whole file into `sound`. Nothing is kept on failure.
AudioError read_wav(std::FILE* f, WavSound& sound) {
    char tag[4];
    if (!read_tag(f, tag) || std::memcmp(tag, "RIFF", 4) != 0) return AudioError::unusable_file;
    uint8_t size_field[4];
    if (std::fread(size_field, 1, 4, f) != 4) return AudioError::unusable_file;
    if (!read_tag(f, tag) || std::memcmp(tag, "WAVE", 4) != 0) return AudioError::unusable_file;

    Format fmt;
    fmt.rate = mixer_rate();
    bool fmt_seen = false;
    bool data_seen = false;
    uint32_t data_size = 0;
    long data_start = 0;
    while (read_tag(f, tag)) {
        const uint32_t size = read_u32(f);
        const uint64_t padded = static_cast<uint64_t>(size) + (size & 1);
        if (std::memcmp(tag, "fmt ", 4) == 0) {
            const long fields = std::ftell(f);
            if (fields < 0) break;
            read_fmt_fields(f, size, fmt);
            fmt_seen = true;
            if (!seek_to(f, fields, padded)) break;
        } else if (std::memcmp(tag, "data", 4) == 0) {
            data_start = std::ftell(f);
            data_size = size;
            data_seen = data_start >= 0;
            break;
        } else {
            const long here = std::ftell(f);
            if (here < 0 || !seek_to(f, here, padded)) break;
        }
    }
    if (!fmt_seen || !data_seen || fmt.tag != 1 || (fmt.bits != 8 && fmt.bits != 16) ||
        (fmt.channels != 1 && fmt.channels != 2))
        return AudioError::unusable_file;
    if (fmt.rate == 0) fmt.rate = mixer_rate();

    const uint32_t frame_bytes = fmt.channels * fmt.bits / 8;
    const uint32_t frames = usable_data_bytes(f, data_start, data_size) / frame_bytes;
    if (frames == 0) return AudioError::unusable_file;
    int16_t* data = new (std::nothrow) int16_t[frames];
    if (!data) return AudioError::no_memory;
    if (std::fseek(f, data_start, SEEK_SET) != 0)
        std::fill(data, data + frames, int16_t{0});
    else
        convert_data(f, fmt, data, frames);
    sound.data = data;
    sound.frames = frames;
    sound.rate = fmt.rate;
    sound.bits = fmt.bits;
    return AudioError::none;
}

int free_slot() {
    for (int slot = 0; slot < sample_slot_count; ++slot)
        if (!mixer_sample(slot)->data) return slot;
    return -1;
}

// The slot is filled only once the file was read in full (and closed, for sample_load), and
// under the mixer's lock, so that a block mixed on the device's thread meets it whole.
SampleLoad fill_slot(int slot, const WavSound& sound) {
    const MixerLock hold;
    const uint32_t out_rate = mixer_rate();
    Sample& s = *mixer_sample(slot);
    s.data = sound.data;
    s.frames = sound.frames;
    s.source_rate = sound.rate;
    s.source_bits = sound.bits;
    s.ratio = ((sound.rate / out_rate) << 16) + (((sound.rate % out_rate) << 16) / out_rate);
    if (s.ratio == 0) s.ratio = 1;
    return SampleLoad{.slot = slot};
}

SampleLoad failure(AudioError error) { return SampleLoad{.error = error}; }

}  // namespace

SampleLoad sample_load(const char* path) {
    if (!audio_on()) return failure(AudioError::off);
    const int slot = free_slot();
    if (slot < 0) return failure(AudioError::no_free_slot);
    const std::string real_path = find_data_file(path);
    // A FIFO or a device in place of a sound file is a missing file, not a hang.
    std::FILE* f = open_regular_file(real_path.c_str(), "rb");
    if (!f) return failure(AudioError::cannot_open);
    WavSound sound;
    const AudioError error = read_wav(f, sound);
    std::fclose(f);
    if (error != AudioError::none) return failure(error);
    return fill_slot(slot, sound);
}

SampleLoad sample_load_stream(std::FILE* file) {
    if (!audio_on()) return failure(AudioError::off);
    const int slot = free_slot();
    if (slot < 0) return failure(AudioError::no_free_slot);
    if (!file) return failure(AudioError::cannot_open);
    WavSound sound;
    const AudioError error = read_wav(file, sound);
    if (error != AudioError::none) return failure(error);
    return fill_slot(slot, sound);
}
