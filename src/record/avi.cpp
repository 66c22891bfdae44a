// The AVI writer: fixed header at open, interleaved "00dc"/"01wb" chunks in "movi", the
// legacy "idx1" index and the deferred header fields at close.
#include "record/avi.hpp"

#include <cstring>
#include <new>

#include "record/format.hpp"
#include "record/recording.hpp"

namespace {

Recorder the_recorder;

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
void close_list(uint32_t size_at) { avi_patch_u32(size_at, the_recorder.position - (size_at + 4)); }

void remember(AviField field) { the_recorder.field_at[field] = the_recorder.position; }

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
    avi_write_u32(rec_width);
    avi_write_u32(rec_height);
    write_zeros(4);
}

void write_video_stream() {
    avi_write_fourcc("LIST");
    const uint32_t list_size_at = the_recorder.position;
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
    avi_write_u32(rec_frames_per_second);
    avi_write_u32(0);  // start
    remember(avi_field_video_length);
    avi_write_u32(0);
    remember(avi_field_video_buffer);
    avi_write_u32(0);
    avi_write_u32(0xFFFFFFFFu);  // quality: default
    avi_write_u32(0);            // sample size: variable
    avi_write_u16(0);
    avi_write_u16(0);
    avi_write_u16(rec_width);
    avi_write_u16(rec_height);

    avi_write_fourcc("strf");
    avi_write_u32(40);
    avi_write_u32(40);  // BITMAPINFOHEADER size
    avi_write_u32(rec_width);
    avi_write_u32(rec_height);  // positive; ZMBV stores rows top down whatever the sign
    avi_write_u16(1);           // planes
    avi_write_u16(32);          // bits per pixel
    avi_write_fourcc("ZMBV");
    avi_write_u32(rec_image_bytes);
    write_zeros(4);
    close_list(list_size_at);
}

void write_audio_stream() {
    avi_write_fourcc("LIST");
    const uint32_t list_size_at = the_recorder.position;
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
    Recorder& r = the_recorder;
    avi_write_fourcc("idx1");
    avi_write_u32(r.index_count * avi_index_entry_bytes);
    for (uint32_t i = 0; i < r.index_count; ++i) {
        const AviIndexEntry& e = r.index[i];
        uint8_t bytes[avi_index_entry_bytes];
        std::memcpy(bytes, e.code, 4);
        put_le32(bytes + 4, e.flags);
        put_le32(bytes + 8, e.offset);
        put_le32(bytes + 12, e.size);
        if (avi_write_bytes(bytes, sizeof bytes) != sizeof bytes) return;
    }
}

