// Recorder speed: ZMBV key and delta frames of a film-grained 320x200 picture in both forms
// (32-bit pixels and 8-bit palette), zlib level 1 on the same bytes for comparison, the
// header patch made every two seconds of film, and the real-time factor of a whole
// /REC /FAST run in each form, and without the encoder (the floor the rest sets).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "driver/entry.hpp"
#include "platform/device.hpp"
#include "platform/display.hpp"
#include "record/avi.hpp"
#include "record/format.hpp"
#include "record/frame_queue.hpp"
#include "record/recording.hpp"
#include "record/zmbv.hpp"
#include "record/zmbv_palette.hpp"
#include "scenes/scene_table.hpp"

namespace {

// A sink that only counts: the encoder's cost without the disk's.
size_t count_write(void*, const void*, size_t n) { return n; }
bool count_seek(void*, uint32_t) { return true; }
bool count_flush(void*) { return true; }
void count_close(void*) {}

ByteSink counting_sink() {
    ByteSink s;
    s.write = count_write;
    s.seek = count_seek;
    s.flush = count_flush;
    s.close = count_close;
    return s;
}

// An encoder's bytes go into the AVI writer, here the counting sink, as in a recording.
void emit_into_avi(DeflateEncoder& e) {
    e.emit = [](void*, const uint8_t* data, size_t n) { avi_write_bytes(data, n); };
}

// An old print: a soft diagonal gradient over the photograph ramp with a few levels of
// grain on every pixel, through a warm grey palette.
std::vector<uint8_t> grained_frame(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> frame(screen_bytes);
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            const int base = (x + y) * 100 / (screen_width + screen_height) + 10;
            const int grain = static_cast<int>(rng() % 7) - 3;
            frame[static_cast<size_t>(y * screen_width + x)] = static_cast<uint8_t>(base + grain);
        }
    return frame;
}

Palette grey_palette() {
    Palette p{};
    for (int i = 0; i < 256; ++i) {
        const int level = i < 128 ? i / 2 : 63;
        p[static_cast<size_t>(i * 3)] = static_cast<uint8_t>(level);
        p[static_cast<size_t>(i * 3 + 1)] = static_cast<uint8_t>(level * 15 / 16);
        p[static_cast<size_t>(i * 3 + 2)] = static_cast<uint8_t>(level * 13 / 16);
    }
    return p;
}

// An encoder writing into the counting sink, with its two images set for one kind of
// frame. The encoder alone, without the chunk framing and index of a recording.
struct EncoderSetup {
    ZmbvEncoder encoder;
    EncoderSetup(uint32_t current_seed, uint32_t previous_seed) {
        avi_begin(counting_sink());
        zmbv_allocate(encoder);
        emit_into_avi(encoder.deflate);
        const Palette palette = grey_palette();
        palette_to_bgr0(encoder, grained_frame(previous_seed).data(), palette.data(), 256);
        std::swap(encoder.current_image, encoder.previous_image);
        palette_to_bgr0(encoder, grained_frame(current_seed).data(), palette.data(), 256);
    }
    ~EncoderSetup() {
        zmbv_release(encoder);
        avi_release();
    }
};

void encode(benchmark::State& state, FrameKind kind, uint32_t current_seed, uint32_t previous_seed) {
    EncoderSetup setup(current_seed, previous_seed);
    uint64_t out = 0;
    for (auto _ : state) {
        const uint32_t before = avi_position();
        zmbv_encode_frame(setup.encoder, kind);
        out += avi_position() - before;  // modulo 2^32, as the position wraps in a long run
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * rec_image_bytes);
    state.counters["out_bytes"] = static_cast<double>(out) / static_cast<double>(state.iterations());
}

void BM_ZmbvKeyFrame(benchmark::State& state) { encode(state, FrameKind::key, 1, 1); }
void BM_ZmbvDeltaFrameAllChanged(benchmark::State& state) { encode(state, FrameKind::delta, 1, 2); }
void BM_ZmbvDeltaFrameUnchanged(benchmark::State& state) { encode(state, FrameKind::delta, 1, 1); }

// As the recording encodes: from both pictures' indices and colours, no 32-bit image made
// whole for a delta frame.
void encode_indexed(benchmark::State& state, FrameKind kind, uint32_t current_seed, uint32_t previous_seed) {
    EncoderSetup setup(current_seed, previous_seed);
    const std::vector<uint8_t> current = grained_frame(current_seed);
    const std::vector<uint8_t> previous = grained_frame(previous_seed);
    uint32_t colours[zmbv_colour_count];
    zmbv_colour_table(grey_palette().data(), 256, colours);
    uint64_t out = 0;
    for (auto _ : state) {
        const uint32_t before = avi_position();
        zmbv_encode_indexed(setup.encoder, kind, current.data(), colours, previous.data(), colours);
        out += avi_position() - before;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * rec_image_bytes);
    state.counters["out_bytes"] = static_cast<double>(out) / static_cast<double>(state.iterations());
}

