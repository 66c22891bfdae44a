// The recording's file writes on a thread of their own.
//
// Copying a recording into the system's file cache costs the recording thread about as much
// as drawing its photo filter; here it hands the file's bytes over in blocks of a mebibyte,
// in file order, and a writer thread puts them into the byte sink while the recording
// draws and encodes the next frames. A block is a run of bytes at a file offset followed by
// the header patches made while it filled, which the writer applies after its bytes: a
// patch only ever touches bytes written before it, and a header never claims frames the
// storage does not hold yet.
//
// A write that fails is seen by the recording late, at its next handing over of bytes; the
// writer keeps the offset where the failed bytes began and writes nothing after it, so the
// file is cut at the last whole frame before that offset, the frame a writer on the
// recording thread would have failed at. Only one writer exists; it is used by the AVI
// writer alone.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteSink;

// The blocks; false when memory is short (nothing is held then).
bool block_writer_open();
// Stops the thread without writing what is still queued, and frees the blocks. Safe at any
// point, also when nothing is open.
void block_writer_close();
bool block_writer_holds_buffers();

// Starts the thread writing into sink from file offset `position` (where the sink stands);
// false when no thread starts (the caller then writes the sink itself).
bool block_writer_start(const ByteSink& sink, uint32_t position);
bool block_writer_running();
// Stops the thread without writing what is still queued; the blocks are kept for the next
// start.
void block_writer_stop();

// The next n bytes of the file, copied into the block being filled; a full block is handed
// over (waiting for a free one). False, taking nothing, once a write has failed.
bool block_writer_append(const void* data, size_t n);
// Four bytes to overwrite at offset, after the bytes appended so far. False once a write
// has failed.
bool block_writer_patch(uint32_t offset, const uint8_t bytes[4]);
// Hands the block being filled over now, even if it is not full.
void block_writer_hand_over();
// Hands everything over and waits until it is written: true when every write worked.
bool block_writer_flush();
// Waits until the writer has finished with what it was handed (after a failure it skips
// it) and forgets the block being filled: the sink is then left to the caller.
void block_writer_drop();

// True once a write has failed, and the offset of the first byte that did not get written
// (0xFFFFFFFF when what failed was a header patch, which cuts nothing).
bool block_writer_failed();
uint32_t block_writer_failed_at();

// Signal-safe, from a crash handler: lets the writer finish the blocks it was handed (for
// a second at most), then stops it writing anything more, so that the file can be finished
// from what reached the storage without a write landing after it.
void block_writer_settle_in_crash();
