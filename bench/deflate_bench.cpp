// The deflate encoder alone on the spans a recording hands it, taken from pictures the
// scenes really draw: each path against the former encoder (the tests' reference, row by
// row) on the same spans. Key frames are rows of the 32-bit image against the row above,
// one deflate_encode_span each; delta frames the block table and the XORed rows of the
// changed blocks, one deflate_encode_rows a block, as the ZMBV encoder sends them; the
// palette form the same with one byte a pixel.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "../tests/record/deflate_reference.hpp"
#include "driver/sequencer.hpp"
#include "gfx/palette.hpp"
#include "platform/device.hpp"
#include "platform/display.hpp"
#include "platform/frame_clock.hpp"
#include "record/deflate.hpp"
#include "record/format.hpp"
#include "record/zmbv.hpp"
#include "scenes/framework.hpp"

namespace {

// ---- Pictures the scenes draw ----

struct Picture {
    std::vector<uint8_t> frame8;
    Palette palette;
};

// Every capture_every-th frame presented and the one before it (a delta frame's pair),
// from the start of each scene; a scene's first frames are left out, most of them fading
// in from black.
constexpr int capture_every = 40;
constexpr int pairs_per_scene = 5;
constexpr int scenes = 9;

std::vector<Picture> captured;
int presented = 0;

void capture_frame() {
    ++presented;
    if (presented % capture_every == capture_every - 1 || presented % capture_every == 0)
        captured.push_back({std::vector<uint8_t>(back_buffer(), back_buffer() + screen_bytes), current_palette()});
}

const std::vector<Picture>& scene_pictures() {
    static bool done = false;
    if (done) return captured;
    done = true;
    device_install(&null_device());
    back_buffer_alloc();
    frame_clock_start();
    set_recording_clock(1);
    set_post_present_hook(capture_frame);
    for (int scene = 0; scene < scenes; ++scene) {
        presented = 0;
        const size_t wanted = captured.size() + 2 * pairs_per_scene;
        scene_start(scene);
        run_scene(scene);
        bool over = false;
        while (!over && captured.size() < wanted) {
            advance_recording_tick();
            over = run_scene(scene) == SceneProgress::finished;
        }
        captured.resize(captured.size() & ~size_t{1});  // whole pairs only
    }
    set_post_present_hook(nullptr);
    set_recording_clock(0);
    frame_clock_stop();
    return captured;
}

// ---- The spans of the ZMBV frames made of them ----

struct Span {
    size_t data;  // offsets into SpanSet::bytes
    size_t prev;
    bool has_prev;
    int len;
    int rows = 0;  // a block of this many rows of len bytes, data its first row; 0: one span
};

// The spans of one kind of frame for every captured picture, each frame's spans together.
struct SpanSet {
    std::vector<uint8_t> bytes;
    std::vector<std::vector<Span>> frames;
    size_t span_bytes = 0;
};

size_t add_bytes(SpanSet& set, const uint8_t* p, size_t n) {
    const size_t at = set.bytes.size();
    set.bytes.insert(set.bytes.end(), p, p + n);
    return at;
}

// The picture as the recording holds it: 32-bit pixels, or the palette indices as drawn.
std::vector<uint8_t> image_of(const Picture& p, uint32_t pixel_bytes) {
    if (pixel_bytes == 1) return p.frame8;
    std::vector<uint8_t> image(rec_image_bytes);
    palette_to_bgr0_into(image.data(), p.frame8.data(), p.palette.data(), 256);
    return image;
}

SpanSet key_frames(uint32_t pixel_bytes) {
    SpanSet set;
    const size_t row = screen_width * pixel_bytes;
    for (const Picture& p : scene_pictures()) {
        const std::vector<uint8_t> image = image_of(p, pixel_bytes);
        const size_t at = add_bytes(set, image.data(), image.size());
        std::vector<Span> spans;
        for (size_t y = 0; y < screen_height; ++y)
            spans.push_back({at + y * row, at + (y - 1) * row, y > 0, static_cast<int>(row)});
        set.frames.push_back(spans);
        set.span_bytes += image.size();
    }
    return set;
}

SpanSet delta_frames(uint32_t pixel_bytes) {
    SpanSet set;
    const std::vector<Picture>& pictures = scene_pictures();
    const size_t row = screen_width * pixel_bytes;
    const size_t block_row = zmbv_block_size * pixel_bytes;
    for (size_t f = 0; f + 1 < pictures.size(); f += 2) {
        const std::vector<uint8_t> previous = image_of(pictures[f], pixel_bytes);
        const std::vector<uint8_t> current = image_of(pictures[f + 1], pixel_bytes);
        uint8_t table[zmbv_block_table_bytes] = {};
        std::vector<uint8_t> xored;
        std::vector<Span> spans;
        std::vector<Span> blocks;  // offsets into xored until it is added
        for (uint32_t i = 0; i < zmbv_block_rows; ++i)
            for (uint32_t j = 0; j < zmbv_block_columns; ++j) {
                const uint32_t rows = std::min(zmbv_block_size, screen_height - i * zmbv_block_size);
                const size_t first = i * zmbv_block_size * row + j * block_row;
                bool changed = false;
                for (uint32_t y = 0; y < rows; ++y)
                    changed |= std::memcmp(&current[first + y * row], &previous[first + y * row], block_row) != 0;
                if (!changed) continue;
                table[(i * zmbv_block_columns + j) * 2] = 1;
                blocks.push_back({xored.size(), 0, false, static_cast<int>(block_row), static_cast<int>(rows)});
                for (uint32_t y = 0; y < rows; ++y)
                    for (size_t b = 0; b < block_row; ++b)
                        xored.push_back(current[first + y * row + b] ^ previous[first + y * row + b]);
            }
        const size_t table_at = add_bytes(set, table, sizeof table);
        spans.push_back({table_at, 0, false, static_cast<int>(sizeof table)});
        const size_t at = add_bytes(set, xored.data(), xored.size());
        for (Span& block : blocks) block.data += at;
        spans.insert(spans.end(), blocks.begin(), blocks.end());
        set.frames.push_back(spans);
        set.span_bytes += sizeof table + xored.size();
    }
    return set;
}

// ---- Timing ----

size_t count_bytes = 0;
void count_emit(void*, const uint8_t*, size_t n) { count_bytes += n; }

// Argument: a DeflatePath, or -1 for the reference encoder.
void encode_set(benchmark::State& state, const SpanSet& set) {
    const int path = static_cast<int>(state.range(0));
    const DeflatePath before = deflate_path();
    if (path >= 0 && !deflate_set_path(static_cast<DeflatePath>(path))) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    DeflateEncoder e;
    e.emit = count_emit;
    count_bytes = 0;
    const uint8_t* base = set.bytes.data();
    for (auto _ : state) {
        for (const std::vector<Span>& frame : set.frames) {
            deflate_reset(e);
            deflate_begin_fixed_block(e);
            for (const Span& s : frame) {
                const uint8_t* data = base + s.data;
                if (s.rows == 0) {
                    const uint8_t* prev = s.has_prev ? base + s.prev : nullptr;
                    if (path < 0)
                        deflate_reference_encode_span(e, data, prev, s.len);
                    else
                        deflate_encode_span(e, data, prev, s.len);
                } else if (path < 0) {
                    for (int y = 0; y < s.rows; ++y)
                        deflate_reference_encode_span(e, data + y * s.len, y ? data + (y - 1) * s.len : nullptr, s.len);
                } else {
                    deflate_encode_rows(e, data, s.rows, s.len);
                }
            }
            deflate_sync_flush(e);
        }
    }
    deflate_set_path(before);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.span_bytes));
    state.counters["ratio_in_out"] =
        static_cast<double>(state.iterations() * set.span_bytes) / static_cast<double>(count_bytes ? count_bytes : 1);
    state.counters["frames"] = static_cast<double>(set.frames.size());
}

void BM_DeflateKeyFrames(benchmark::State& state) {
    static const SpanSet set = key_frames(4);
    encode_set(state, set);
}
void BM_DeflateDeltaFrames(benchmark::State& state) {
    static const SpanSet set = delta_frames(4);
    encode_set(state, set);
}
void BM_DeflatePaletteKeyFrames(benchmark::State& state) {
    static const SpanSet set = key_frames(1);
    encode_set(state, set);
}
void BM_DeflatePaletteDeltaFrames(benchmark::State& state) {
    static const SpanSet set = delta_frames(1);
    encode_set(state, set);
}

// -1 the reference, then scalar, SSE2, AVX2.
void paths(benchmark::internal::Benchmark* b) {
    b->ArgName("path");
    for (int p = -1; p <= static_cast<int>(DeflatePath::avx2); ++p) b->Arg(p);
    b->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_DeflateKeyFrames)->Apply(paths);
BENCHMARK(BM_DeflateDeltaFrames)->Apply(paths);
BENCHMARK(BM_DeflatePaletteKeyFrames)->Apply(paths);
BENCHMARK(BM_DeflatePaletteDeltaFrames)->Apply(paths);