void BM_ZmbvIndexedKeyFrame(benchmark::State& state) { encode_indexed(state, FrameKind::key, 1, 1); }
void BM_ZmbvIndexedDeltaFrameAllChanged(benchmark::State& state) { encode_indexed(state, FrameKind::delta, 1, 2); }
void BM_ZmbvIndexedDeltaFrameUnchanged(benchmark::State& state) { encode_indexed(state, FrameKind::delta, 1, 1); }

// A pass that presented nothing: the last image again, known without comparing it.
void BM_ZmbvRepeatedFrame(benchmark::State& state) {
    EncoderSetup setup(1, 1);
    for (auto _ : state) zmbv_encode_repeat(setup.encoder, FrameKind::delta);
}

// The palette form on the same pictures: a quarter of the bytes to compare and compress.
void encode_palette(benchmark::State& state, FrameKind kind, uint32_t current_seed, uint32_t previous_seed) {
    avi_begin(counting_sink());
    const std::vector<uint8_t> current = grained_frame(current_seed);
    const std::vector<uint8_t> previous = grained_frame(previous_seed);
    uint8_t colours[zmbv_palette_bytes];
    zmbv_output_palette(grey_palette().data(), 256, colours);
    DeflateEncoder deflate;
    emit_into_avi(deflate);
    uint64_t out = 0;
    for (auto _ : state) {
        const uint32_t before = avi_position();
        zmbv_palette_encode_frame(deflate, kind, current.data(), colours, previous.data(), colours);
        out += avi_position() - before;
    }
    avi_release();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * screen_bytes);
    state.counters["out_bytes"] = static_cast<double>(out) / static_cast<double>(state.iterations());
}

void BM_ZmbvPaletteKeyFrame(benchmark::State& state) { encode_palette(state, FrameKind::key, 1, 1); }
void BM_ZmbvPaletteDeltaFrameAllChanged(benchmark::State& state) { encode_palette(state, FrameKind::delta, 1, 2); }

// zlib level 1 on the same bytes, as a ZMBV encoder built on zlib would run it: one
// stream, a sync flush per frame.
void zlib_level1(benchmark::State& state, bool delta) {
    const Palette palette = grey_palette();
    std::vector<uint8_t> a(rec_image_bytes);
    std::vector<uint8_t> b(rec_image_bytes);
    ZmbvEncoder encoder;
    zmbv_allocate(encoder);
    palette_to_bgr0(encoder, grained_frame(1).data(), palette.data(), 256);
    std::memcpy(a.data(), encoder.current_image, rec_image_bytes);
    palette_to_bgr0(encoder, grained_frame(2).data(), palette.data(), 256);
    std::memcpy(b.data(), encoder.current_image, rec_image_bytes);
    zmbv_release(encoder);
    // A delta frame's data: an all-changed block table, then every block XORed.
    std::vector<uint8_t> input;
    if (delta) {
        input.assign(zmbv_block_table_bytes, 0);
        for (uint32_t i = 0; i < zmbv_block_table_bytes; i += 2) input[i] = 1;
        for (uint32_t i = 0; i < rec_image_bytes; ++i) input.push_back(a[i] ^ b[i]);
    } else {
        input = a;
    }
    z_stream z{};
    deflateInit(&z, 1);
    std::vector<uint8_t> out(deflateBound(&z, input.size()) + 64);
    uint64_t produced = 0;
    for (auto _ : state) {
        z.next_in = input.data();
        z.avail_in = static_cast<uInt>(input.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_SYNC_FLUSH);
        produced += out.size() - z.avail_out;
        benchmark::DoNotOptimize(out.data());
    }
    deflateEnd(&z);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * rec_image_bytes);
    state.counters["out_bytes"] = static_cast<double>(produced) / static_cast<double>(state.iterations());
}

void BM_ZlibLevel1KeyFrame(benchmark::State& state) { zlib_level1(state, false); }
void BM_ZlibLevel1DeltaFrameAllChanged(benchmark::State& state) { zlib_level1(state, true); }

