// The AVI writer: fixed header at open, interleaved "00dc"/"01wb" chunks in "movi", the
// legacy "idx1" index and the deferred header fields at close.
#include "record/avi.hpp"

#include <cstring>
#include <new>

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

struct AviWriter {
    RecorderStatus status = RecorderStatus::ok;  // only the first error is kept
    ByteSink sink{};
    bool sink_open = false;
    uint32_t position = 0;  // bytes written so far: the offset of the next byte
    AviIndexEntry* index = nullptr;
    uint32_t index_count = 0;
    uint32_t index_capacity = 0;
    uint32_t max_chunk_size = 0;
    uint32_t max_video_chunk_size = 0;
    uint32_t field_at[avi_field_count] = {};
    uint32_t movi_base = 0;
};

AviWriter avi;

size_t stdio_write(void* context, const void* data, size_t n) {
    return std::fwrite(data, 1, n, static_cast<FILE*>(context));
}

bool stdio_seek(void* context, uint32_t offset) {
    return std::fseek(static_cast<FILE*>(context), static_cast<long>(offset), SEEK_SET) == 0;
}

bool stdio_flush(void* context) { return std::fflush(static_cast<FILE*>(context)) == 0; }

void stdio_close(void* context) { std::fclose(static_cast<FILE*>(context)); }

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

void write_video_stream() {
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
    avi_write_u16(32);             // bits per pixel
    avi_write_fourcc("ZMBV");
    avi_write_u32(rec_image_bytes);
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

void write_index() {
    avi_write_fourcc("idx1");
    avi_write_u32(avi.index_count * avi_index_entry_bytes);
    for (uint32_t i = 0; i < avi.index_count; ++i) {
        const AviIndexEntry& e = avi.index[i];
        uint8_t bytes[avi_index_entry_bytes];
        std::memcpy(bytes, e.code, 4);
        put_le32(bytes + 4, e.flags);
        put_le32(bytes + 8, e.offset);
        put_le32(bytes + 12, e.size);
        if (avi_write_bytes(bytes, sizeof bytes) != sizeof bytes) return;
    }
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

ByteSink stdio_sink(FILE* file) {
    ByteSink sink;
    sink.context = file;
    sink.write = stdio_write;
    sink.seek = stdio_seek;
    sink.flush = stdio_flush;
    sink.close = stdio_close;
    return sink;
}

RecorderStatus avi_status() { return avi.status; }

RecorderStatus avi_set_error(RecorderStatus status) {
    if (avi.status == RecorderStatus::ok) avi.status = status;
    return status;
}

uint32_t avi_position() { return avi.position; }

size_t avi_write_bytes(const void* data, size_t n) {
    if (avi.status != RecorderStatus::ok || !avi.sink_open) return 0;
    if (n == 0) return 0;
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
    if (!avi.sink.seek(avi.sink.context, offset) || avi.sink.write(avi.sink.context, bytes, 4) < 4)
        avi_set_error(RecorderStatus::write_error);
    if (!avi.sink.seek(avi.sink.context, avi.position)) avi_set_error(RecorderStatus::write_error);
}

void avi_begin(const ByteSink& sink) {
    avi_release();
    avi.sink = sink;
    avi.sink_open = true;
}

void avi_write_headers() {
    avi_write_fourcc("RIFF");
    remember(avi_field_riff_size);
    avi_write_u32(0);
    avi_write_fourcc("AVI ");

    avi_write_fourcc("LIST");
    const uint32_t hdrl_size_at = avi.position;
    avi_write_u32(0);
    avi_write_fourcc("hdrl");
    write_main_header();
    write_video_stream();
    write_audio_stream();
    close_list(hdrl_size_at);

    avi_write_fourcc("LIST");
    remember(avi_field_movi_size);
    avi_write_u32(0);
    avi.movi_base = avi.position;
    avi_write_fourcc("movi");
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

AviChunkMark avi_open_video_chunk() {
    AviChunkMark mark;
    mark.chunk_start = avi.position;
    avi_write_fourcc("00dc");
    avi_write_u32(0);
    mark.data_start = avi.position;
    return mark;
}

void avi_close_video_chunk(const AviChunkMark& mark, bool key) {
    const uint32_t size = avi.position - mark.data_start;
    if (size & 1) avi_write_u8(0);
    avi_patch_u32(mark.data_start - 4, size);
    if (avi.status != RecorderStatus::ok) return;
    if (!index_add("00dc", key ? avi_index_keyframe : 0, mark.chunk_start - avi.movi_base, size)) return;
    if (avi.max_chunk_size < size) avi.max_chunk_size = size;
    if (avi.max_video_chunk_size < size) avi.max_video_chunk_size = size;
}

RecorderStatus avi_finish(uint32_t frames, uint32_t samples) {
    if (avi.status != RecorderStatus::write_error && avi.sink_open) {
        // A recording stopped by the size limit, or whose index could not grow, still
        // gets its index and header: lift the error while they are written.
        const RecorderStatus kept = avi.status;
        avi.status = RecorderStatus::ok;
        const uint32_t index_at = avi.position;
        write_index();
        const uint32_t* at = avi.field_at;
        avi_patch_u32(at[avi_field_movi_size], index_at - (at[avi_field_movi_size] + 4));
        avi_patch_u32(at[avi_field_riff_size], avi.position - 8);
        avi_patch_u32(at[avi_field_max_bytes_per_second],
                      (avi.max_video_chunk_size + rec_audio_chunk_bytes) * ticks_per_second);
        avi_patch_u32(at[avi_field_total_frames], frames);
        avi_patch_u32(at[avi_field_suggested_buffer], avi.max_chunk_size + 8);
        avi_patch_u32(at[avi_field_video_length], frames);
        avi_patch_u32(at[avi_field_video_buffer], avi.max_video_chunk_size + 8);
        avi_patch_u32(at[avi_field_audio_length], samples);
        avi_patch_u32(at[avi_field_audio_buffer], avi_audio_buffer_size);
        if (!avi.sink.flush(avi.sink.context)) avi_set_error(RecorderStatus::write_error);
        if (avi.status == RecorderStatus::ok) avi.status = kept;
    }
    const RecorderStatus status = avi.status;
    avi_release();
    return status;
}

void avi_release() {
    if (avi.sink_open && avi.sink.close) avi.sink.close(avi.sink.context);
    delete[] avi.index;
    avi = AviWriter{};
}
