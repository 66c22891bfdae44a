// The AVI writer: fixed header at open, interleaved "00dc"/"01wb" chunks in "movi", the
// legacy "idx1" index and the deferred header fields at close.
#include "record/avi.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "platform/files.hpp"
#include "record/block_writer.hpp"
#include "record/format.hpp"

namespace {

// One legacy index record; written field by field, 16 bytes little-endian.
struct AviIndexEntry {
    char code[4];
    uint32_t flags;
    uint32_t offset;  // from the "movi" code to the chunk's identifier
    uint32_t size;    // data size without header or pad byte
};

// The header fields that are only known when the file closes.
enum AviField : int {
    avi_field_riff_size,
    avi_field_max_bytes_per_second,
    avi_field_total_frames,
    avi_field_suggested_buffer,
    avi_field_video_length,
    avi_field_video_buffer,
    avi_field_audio_length,
    avi_field_audio_buffer,
    avi_field_movi_size,
    avi_field_count,
};

// The order in which a closing file patches them.
constexpr AviField close_order[] = {
    avi_field_movi_size,    avi_field_riff_size,        avi_field_max_bytes_per_second,
    avi_field_total_frames, avi_field_suggested_buffer, avi_field_video_length,
    avi_field_video_buffer, avi_field_audio_length,     avi_field_audio_buffer,
};
// What the periodic patch brings up to date while recording: how far the file goes and
// how long it plays. The buffer sizes and the data rate only serve players as hints.
constexpr AviField progress_fields[] = {
    avi_field_movi_size, avi_field_riff_size, avi_field_total_frames, avi_field_video_length, avi_field_audio_length,
};

// A point of the file where a whole frame ends: its length, index entries and totals.
struct FrameMark {
    uint32_t position = 0;
    uint32_t entries = 0;
    uint32_t frames = 0;
    uint32_t samples = 0;
};

// A stdio stream and its descriptor, taken once so that a crash handler need not ask the
// stream for it.
struct StdioFile {
    FILE* file = nullptr;
    int fd = -1;
};

struct AviWriter {
    RecorderStatus status = RecorderStatus::ok;  // only the first error is kept
    ByteSink sink{};
    bool sink_open = false;
    bool cannot_seek = false;
    bool threaded = false;  // the sink is written by the writer thread
    StdioFile stdio;        // the sink's context when writing to a stdio stream
    uint32_t position = 0;  // bytes written so far: the offset of the next byte
    AviIndexEntry* index = nullptr;
    uint32_t index_count = 0;
    uint32_t index_capacity = 0;
    uint32_t max_chunk_size = 0;
    uint32_t max_video_chunk_size = 0;
    uint32_t field_at[avi_field_count] = {};
    uint32_t main_flags_at = 0;
    uint32_t movi_base = 0;
    FrameMark ended;  // after the last whole frame (after the header before the first)
};

AviWriter avi;

FILE* stream_of(void* context) { return static_cast<StdioFile*>(context)->file; }
int fd_of(void* context) { return static_cast<StdioFile*>(context)->fd; }

size_t stdio_write(void* context, const void* data, size_t n) { return std::fwrite(data, 1, n, stream_of(context)); }

bool stdio_seek(void* context, uint32_t offset) {
    return std::fseek(stream_of(context), static_cast<long>(offset), SEEK_SET) == 0;
}

bool stdio_flush(void* context) { return std::fflush(stream_of(context)) == 0; }

void stdio_close(void* context) { std::fclose(stream_of(context)); }

void stdio_discard(void* context) { file_discard_buffered(stream_of(context)); }

// The three below are safe in a signal handler (files.hpp).
bool stdio_stored_length(void* context, uint32_t* length) { return file_stored_length(fd_of(context), length); }

bool stdio_truncate(void* context, uint32_t length) { return file_truncate(fd_of(context), length); }

bool stdio_write_at(void* context, uint32_t offset, const void* data, size_t n) {
    return file_write_at(fd_of(context), offset, data, n);
}

ByteSink stdio_sink(StdioFile* file) {
    ByteSink sink;
    sink.context = file;
    sink.write = stdio_write;
    sink.seek = stdio_seek;
    sink.flush = stdio_flush;
    sink.close = stdio_close;
    sink.discard = stdio_discard;
    sink.stored_length = stdio_stored_length;
    sink.truncate = stdio_truncate;
    sink.write_at = stdio_write_at;
    return sink;
}

void put_le32(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
    at[2] = static_cast<uint8_t>(v >> 16);
    at[3] = static_cast<uint8_t>(v >> 24);
}

// Patches the size of the list whose size field lies at size_at, now that it is complete.
void close_list(uint32_t size_at) { avi_patch_u32(size_at, avi.position - (size_at + 4)); }

void remember(AviField field) { avi.field_at[field] = avi.position; }

void write_zeros(int words) {
    for (int i = 0; i < words; ++i) avi_write_u32(0);
}

void write_main_header() {
    avi_write_fourcc("avih");
    avi_write_u32(56);
    avi_write_u32(avi_microseconds_per_frame);
    remember(avi_field_max_bytes_per_second);
    avi_write_u32(0);
    avi_write_u32(0);  // padding granularity
    avi.main_flags_at = avi.position;
    avi_write_u32(avi_main_flags);
    remember(avi_field_total_frames);
    avi_write_u32(0);
    avi_write_u32(0);  // initial frames
    avi_write_u32(2);  // streams
    remember(avi_field_suggested_buffer);
    avi_write_u32(0);
    avi_write_u32(screen_width);
    avi_write_u32(screen_height);
    write_zeros(4);
}

void write_video_stream(uint16_t bits_per_pixel) {
    avi_write_fourcc("LIST");
    const uint32_t list_size_at = avi.position;
    avi_write_u32(0);
    avi_write_fourcc("strl");

    avi_write_fourcc("strh");
    avi_write_u32(56);
    avi_write_fourcc("vids");
    avi_write_fourcc("ZMBV");
    avi_write_u32(0);  // flags
    avi_write_u16(0);  // priority
    avi_write_u16(0);  // language
    avi_write_u32(0);  // initial frames
    avi_write_u32(1);  // scale
    avi_write_u32(ticks_per_second);
    avi_write_u32(0);  // start
    remember(avi_field_video_length);
    avi_write_u32(0);
    remember(avi_field_video_buffer);
    avi_write_u32(0);
    avi_write_u32(0xFFFFFFFFu);  // quality: default
    avi_write_u32(0);            // sample size: variable
    avi_write_u16(0);
    avi_write_u16(0);
    avi_write_u16(screen_width);
    avi_write_u16(screen_height);

    avi_write_fourcc("strf");
    avi_write_u32(40);
    avi_write_u32(40);  // BITMAPINFOHEADER size
    avi_write_u32(screen_width);
    avi_write_u32(screen_height);  // positive; ZMBV stores rows top down whatever the sign
    avi_write_u16(1);              // planes
    avi_write_u16(bits_per_pixel);
    avi_write_fourcc("ZMBV");
    avi_write_u32(screen_bytes * (bits_per_pixel / 8u));  // the decoded picture's size
    write_zeros(4);
    close_list(list_size_at);
}

void write_audio_stream() {
    avi_write_fourcc("LIST");
    const uint32_t list_size_at = avi.position;
    avi_write_u32(0);
    avi_write_fourcc("strl");

    avi_write_fourcc("strh");
    avi_write_u32(56);
    avi_write_fourcc("auds");
    avi_write_u32(0);  // handler
    avi_write_u32(0);  // flags
    avi_write_u16(0);  // priority
    avi_write_u16(0);  // language
    avi_write_u32(0);  // initial frames
    avi_write_u32(1);  // scale
    avi_write_u32(rec_audio_rate);
    avi_write_u32(0);  // start
    remember(avi_field_audio_length);
    avi_write_u32(0);
    remember(avi_field_audio_buffer);
    avi_write_u32(0);
    avi_write_u32(0xFFFFFFFFu);  // quality: default
    avi_write_u32(2);            // sample size: one mono 16-bit sample
    write_zeros(2);              // frame rectangle

    avi_write_fourcc("strf");
    avi_write_u32(18);
    avi_write_u16(1);  // PCM
    avi_write_u16(1);  // mono
    avi_write_u32(rec_audio_rate);
    avi_write_u32(rec_audio_rate * 2);
    avi_write_u16(2);   // block align
    avi_write_u16(16);  // bits per sample
    avi_write_u16(0);   // extra size
    close_list(list_size_at);
}

void put_entry(uint8_t* at, const AviIndexEntry& e) {
    std::memcpy(at, e.code, 4);
    put_le32(at + 4, e.flags);
    put_le32(at + 8, e.offset);
    put_le32(at + 12, e.size);
}

void write_index() {
    avi_write_fourcc("idx1");
    avi_write_u32(avi.index_count * avi_index_entry_bytes);
    for (uint32_t i = 0; i < avi.index_count; ++i) {
        uint8_t bytes[avi_index_entry_bytes];
        put_entry(bytes, avi.index[i]);
        if (avi_write_bytes(bytes, sizeof bytes) != sizeof bytes) return;
    }
}

// How far a file goes and what it holds, for the deferred header fields.
struct FileExtent {
    uint32_t movi_end;  // where the movi list ends: the index, or the end of the file
    uint32_t file_end;
    uint32_t frames;
    uint32_t samples;
};

uint32_t field_value(AviField field, const FileExtent& e) {
    switch (field) {
    case avi_field_movi_size: return e.movi_end - (avi.field_at[avi_field_movi_size] + 4);
    case avi_field_riff_size: return e.file_end - 8;
    case avi_field_max_bytes_per_second: return (avi.max_video_chunk_size + rec_audio_chunk_bytes) * ticks_per_second;
    case avi_field_total_frames:
    case avi_field_video_length: return e.frames;
    case avi_field_suggested_buffer: return avi.max_chunk_size + 8;
    case avi_field_video_buffer: return avi.max_video_chunk_size + 8;
    case avi_field_audio_length: return e.samples;
    case avi_field_audio_buffer: return avi_audio_buffer_size;
    case avi_field_count: break;
    }
    return 0;
}

// Brings the header up to date for the frames ended so far, as if the file ended there:
// a program killed later leaves a file that plays this far.
void patch_progress() {
    const FrameMark& m = avi.ended;
    const FileExtent e{m.position, m.position, m.frames, m.samples};
    for (const AviField f : progress_fields) avi_patch_u32(avi.field_at[f], field_value(f, e));
}

// The index, the header fields, the flush: how every file that had no write error closes.
// False when a write fails on the way (the status is then write_error).
bool finish_normally(uint32_t frames, uint32_t samples) {
    // A recording stopped by the size limit, or whose index could not grow, still gets its
    // index and header: lift the error while they are written.
    const RecorderStatus kept = avi.status;
    avi.status = RecorderStatus::ok;
    const uint32_t index_at = avi.position;
    write_index();
    const FileExtent e{index_at, avi.position, frames, samples};
    for (const AviField f : close_order) avi_patch_u32(avi.field_at[f], field_value(f, e));
    const bool written = !avi.threaded || block_writer_flush();
    if (!written || !avi.sink.flush(avi.sink.context)) avi_set_error(RecorderStatus::write_error);
    if (avi.status != RecorderStatus::ok) return false;
    avi.status = kept;
    return true;
}

// ---- Finishing from what reached the storage ------------------------------------------
// Used after a write error and from a crash handler: no allocation, no stdio, only the
// sink's storage operations and reads of the index.

bool is_chunk(const AviIndexEntry& e, const char* code) { return std::memcmp(e.code, code, 4) == 0; }

// The longest run of whole frames, from the start, that lies within the first `limit`
// bytes: frames are dropped from the last one ended, each back to the video chunk that
// begins it.
FrameMark whole_frames_within(uint32_t limit) {
    FrameMark m = avi.ended;
    while (m.position > limit && m.entries > 0) {
        for (bool frame_start = false; !frame_start && m.entries > 0;) {
            const AviIndexEntry& e = avi.index[--m.entries];
            if (is_chunk(e, avi_video_chunk)) {
                frame_start = true;
                if (m.frames > 0) --m.frames;
            } else if (is_chunk(e, avi_audio_chunk)) {
                m.samples -= std::min(m.samples, e.size / avi_audio_sample_bytes);
            }
            m.position = avi.movi_base + e.offset;
        }
    }
    return m;
}

bool store_u32(uint32_t offset, uint32_t value) {
    uint8_t bytes[4];
    put_le32(bytes, value);
    return avi.sink.write_at(avi.sink.context, offset, bytes, sizeof bytes);
}

// Writes "idx1" and the first `entries` index records at offset, a block at a time.
bool store_index(uint32_t offset, uint32_t entries) {
    constexpr uint32_t block_entries = 256;
    uint8_t block[block_entries * avi_index_entry_bytes];
    std::memcpy(block, "idx1", 4);
    put_le32(block + 4, entries * avi_index_entry_bytes);
    if (!avi.sink.write_at(avi.sink.context, offset, block, 8)) return false;
    offset += 8;
    for (uint32_t first = 0; first < entries; first += block_entries) {
        const uint32_t n = std::min(block_entries, entries - first);
        for (uint32_t i = 0; i < n; ++i) put_entry(block + i * avi_index_entry_bytes, avi.index[first + i]);
        if (!avi.sink.write_at(avi.sink.context, offset, block, n * avi_index_entry_bytes)) return false;
        offset += n * avi_index_entry_bytes;
    }
    return true;
}

// Makes the stored file a playable AVI of the whole frames it holds: everything after the
// last of them is cut off (a frame that was half written, whatever a buffer still held),
// the index follows if the storage takes it (cutting gave back at least the part-frame's
// space) and the header is patched in place, which needs no new space. Without room for
// the index the file says it has none, and players read the chunks in order. False when
// the storage cannot be measured or cut, or the header did not get there.
bool finish_from_storage(FrameMark& kept) {
    const ByteSink& sink = avi.sink;
    if (!sink.stored_length || !sink.truncate || !sink.write_at) return false;
    uint32_t stored = 0;
    if (!sink.stored_length(sink.context, &stored)) return false;
    kept = whole_frames_within(std::min(stored, avi.ended.position));
    if (kept.position > stored || !sink.truncate(sink.context, kept.position)) return false;
    const bool indexed = store_index(kept.position, kept.entries);
    if (!indexed) sink.truncate(sink.context, kept.position);
    const uint32_t index_bytes = 8 + kept.entries * avi_index_entry_bytes;
    const FileExtent e{kept.position, kept.position + (indexed ? index_bytes : 0), kept.frames, kept.samples};
    bool stored_all = true;
    for (const AviField f : close_order) stored_all = store_u32(avi.field_at[f], field_value(f, e)) && stored_all;
    if (!indexed) stored_all = store_u32(avi.main_flags_at, avi_main_flags & ~avi_flag_has_index) && stored_all;
    return stored_all;
}

bool index_add(const char* code, uint32_t flags, uint32_t offset, uint32_t size) {
    if (avi.index_count == avi.index_capacity) {
        const uint32_t capacity = avi.index_capacity + avi_index_growth;
        AviIndexEntry* grown = new (std::nothrow) AviIndexEntry[capacity];
        if (!grown) {
            avi_set_error(RecorderStatus::out_of_memory);
            return false;
        }
        if (avi.index_count) std::memcpy(grown, avi.index, avi.index_count * sizeof *grown);
        delete[] avi.index;
        avi.index = grown;
        avi.index_capacity = capacity;
    }
    AviIndexEntry& e = avi.index[avi.index_count++];
    std::memcpy(e.code, code, 4);
    e.flags = flags;
    e.offset = offset;
    e.size = size;
    return true;
}

}  // namespace