template <typename T>
void release_array(T*& p) {
    delete[] p;
    p = nullptr;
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

Recorder& recorder_record() { return the_recorder; }

int recorder_set_error(int code) {
    if (the_recorder.status == recorder_ok) the_recorder.status = code;
    return code;
}

size_t avi_write_bytes(const void* data, size_t n) {
    Recorder& r = the_recorder;
    if (r.status != recorder_ok || !r.sink_open) return 0;
    if (n == 0) return 0;
    const size_t written = r.sink.write(r.sink.context, data, n);
    if (written < n) {
        recorder_set_error(recorder_write_error);
        return written;
    }
    r.position += static_cast<uint32_t>(n);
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
    Recorder& r = the_recorder;
    if (r.status == recorder_write_error || !r.sink_open) return;
    uint8_t bytes[4];
    put_le32(bytes, value);
    if (!r.sink.seek(r.sink.context, offset) || r.sink.write(r.sink.context, bytes, 4) < 4)
        recorder_set_error(recorder_write_error);
    if (!r.sink.seek(r.sink.context, r.position)) recorder_set_error(recorder_write_error);
}

bool avi_index_add(const char* code, uint32_t flags, uint32_t offset, uint32_t size) {
    Recorder& r = the_recorder;
    if (r.index_count == r.index_capacity) {
        const uint32_t capacity = r.index_capacity + avi_index_growth;
        AviIndexEntry* grown = new (std::nothrow) AviIndexEntry[capacity];
        if (!grown) {
            recorder_set_error(recorder_out_of_memory);
            return false;
        }
        if (r.index_count) std::memcpy(grown, r.index, r.index_count * sizeof *grown);
        delete[] r.index;
        r.index = grown;
        r.index_capacity = capacity;
    }
    AviIndexEntry& e = r.index[r.index_count++];
    std::memcpy(e.code, code, 4);
    e.flags = flags;
    e.offset = offset;
    e.size = size;
    return true;
}

void avi_begin(const ByteSink& sink) {
    Recorder& r = the_recorder;
    r.status = recorder_ok;
    r.sink = sink;
    r.sink_open = true;
    r.position = 0;
    r.index_count = 0;
    r.index_capacity = 0;
    r.max_chunk_size = 0;
    r.max_video_chunk_size = 0;
    r.movi_base = 0;
    std::memset(r.field_at, 0, sizeof r.field_at);
}

void avi_write_headers() {
    Recorder& r = the_recorder;
    avi_write_fourcc("RIFF");
    remember(avi_field_riff_size);
    avi_write_u32(0);
    avi_write_fourcc("AVI ");

    avi_write_fourcc("LIST");
    const uint32_t hdrl_size_at = r.position;
    avi_write_u32(0);
    avi_write_fourcc("hdrl");
    write_main_header();
    write_video_stream();
    write_audio_stream();
    close_list(hdrl_size_at);

    avi_write_fourcc("LIST");
    remember(avi_field_movi_size);
    avi_write_u32(0);
    r.movi_base = r.position;
    avi_write_fourcc("movi");
}

void avi_write_chunk_indexed(const char* code, const void* data, uint32_t size, uint32_t flags) {
    Recorder& r = the_recorder;
    if (r.status != recorder_ok) return;
    if (!avi_index_add(code, flags, r.position - r.movi_base, size)) return;
    avi_write_fourcc(code);
    avi_write_u32(size);
    avi_write_bytes(data, size);
    if (size & 1) avi_write_u8(0);
    if (r.max_chunk_size < size) r.max_chunk_size = size;
}

AviChunkMark avi_open_video_chunk() {
    AviChunkMark mark;
    mark.chunk_start = the_recorder.position;
    avi_write_fourcc("00dc");
    avi_write_u32(0);
    mark.data_start = the_recorder.position;
    return mark;
}

void avi_close_video_chunk(const AviChunkMark& mark, bool key) {
    Recorder& r = the_recorder;
    const uint32_t size = r.position - mark.data_start;
    if (size & 1) avi_write_u8(0);
    avi_patch_u32(mark.data_start - 4, size);
    if (r.status != recorder_ok) return;
    if (!avi_index_add("00dc", key ? avi_index_keyframe : 0, mark.chunk_start - r.movi_base, size)) return;
    if (r.max_chunk_size < size) r.max_chunk_size = size;
    if (r.max_video_chunk_size < size) r.max_video_chunk_size = size;
}

void avi_finish() {
    Recorder& r = the_recorder;
    if (r.status != recorder_write_error && r.sink_open) {
        // A recording stopped by the size limit, or whose index could not grow, still
        // gets its index and header: lift the error while they are written.
        const int kept = r.status;
        r.status = recorder_ok;
        const uint32_t index_at = r.position;
        write_index();
        avi_patch_u32(r.field_at[avi_field_movi_size], index_at - (r.field_at[avi_field_movi_size] + 4));
        avi_patch_u32(r.field_at[avi_field_riff_size], r.position - 8);
        avi_patch_u32(r.field_at[avi_field_max_bytes_per_second],
                      (r.max_video_chunk_size + rec_audio_chunk_bytes) * rec_frames_per_second);
        avi_patch_u32(r.field_at[avi_field_total_frames], r.frames_written);
        avi_patch_u32(r.field_at[avi_field_suggested_buffer], r.max_chunk_size + 8);
        avi_patch_u32(r.field_at[avi_field_video_length], r.frames_written);
        avi_patch_u32(r.field_at[avi_field_video_buffer], r.max_video_chunk_size + 8);
        avi_patch_u32(r.field_at[avi_field_audio_length], r.samples_written);
        avi_patch_u32(r.field_at[avi_field_audio_buffer], avi_audio_buffer_size);
        if (!r.sink.flush(r.sink.context)) recorder_set_error(recorder_write_error);
        if (r.status == recorder_ok) r.status = kept;
    }
    recorder_release();
}

void recorder_release() {
    Recorder& r = the_recorder;
    if (r.sink_open) {
        if (r.sink.close) r.sink.close(r.sink.context);
        r.sink_open = false;
    }
    r.sink = ByteSink{};
    release_array(r.stream_buffer);
    release_array(r.frame_copy);
    release_array(r.current_image);
    release_array(r.previous_image);
    release_array(r.row_a);
    release_array(r.row_b);
    release_array(r.audio_buffer);
    release_array(r.index);
    r.index_count = 0;
    r.index_capacity = 0;
}