// One periodic header patch into a real file through its 64 KiB stdio buffer (the frame
// marks between two patches cost a few stores and are left out). A whole recording makes
// demo_recorded_frames() / avi_progress_patch_frames of them: the counter "per_recording" is their total time
// in seconds.
void BM_HeaderProgressPatch(benchmark::State& state) {
    char path[] = "/tmp/pv_bench_patch_XXXXXX";
    const int fd = mkstemp(path);
    FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        state.SkipWithError("no temporary file");
        return;
    }
    std::vector<char> buffer(65536);
    setvbuf(file, buffer.data(), _IOFBF, buffer.size());
    avi_begin_stdio(file);
    avi_write_headers();
    const std::vector<uint8_t> chunk(rec_audio_chunk_bytes);
    avi_write_chunk_indexed(avi_audio_chunk, chunk.data(), rec_audio_chunk_bytes, avi_index_keyframe);
    uint32_t frames = 0;
    for (auto _ : state) {
        frames += avi_progress_patch_frames;
        avi_end_frame(frames, frames * rec_samples_per_frame);
    }
    if (avi_status() != RecorderStatus::ok) state.SkipWithError("a write failed");
    avi_release();
    unlink(path);
    const double patches_per_recording = static_cast<double>(demo_recorded_frames()) / avi_progress_patch_frames;
    state.counters["per_recording"] = benchmark::Counter(
        1.0 / patches_per_recording, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The frames a film holds, from its header (the report's count): its length in seconds is
// that over the frame rate, 405.62 s for the whole demo.
double film_seconds(const std::string& path) {
    uint8_t header[52] = {};
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return 0;
    const bool read_all = read(fd, header, sizeof header) == static_cast<ssize_t>(sizeof header);
    close(fd);
    if (!read_all) return 0;
    constexpr size_t total_frames_at = 48;
    const uint32_t frames = header[total_frames_at] | header[total_frames_at + 1] << 8 |
                            header[total_frames_at + 2] << 16 |
                            static_cast<uint32_t>(header[total_frames_at + 3]) << 24;
    return static_cast<double>(frames) / ticks_per_second;
}

// The whole demo recorded with /FAST (and /PAL8 when palette_form), in a child process
// (the program runs once per process), with the encoder threads of the argument (-1: one per
// processor, as the program runs; 0: every frame encoded on the recording thread). Reports
// how many times faster than real time it went, by the clock and by the child's processor
// time, the child's peak memory, and the file size per minute of demo. Without `encoding`
// the video is not compressed: the floor that everything but the encoder sets.
void full_recording(benchmark::State& state, bool palette_form, bool encoding = true) {
    const int threads = static_cast<int>(state.range(0));
    char dir_template[] = "/tmp/pv_bench_XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string path = std::string(dir) + "/bench.avi";
    double seconds = 0;
    double cpu_seconds = 0;  // the machine is shared: the child's own time says more
    long peak_kib = 0;
    off_t size = 0;
    double demo_seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            const int null_fd = open("/dev/null", O_WRONLY);
            dup2(null_fd, 1);
            dup2(null_fd, 2);
            device_install(&null_device());
            recorder_set_encoder_threads(threads);
            frame_queue_set_encoding(encoding);
            const char* argv[] = {"palimorevans", "/REC", path.c_str(), "/FAST", "/SEED", "1", "/PAL8"};
            _exit(run_demo(palette_form ? 7 : 6, argv));
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        cpu_seconds += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (usage.ru_maxrss > peak_kib) peak_kib = usage.ru_maxrss;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the recording failed");
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd >= 0) {
            size = lseek(fd, 0, SEEK_END);
            close(fd);
        }
        demo_seconds = film_seconds(path);
    }
    unlink(path.c_str());
    rmdir(dir);
    state.counters["realtime_factor"] = demo_seconds * static_cast<double>(state.iterations()) / seconds;
    state.counters["cpu_realtime_factor"] = demo_seconds * static_cast<double>(state.iterations()) / cpu_seconds;
    state.counters["MB_per_minute"] = static_cast<double>(size) / 1e6 / (demo_seconds / 60);
    state.counters["peak_MiB"] = static_cast<double>(peak_kib) / 1024;
}

void BM_FullRecordingFast(benchmark::State& state) { full_recording(state, false); }
void BM_FullRecordingFastPal8(benchmark::State& state) { full_recording(state, true); }
void BM_FullRecordingFastWithoutEncoder(benchmark::State& state) { full_recording(state, false, false); }

}  // namespace

BENCHMARK(BM_ZmbvKeyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZmbvDeltaFrameAllChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZmbvDeltaFrameUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZmbvIndexedKeyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZmbvIndexedDeltaFrameAllChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZmbvIndexedDeltaFrameUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZmbvRepeatedFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZmbvPaletteKeyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZmbvPaletteDeltaFrameAllChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZlibLevel1KeyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZlibLevel1DeltaFrameAllChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeaderProgressPatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRecordingFast)->Arg(-1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FullRecordingFastPal8)->Arg(-1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FullRecordingFastWithoutEncoder)->Arg(-1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