RecorderStatus avi_status() { return avi.status; }

RecorderStatus avi_set_error(RecorderStatus status) {
    if (avi.status == RecorderStatus::ok) avi.status = status;
    return status;
}

uint32_t avi_position() { return avi.position; }

size_t avi_write_bytes(const void* data, size_t n) {
    if (avi.status != RecorderStatus::ok || !avi.sink_open) return 0;
    if (n == 0) return 0;
    if (avi.threaded) {
        // A write that failed on the writer thread ends the recording at its next bytes.
        if (!block_writer_append(data, n)) {
            avi_set_error(RecorderStatus::write_error);
            return 0;
        }
        avi.position += static_cast<uint32_t>(n);
        return n;
    }
    const size_t written = avi.sink.write(avi.sink.context, data, n);
    if (written < n) {
        avi_set_error(RecorderStatus::write_error);
        return written;
    }
    avi.position += static_cast<uint32_t>(n);
    return n;
}

void avi_write_u8(uint8_t v) { avi_write_bytes(&v, 1); }

void avi_write_u16(uint16_t v) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    avi_write_bytes(bytes, 2);
}

void avi_write_u32(uint32_t v) {
    uint8_t bytes[4];
    put_le32(bytes, v);
    avi_write_bytes(bytes, 4);
}

