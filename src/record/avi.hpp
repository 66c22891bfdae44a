// The AVI writer: the container of a recording.
//
// Every byte goes through one byte sink that counts the file position, so index offsets
// and the header fields known only at the end never need the file's own position. The
// sink is a stdio stream with a 64 KiB buffer in the program; tests point it at memory.
// Errors funnel into the writer's status, and only the first one is kept: once it is set,
// nothing more is written.
//
// A recording must survive what can go wrong around it. The recorder marks the end of
// every whole frame; every few seconds of recording the header is brought up to date, so
// that even a killed program leaves a file that plays up to that point. After a write
// error (a full disk, a file-size limit) the file is finished from what reached the
// storage: cut after the last whole frame there, the index after it if it fits, the header
// patched in place. A crash handler can run the same finish with plain system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "record/status.hpp"

// Where the recorder's bytes go. write returns how many bytes it took (fewer than asked is
// a failure); seek moves to an absolute offset from the start; flush pushes buffered data
// out; close ends the sink (its result does not matter any more by then).
//
// The last four finish a file after a failure (a sink without them cannot be finished
// then). discard forgets whatever is buffered and not yet written, so that nothing stale
// reaches the file later. The other three act on what reached the storage, past any
// buffer, and must be safe in a crash handler (plain system calls: no lock, no allocation):
// stored_length tells how many bytes that is, truncate cuts it, write_at writes all n bytes
// at an offset or fails.
struct ByteSink {
    void* context = nullptr;
    size_t (*write)(void* context, const void* data, size_t n) = nullptr;
    bool (*seek)(void* context, uint32_t offset) = nullptr;
    bool (*flush)(void* context) = nullptr;
    void (*close)(void* context) = nullptr;
    void (*discard)(void* context) = nullptr;
    bool (*stored_length)(void* context, uint32_t* length) = nullptr;
    bool (*truncate)(void* context, uint32_t length) = nullptr;
    bool (*write_at)(void* context, uint32_t offset, const void* data, size_t n) = nullptr;
};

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
// an earlier file left. A sink that cannot seek is refused at once (write_error, and
// avi_sink_cannot_seek): the header is completed by seeking back, so nothing is written.
void avi_begin(const ByteSink& sink);
// The same into a stdio stream opened for writing without text translation; the stream is
// closed with the file.
void avi_begin_stdio(FILE* file);
// True when the sink given to the last avi_begin could not seek.
bool avi_sink_cannot_seek();
// From here on the file's bytes go to the writer thread of block_writer.hpp, whose blocks
// must be open; false when it could not start (they are then written here, as before).
bool avi_start_writer_thread();
// bits_per_pixel: the picture as the video decodes, 32 for the default form of ZMBV, 8 for
// its palette form (whose palette travels in the stream, so the format holds none).
void avi_write_headers(uint16_t bits_per_pixel = 32);
void avi_write_chunk_indexed(const char* code, const void* data, uint32_t size, uint32_t flags);

// A video chunk whose data is complete: written whole (its size is known, so nothing is
// patched afterwards), then indexed, a key frame or not.
void avi_write_video_chunk(const void* data, uint32_t size, bool key);

// Marks the end of a whole frame: frames and samples are the totals written so far. Every
// avi_progress_patch_frames frames the header's sizes and lengths are patched for them.
void avi_end_frame(uint32_t frames, uint32_t samples);

// How a file ended: its status and the video frames it holds.
struct AviFinish {
    RecorderStatus status;
    uint32_t frames;
};
// Writes the index and the deferred header fields for the frames and sound samples
// written, flushes, then avi_release. After a write error (before or during this close)
// the file is instead finished from what reached the storage, with the frames that are
// there whole, and the status stays write_error.
AviFinish avi_finish(uint32_t frames, uint32_t samples);
// The same finish from a crash handler, also in the middle of avi_finish: only the storage
// operations of the sink, on what reached the storage, nothing freed. Stores the frames in
// the file; false when no file was open (none, or it was finished and closed already).
bool avi_finish_in_crash(uint32_t* frames);
// Closes the sink if open, frees the index and forgets the file. Safe at any point.
void avi_release();
