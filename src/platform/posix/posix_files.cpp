// The file operations of files.hpp on POSIX descriptors (the desktop, and the browser's
// in-memory file system).
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/files.hpp"

namespace {

// A program started with a standard descriptor closed (`2>&-`) hands that number to the first
// file it opens: the recording would then be standard error, and every line meant for the
// terminal (the crash line among them) would land in the film. So before main runs, and
// before anything can be opened, each closed one of 0, 1 and 2 gets /dev/null; taken in
// order, the lowest free number is always the one being filled.
struct StandardDescriptors {
    StandardDescriptors() {
        for (int fd = 0; fd <= 2; ++fd) {
            if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
            const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd) close(opened);
        }
    }
};
const StandardDescriptors standard_descriptors;

}  // namespace

int file_descriptor(std::FILE* file) { return fileno(file); }

void file_discard_buffered(std::FILE* file) {
    __fpurge(file);
    std::clearerr(file);
}

bool file_stored_length(int descriptor, uint32_t* length) {
    struct stat st;
    if (fstat(descriptor, &st) != 0 || st.st_size < 0) return false;
    *length = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), UINT32_MAX));
    return true;
}

bool file_truncate(int descriptor, uint32_t length) { return ftruncate(descriptor, static_cast<off_t>(length)) == 0; }

bool file_write_at(int descriptor, uint32_t offset, const void* data, size_t n) {
    if (lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(offset)) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (n > 0) {
        const ssize_t written = ::write(descriptor, bytes, n);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        n -= static_cast<size_t>(written);
    }
    return true;
}

void write_to_stderr(const char* text, size_t n) {
    while (n > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, n);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text += written;
        n -= static_cast<size_t>(written);
    }
}
