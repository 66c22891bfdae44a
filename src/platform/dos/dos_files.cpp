// The file operations of files.hpp on DOS handles (interrupt 0x21 through the runtime).
#include <stdio_ext.h>

#include "platform/dos/runtime/dos_call.hpp"
#include "platform/files.hpp"

int file_descriptor(std::FILE* file) { return fileno(file); }

void file_discard_buffered(std::FILE* file) {
    // Drops unread input and unwritten output alike, so nothing pending reaches the descriptor
    // later.
    __fpurge(file);
    std::clearerr(file);
}

// Measures by seeking to the end, then back to the saved position, so the caller's place survives
// a successful call. On failure *length is left untouched.
bool file_stored_length(int descriptor, uint32_t* length) {
    const int64_t here = dos_seek(descriptor, 0, SEEK_CUR);
    const int64_t end = dos_seek(descriptor, 0, SEEK_END);
    if (here < 0 || end < 0 || dos_seek(descriptor, here, SEEK_SET) != here) return false;
    *length = static_cast<uint32_t>(end);
    return true;
}

bool file_truncate(int descriptor, uint32_t length) { return dos_truncate(descriptor, length) == 0; }

bool file_write_at(int descriptor, uint32_t offset, const void* data, size_t n) {
    if (dos_seek(descriptor, offset, SEEK_SET) != static_cast<int64_t>(offset)) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (n > 0) {
        const int32_t written = dos_write(descriptor, bytes, static_cast<uint32_t>(n));
        // Zero must count as failure: on a full disk dos_write returns a short count, then 0, and
        // the loop would never end.
        if (written <= 0) return false;
        bytes += written;
        n -= static_cast<size_t>(written);
    }
    return true;
}

void write_to_stderr(const char* text, size_t n) {
    // The result is dropped, so a failed or short write goes unreported.
    if (n > 0) dos_write(2, text, static_cast<uint32_t>(n));
}
