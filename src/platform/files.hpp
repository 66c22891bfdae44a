// The file operations that the C library's streams cannot do, on the machine's own calls.
//
// A recording is written through a stdio stream; after a write error, and from a crash
// handler, its file is measured, cut and patched through the stream's descriptor with
// these. The ones marked so are safe in a signal handler (no allocation, no lock, no
// stdio), as the crash hook needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The descriptor of an open stream, or -1.
int file_descriptor(std::FILE* file);

// Drops what the stream still buffers, unwritten, and clears its error and end flags.
void file_discard_buffered(std::FILE* file);

// Signal-safe: how many bytes the storage holds for the file (clamped to 32 bits).
bool file_stored_length(int descriptor, uint32_t* length);
// Signal-safe: cuts the file (or extends it with zeroes) to `length` bytes.
bool file_truncate(int descriptor, uint32_t length);
// Signal-safe: writes all of `data` at `offset`, past the stream's buffer.
bool file_write_at(int descriptor, uint32_t offset, const void* data, size_t n);

// Signal-safe: writes `n` bytes of text to standard error as they are.
void write_to_stderr(const char* text, size_t n);
