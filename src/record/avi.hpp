// The AVI writer: the container of a recording, and the one Recorder record that the
// writer, the deflate encoder, the ZMBV encoder and the recording control share.
//
// Every byte goes through one byte sink that counts the file position, so index offsets
// and the header fields known only at the end never need the file's own position. The
// sink is a stdio stream with a 64 KiB buffer in the program; tests point it at memory.
// Errors funnel into the record's status, and only the first one is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "gfx/palette.hpp"

// Where the recorder's bytes go. write returns how many bytes it took (fewer than asked is
// a failure); seek moves to an absolute offset from the start; flush pushes buffered data
// out; close ends the sink (its result does not matter any more by then).
struct ByteSink {
    void* context = nullptr;
    size_t (*write)(void* context, const void* data, size_t n) = nullptr;
    bool (*seek)(void* context, uint32_t offset) = nullptr;
    bool (*flush)(void* context) = nullptr;
    void (*close)(void* context) = nullptr;
};

// A sink over a stdio stream opened for writing without text translation.
ByteSink stdio_sink(FILE* file);

// One legacy index record; written field by field, 16 bytes little-endian.
struct AviIndexEntry {
    char code[4];
    uint32_t flags;
    uint32_t offset;  // from the "movi" code to the chunk's identifier
    uint32_t size;    // data size without header or pad byte
};

// The header fields that are only known when the recording closes.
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

struct Recorder {
    // The writer.
    int status = 0;                    // RecorderStatus; only the first error is kept
    ByteSink sink{};
    bool sink_open = false;
    char* stream_buffer = nullptr;     // the stdio stream's own buffer, freed after closing it
    uint32_t position = 0;             // bytes written so far: the offset of the next byte
    AviIndexEntry* index = nullptr;
    uint32_t index_count = 0;
    uint32_t index_capacity = 0;
    uint32_t max_chunk_size = 0;
    uint32_t max_video_chunk_size = 0;
    uint32_t field_at[avi_field_count] = {};
    uint32_t movi_base = 0;

    // The ZMBV encoder's images (blue, green, red, 0 per pixel) and XOR row buffers.
    uint8_t* current_image = nullptr;
    uint8_t* previous_image = nullptr;
    uint8_t* row_a = nullptr;
    uint8_t* row_b = nullptr;
    // What the last encoded image was made from, to know a repeat without converting it.
    bool image_known = false;
    Palette image_palette{};
    uint32_t image_level = 0;

    // Recording control.
    bool active = false;
    uint32_t flags = 0;                // bit 0: no real-time pacing
    uint8_t* frame_copy = nullptr;     // the back buffer at the last present
    Palette present_palette{};
    Palette frame_end_palette{};
    bool captured = false;
    uint32_t limit = 0;                // frames, 0 = none
    uint32_t fade = 0;                 // frames
    uint32_t frames_written = 0;
    uint32_t samples_written = 0;
    uint32_t start_tick = 0;
    int16_t* audio_buffer = nullptr;
};

// The one recorder.
Recorder& recorder_record();

// Stores code as the status if no error was recorded yet; returns code.
int recorder_set_error(int code);

// The byte sink: nothing is written while the status is not 0.
size_t avi_write_bytes(const void* data, size_t n);
void avi_write_u8(uint8_t v);
void avi_write_u16(uint16_t v);
void avi_write_u32(uint32_t v);
void avi_write_fourcc(const char* code);

// Overwrites 4 bytes at offset without moving the position. Skipped after a write error.
void avi_patch_u32(uint32_t offset, uint32_t value);

bool avi_index_add(const char* code, uint32_t flags, uint32_t offset, uint32_t size);

// Starts writing into sink: status 0, position 0, empty index, zero chunk maxima.
// The index memory of an earlier recording must have been released.
void avi_begin(const ByteSink& sink);
void avi_write_headers();
void avi_write_chunk_indexed(const char* code, const void* data, uint32_t size, uint32_t flags);

// A video chunk is written in two halves around its data, whose size is not known in
// advance: the size field is patched afterwards.
struct AviChunkMark {
    uint32_t chunk_start;
    uint32_t data_start;
};
AviChunkMark avi_open_video_chunk();
void avi_close_video_chunk(const AviChunkMark& mark, bool key);

// Writes the index and the deferred header fields (unless a write failed), flushes, then
// recorder_release.
void avi_finish();
// Closes the sink if open and frees every buffer of the record. Safe at any point.
void recorder_release();
