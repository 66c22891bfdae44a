// The AVI writer: the container of a recording.
//
// Every byte goes through one byte sink that counts the file position, so index offsets
// and the header fields known only at the end never need the file's own position. The
// sink is a stdio stream with a 64 KiB buffer in the program; tests point it at memory.
// Errors funnel into the writer's status, and only the first one is kept: once it is set,
// nothing more is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "record/status.hpp"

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

// The first error since avi_begin, or ok.
RecorderStatus avi_status();
// Stores status if no error was recorded yet; returns status.
RecorderStatus avi_set_error(RecorderStatus status);
// Bytes written so far: the offset of the next byte.
uint32_t avi_position();

// The byte sink: nothing is written while the status is not ok.
size_t avi_write_bytes(const void* data, size_t n);
void avi_write_u8(uint8_t v);
void avi_write_u16(uint16_t v);
void avi_write_u32(uint32_t v);
void avi_write_fourcc(const char* code);

// Overwrites 4 bytes at offset without moving the position. Skipped after a write error.
void avi_patch_u32(uint32_t offset, uint32_t value);

// Starts writing into sink from position 0 with an empty index, after releasing whatever
// an earlier file left.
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

// Writes the index and the deferred header fields for the frames and sound samples
// written (unless a write failed), flushes, then avi_release. Returns the file's final
// status.
RecorderStatus avi_finish(uint32_t frames, uint32_t samples);
// Closes the sink if open, frees the index and forgets the file. Safe at any point.
void avi_release();