void avi_write_fourcc(const char* code) { avi_write_bytes(code, 4); }

void avi_patch_u32(uint32_t offset, uint32_t value) {
    if (avi.status == RecorderStatus::write_error || !avi.sink_open) return;
    uint8_t bytes[4];
    put_le32(bytes, value);
    if (avi.threaded) {
        if (!block_writer_patch(offset, bytes)) avi_set_error(RecorderStatus::write_error);
        return;
    }
    if (!avi.sink.seek(avi.sink.context, offset) || avi.sink.write(avi.sink.context, bytes, 4) < 4)
        avi_set_error(RecorderStatus::write_error);
    if (!avi.sink.seek(avi.sink.context, avi.position)) avi_set_error(RecorderStatus::write_error);
}

namespace {

void start_sink(const ByteSink& sink) {
    avi.sink = sink;
    avi.sink_open = true;
    // The header is completed by seeking back; a pipe or a terminal cannot do that, so
    // nothing is written into one.
    if (!sink.seek(sink.context, 0)) {
        avi.cannot_seek = true;
        avi_set_error(RecorderStatus::write_error);
    }
}

}  // namespace

void avi_begin(const ByteSink& sink) {
    avi_release();
    start_sink(sink);
}

void avi_begin_stdio(FILE* file) {
    avi_release();
    avi.stdio = StdioFile{file, file_descriptor(file)};
    start_sink(stdio_sink(&avi.stdio));
}

