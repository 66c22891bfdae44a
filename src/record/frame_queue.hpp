// The recording's video frames, encoded on worker threads and handed back in order.
//
// A frame's compressed bytes depend only on its picture, the picture before it and whether
// it is a key frame: the deflate state starts afresh at every frame, and each frame ends
// byte-aligned. So several frames can be encoded at once on other cores and written one
// after another, and the file is byte for byte the one a single encoder writes.
//
// The recording thread queues each frame with its sound and writes the frames that are
// finished at the head of the queue; it waits only when the queue is full, and while it
// waits it encodes the head frame itself if no worker has taken it yet. Pictures are kept
// by the queue (a ring a little longer than the queue), so a frame never refers to memory
// the recording thread changes; the recording thread only copies a picture's indices and
// makes its 256 colours, and the encoders make the 32-bit form's XOR blocks from indices
// and colours, never a whole 32-bit picture. With no worker, every frame is encoded as it
// is queued.
#pragma once

#include <cstdint>

#include "gfx/palette.hpp"
#include "record/format.hpp"
#include "record/zmbv.hpp"

// The most worker threads a queue runs.
constexpr unsigned frame_queue_max_workers = 4;

// A frame ready to be written.
struct EncodedFrame {
    const uint8_t* video;
    uint32_t video_size;
    bool key;
    bool overflow;         // the encoder needed more room than the bound below: nothing usable
    const uint8_t* audio;  // rec_audio_chunk_bytes, little-endian samples
};

// Sets the queue up for a recording, with up to `workers` threads (0: every frame is encoded
// on the caller's thread), in the 32-bit form of the video or its palette form. False when
// memory is short; nothing is held then. A worker that cannot be started is done without.
bool frame_queue_open(unsigned workers, bool palette_form);
// Stops the workers and frees everything; frames still queued are dropped. Safe at any
// point, also when nothing is open.
void frame_queue_close();
// For the benchmarks' floor, kept for the next recordings: with false every picture is still
// made ready as a recording makes it, but no video is encoded (each video chunk is empty),
// so a recording measures everything but the encoder. The file is no film then.
void frame_queue_set_encoding(bool on);
// True while any buffer of the queue is held.
bool frame_queue_holds_buffers();
// The worker threads running.
unsigned frame_queue_workers();

// True when a frame can be queued without waiting for the head to be written.
bool frame_queue_has_room();
// Queues one frame (there must be room): frame8 through palette at level, newly presented
// (fresh) or not, and its sound. A frame that was not presented and has the colours of
// the previous picture repeats it, as the encoder writes a repeat.
void frame_queue_push(FrameKind kind, const uint8_t* frame8, const Palette& palette, uint32_t level, bool fresh,
                      const uint8_t* audio_bytes);
// The oldest queued frame if it is encoded, else null; with wait, it is encoded first
// (null only for an empty queue).
const EncodedFrame* frame_queue_head(bool wait);
// Forgets the head frame once it is written.
void frame_queue_pop();

// The most bytes one encoded video frame takes: at most 9 bits per byte of image or block
// data under the fixed code, plus the headers and the flush.
constexpr uint32_t frame_queue_video_bound = (rec_image_bytes + zmbv_block_table_bytes + 1024) * 9 / 8 + 256;