bool avi_sink_cannot_seek() { return avi.cannot_seek; }

bool avi_start_writer_thread() {
    if (avi.status != RecorderStatus::ok || !avi.sink_open || avi.threaded) return false;
    avi.threaded = block_writer_start(avi.sink, avi.position);
    return avi.threaded;
}

void avi_write_headers(uint16_t bits_per_pixel) {
    avi_write_fourcc("RIFF");
    remember(avi_field_riff_size);
    avi_write_u32(0);
    avi_write_fourcc("AVI ");

    avi_write_fourcc("LIST");
    const uint32_t hdrl_size_at = avi.position;
    avi_write_u32(0);
    avi_write_fourcc("hdrl");
    write_main_header();
    write_video_stream(bits_per_pixel);
    write_audio_stream();
    close_list(hdrl_size_at);

    avi_write_fourcc("LIST");
    remember(avi_field_movi_size);
    avi_write_u32(0);
    avi.movi_base = avi.position;
    avi_write_fourcc("movi");
    avi.ended = FrameMark{avi.position, 0, 0, 0};
}

void avi_write_chunk_indexed(const char* code, const void* data, uint32_t size, uint32_t flags) {
    if (avi.status != RecorderStatus::ok) return;
    if (!index_add(code, flags, avi.position - avi.movi_base, size)) return;
    avi_write_fourcc(code);
    avi_write_u32(size);
    avi_write_bytes(data, size);
    if (size & 1) avi_write_u8(0);
    if (avi.max_chunk_size < size) avi.max_chunk_size = size;
}

void avi_write_video_chunk(const void* data, uint32_t size, bool key) {
    if (avi.status != RecorderStatus::ok) return;
    const uint32_t chunk_start = avi.position;
    avi_write_fourcc(avi_video_chunk);
    avi_write_u32(size);
    avi_write_bytes(data, size);
    if (size & 1) avi_write_u8(0);
    // Indexed once written, as the frame's chunk is only then in the file.
    if (avi.status != RecorderStatus::ok) return;
    if (!index_add(avi_video_chunk, key ? avi_index_keyframe : 0, chunk_start - avi.movi_base, size)) return;
    if (avi.max_chunk_size < size) avi.max_chunk_size = size;
    if (avi.max_video_chunk_size < size) avi.max_video_chunk_size = size;
}

void avi_end_frame(uint32_t frames, uint32_t samples) {
    if (avi.status != RecorderStatus::ok) return;
    avi.ended = FrameMark{avi.position, avi.index_count, frames, samples};
    if (frames % avi_progress_patch_frames == 0) {
        patch_progress();
        // As a seek flushes a stream: every frame up to the patch reaches the storage soon,
        // and a crash finds it there.
        if (avi.threaded) block_writer_hand_over();
    }
}

AviFinish avi_finish(uint32_t frames, uint32_t samples) {
    AviFinish result{avi.status, frames};
    if (avi.sink_open) {
        if (avi.status != RecorderStatus::write_error && finish_normally(frames, samples)) {
            result.status = avi.status;
        } else {
            // What is still buffered belongs to the frame that failed, or comes after it.
            if (avi.threaded) block_writer_drop();
            if (avi.sink.discard) avi.sink.discard(avi.sink.context);
            FrameMark kept;
            result.status = RecorderStatus::write_error;
            result.frames = finish_from_storage(kept) ? kept.frames : avi.ended.frames;
        }
    }
    avi_release();
    return result;
}

bool avi_finish_in_crash(uint32_t* frames) {
    if (!avi.sink_open) return false;
    avi.sink_open = false;  // once: the program is about to end
    if (avi.threaded) block_writer_settle_in_crash();
    FrameMark kept;
    *frames = finish_from_storage(kept) ? kept.frames : avi.ended.frames;
    return true;
}

void avi_release() {
    // Marked closed before the close: a crash from here on finds a finished file and leaves
    // it alone, rather than patching through a stream that is going away.
    const bool was_open = avi.sink_open;
    avi.sink_open = false;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // The writer thread leaves before the sink it writes closes.
    if (avi.threaded) block_writer_stop();
    if (was_open && avi.sink.close) avi.sink.close(avi.sink.context);
    delete[] avi.index;
    avi = AviWriter{};
}
