// Buffered streams on DOS handles. stdin, stdout and stderr are handles 0, 1 and 2; stdout
// and stderr write text, with each \n sent as \r\n, since DOS consoles and text files end
// lines so; fopen's files are binary whatever the mode says. The streams live in a static
// table (a stream can open when the heap is full); a buffer is allocated on first use, and a
// stream whose buffer cannot be allocated works unbuffered.
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos/runtime/dos_call.hpp"
#include "platform/dos/runtime/rt_format.hpp"
#include "platform/dos/runtime/runtime_internal.hpp"

namespace {

enum class Direction : uint8_t { none, reading, writing };

struct Stream {
    int handle = -1;
    bool in_use = false;
    bool readable = false;
    bool writable = false;
    bool append = false;
    bool text = false;  // \n out as \r\n
    bool error = false;
    bool at_end = false;
    bool owns_buffer = false;
    int buffering = _IOFBF;
    Direction direction = Direction::none;
    uint8_t* buffer = nullptr;
    size_t size = 0;      // 0: not yet allocated (or unbuffered)
    size_t position = 0;  // writing: bytes waiting; reading: next byte to hand out
    size_t filled = 0;    // reading: bytes in the buffer
};

constexpr int max_streams = 20;  // the three standard ones and FOPEN_MAX more
constexpr size_t default_buffer_bytes = 16384;

constinit Stream streams[max_streams];  // in use before any constructor runs
// What the program holds as FILE* are these, one per stream: glibc's FILE type is only a
// name here, and the address of an object of it is a constant initializer for stdout.
FILE files[max_streams];

FILE* file_of(Stream* s) { return &files[s - streams]; }

int errno_of_dos(int32_t dos_error) {
    switch (-dos_error) {
    case 2:
    case 3: return ENOENT;
    case 4: return EMFILE;
    case 5: return EACCES;
    case 6: return EBADF;
    default: return EIO;
    }
}

// The standard streams are set up on first use, not by a constructor, so that printf works
// from other files' static constructors too.
void init_standard_streams() {
    static bool done = false;
    if (done) return;
    done = true;
    for (int i = 0; i < 3; ++i) {
        Stream& s = streams[i];
        s.handle = i;
        s.in_use = true;
        s.readable = i == 0;
        s.writable = i != 0;
        s.text = i != 0;
    }
    streams[2].buffering = _IONBF;
    // A console shows lines as they come; a redirected file is written in blocks.
    if (dos_is_device(1)) streams[1].buffering = _IOLBF;
}

Stream* stream_of(FILE* f) {
    init_standard_streams();
    return &streams[f - files];
}

bool raw_write(Stream& s, const uint8_t* data, size_t n) {
    if (s.append && dos_seek(s.handle, 0, SEEK_END) < 0) {
        s.error = true;
        return false;
    }
    const int32_t put = dos_write(s.handle, data, static_cast<uint32_t>(n));
    if (put < 0 || static_cast<size_t>(put) != n) {
        errno = put < 0 ? errno_of_dos(put) : ENOSPC;
        s.error = true;
        return false;
    }
    return true;
}

// Writes what waits in the buffer. On failure it is dropped and the error flag stays set.
bool flush_writes(Stream& s) {
    if (s.direction != Direction::writing) return true;
    const size_t n = s.position;
    s.position = 0;
    s.direction = Direction::none;
    return n == 0 || raw_write(s, s.buffer, n);
}

// Gives back to the file what was read ahead, so that the handle's position is the stream's.
bool drop_reads(Stream& s) {
    if (s.direction != Direction::reading) return true;
    const size_t ahead = s.filled - s.position;
    s.position = s.filled = 0;
    s.direction = Direction::none;
    return ahead == 0 || dos_seek(s.handle, -static_cast<int64_t>(ahead), SEEK_CUR) >= 0;
}

bool ensure_buffer(Stream& s) {
    if (s.buffering == _IONBF) return false;
    if (s.size == 0) {
        s.buffer = static_cast<uint8_t*>(std::malloc(default_buffer_bytes));
        if (!s.buffer) {
            s.buffering = _IONBF;
            return false;
        }
        s.size = default_buffer_bytes;
        s.owns_buffer = true;
    }
    return true;
}

bool begin_writing(Stream& s) {
    if (!s.writable) {
        s.error = true;
        errno = EBADF;
        return false;
    }
    if (s.direction == Direction::reading && !drop_reads(s)) return false;
    s.direction = Direction::writing;
    return true;
}

// Binary bytes into the buffer (or straight out when they do not fit or there is none).
bool put_bytes(Stream& s, const uint8_t* data, size_t n) {
    if (!ensure_buffer(s)) return raw_write(s, data, n);
    if (s.position + n > s.size) {
        if (!flush_writes(s)) return false;
        s.direction = Direction::writing;
        if (n >= s.size) return raw_write(s, data, n);
    }
    std::memcpy(s.buffer + s.position, data, n);
    s.position += n;
    return true;
}

// Text: each line end as \r\n, in pieces small enough for a stack buffer.
bool put_text(Stream& s, const uint8_t* data, size_t n) {
    uint8_t piece[512];
    size_t used = 0;
    for (size_t i = 0; i < n; ++i) {
        if (data[i] == '\n') piece[used++] = '\r';
        piece[used++] = data[i];
        if (used >= sizeof piece - 1) {
            if (!put_bytes(s, piece, used)) return false;
            used = 0;
        }
    }
    return used == 0 || put_bytes(s, piece, used);
}

bool stream_write(Stream& s, const void* data, size_t n) {
    if (!begin_writing(s)) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!(s.text ? put_text(s, bytes, n) : put_bytes(s, bytes, n))) return false;
    if (s.buffering == _IOLBF && std::memchr(data, '\n', n)) return flush_writes(s);
    return true;
}

size_t stream_read(Stream& s, void* data, size_t n) {
    if (!s.readable) {
        s.error = true;
        errno = EBADF;
        return 0;
    }
    if (s.direction == Direction::writing && !flush_writes(s)) return 0;
    auto* out = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < n) {
        if (s.direction == Direction::reading && s.position < s.filled) {
            size_t step = s.filled - s.position;
            if (step > n - done) step = n - done;
            std::memcpy(out + done, s.buffer + s.position, step);
            s.position += step;
            done += step;
            continue;
        }
        s.direction = Direction::none;
        const bool buffered = ensure_buffer(s) && n - done < s.size;
        int32_t got;
        if (buffered) {
            got = dos_read(s.handle, s.buffer, static_cast<uint32_t>(s.size));
            if (got > 0) {
                s.direction = Direction::reading;
                s.position = 0;
                s.filled = static_cast<size_t>(got);
            }
        } else {
            got = dos_read(s.handle, out + done, static_cast<uint32_t>(n - done));
            if (got > 0) done += static_cast<size_t>(got);
        }
        if (got < 0) {
            s.error = true;
            errno = errno_of_dos(got);
            break;
        }
        if (got == 0) {
            s.at_end = true;
            break;
        }
    }
    return done;
}

int stream_seek(Stream& s, int64_t offset, int whence) {
    if (!flush_writes(s)) return -1;
    if (whence == SEEK_CUR && s.direction == Direction::reading) offset -= static_cast<int64_t>(s.filled - s.position);
    s.position = s.filled = 0;
    s.direction = Direction::none;
    const int64_t at = dos_seek(s.handle, offset, whence);
    if (at < 0) {
        errno = EINVAL;
        return -1;
    }
    s.at_end = false;
    return 0;
}

int64_t stream_tell(Stream& s) {
    const int64_t at = dos_seek(s.handle, 0, SEEK_CUR);
    if (at < 0) {
        errno = EBADF;
        return -1;
    }
    if (s.direction == Direction::writing) return at + static_cast<int64_t>(s.position);
    if (s.direction == Direction::reading) return at - static_cast<int64_t>(s.filled - s.position);
    return at;
}

void release_buffer(Stream& s) {
    if (s.owns_buffer) std::free(s.buffer);
    s.buffer = nullptr;
    s.size = 0;
    s.owns_buffer = false;
}

int stream_close(Stream& s) {
    const bool flushed = flush_writes(s);
    const bool closed = dos_close(s.handle) == 0;
    release_buffer(s);
    s = Stream{};
    return flushed && closed ? 0 : EOF;
}

struct FormatTarget {
    Stream* stream;
    bool failed;
};

void to_stream(void* context, const char* data, size_t n) {
    auto* t = static_cast<FormatTarget*>(context);
    if (!t->failed && !stream_write(*t->stream, data, n)) t->failed = true;
}

}  // namespace

void runtime_flush_streams() {
    for (Stream& s : streams)
        if (s.in_use) flush_writes(s);
}

extern "C" {

constinit FILE* stdin = &files[0];
constinit FILE* stdout = &files[1];
constinit FILE* stderr = &files[2];

FILE* fopen(const char* path, const char* mode) {
    init_standard_streams();
    Stream* s = nullptr;
    for (Stream& candidate : streams)
        if (!candidate.in_use && !s) s = &candidate;
    if (!s) {
        errno = EMFILE;
        return nullptr;
    }
    const bool plus = std::strchr(mode, '+') != nullptr;
    int handle;
    switch (mode[0]) {
    case 'r': handle = dos_open(path, plus ? dos_access_read_write : dos_access_read); break;
    case 'w': handle = dos_create(path); break;
    case 'a':
        handle = dos_open(path, plus ? dos_access_read_write : dos_access_write);
        if (handle == -2) handle = dos_create(path);
        break;
    default: errno = EINVAL; return nullptr;
    }
    if (handle < 0) {
        errno = errno_of_dos(handle);
        return nullptr;
    }
    *s = Stream{};
    s->handle = handle;
    s->in_use = true;
    s->readable = mode[0] == 'r' || plus;
    s->writable = mode[0] != 'r' || plus;
    s->append = mode[0] == 'a';
    return file_of(s);
}

int fclose(FILE* f) { return stream_close(*stream_of(f)); }

int fflush(FILE* f) {
    init_standard_streams();
    if (f) return flush_writes(*stream_of(f)) ? 0 : EOF;
    bool ok = true;
    for (Stream& s : streams)
        if (s.in_use && !flush_writes(s)) ok = false;
    return ok ? 0 : EOF;
}

int setvbuf(FILE* f, char* buffer, int mode, size_t size) {
    Stream& s = *stream_of(f);
    init_standard_streams();
    if (mode != _IOFBF && mode != _IOLBF && mode != _IONBF) return -1;
    if (!flush_writes(s) || !drop_reads(s)) return -1;
    release_buffer(s);
    s.buffering = mode;
    if (mode != _IONBF && buffer && size > 0) {
        s.buffer = reinterpret_cast<uint8_t*>(buffer);
        s.size = size;
    }
    return 0;
}

void setbuf(FILE* f, char* buffer) { setvbuf(f, buffer, buffer ? _IOFBF : _IONBF, BUFSIZ); }

size_t fwrite(const void* data, size_t size, size_t count, FILE* f) {
    init_standard_streams();
    if (size == 0 || count == 0) return 0;
    // All or nothing per call: DOS reports only how many bytes went out, and a short write
    // means a full disk, where the count of whole items matters less than the error flag.
    return stream_write(*stream_of(f), data, size * count) ? count : 0;
}

size_t fread(void* data, size_t size, size_t count, FILE* f) {
    init_standard_streams();
    if (size == 0 || count == 0) return 0;
    return stream_read(*stream_of(f), data, size * count) / size;
}

int fgetc(FILE* f) {
    uint8_t c;
    return fread(&c, 1, 1, f) == 1 ? c : EOF;
}
int getc(FILE* f) { return fgetc(f); }
int getchar() { return fgetc(stdin); }

char* fgets(char* line, int size, FILE* f) {
    if (size <= 0) return nullptr;
    int n = 0;
    while (n < size - 1) {
        const int c = fgetc(f);
        if (c == EOF) break;
        line[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (n == 0) return nullptr;
    line[n] = '\0';
    return line;
}

int fputc(int c, FILE* f) {
    const char byte = static_cast<char>(c);
    return fwrite(&byte, 1, 1, f) == 1 ? static_cast<uint8_t>(byte) : EOF;
}
int putc(int c, FILE* f) { return fputc(c, f); }
int putchar(int c) { return fputc(c, stdout); }

int fputs(const char* text, FILE* f) {
    const size_t n = std::strlen(text);
    return n == 0 || fwrite(text, 1, n, f) == n ? 0 : EOF;
}

int puts(const char* text) { return fputs(text, stdout) == 0 && fputc('\n', stdout) != EOF ? 0 : EOF; }

int vfprintf(FILE* f, const char* format, va_list args) {
    init_standard_streams();
    FormatTarget target{stream_of(f), false};
    if (!begin_writing(*target.stream)) return -1;
    const int n = rt_format(to_stream, &target, format, args);
    return target.failed ? -1 : n;
}

int fprintf(FILE* f, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vfprintf(f, format, args);
    va_end(args);
    return n;
}

int vprintf(const char* format, va_list args) { return vfprintf(stdout, format, args); }

int printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vfprintf(stdout, format, args);
    va_end(args);
    return n;
}

int vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
    return rt_vsnprintf(buffer, size, format, args);
}

int snprintf(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = rt_vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

int vsprintf(char* buffer, const char* format, va_list args) { return rt_vsnprintf(buffer, SIZE_MAX, format, args); }

int sprintf(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = rt_vsnprintf(buffer, SIZE_MAX, format, args);
    va_end(args);
    return n;
}

int fseek(FILE* f, long offset, int whence) { return stream_seek(*stream_of(f), offset, whence); }
int fseeko(FILE* f, off_t offset, int whence) { return stream_seek(*stream_of(f), offset, whence); }
int fseeko64(FILE* f, int64_t offset, int whence) { return stream_seek(*stream_of(f), offset, whence); }

long ftell(FILE* f) {
    const int64_t at = stream_tell(*stream_of(f));
    if (at > INT32_MAX) {
        errno = EOVERFLOW;
        return -1;
    }
    return static_cast<long>(at);
}
off_t ftello(FILE* f) { return ftell(f); }
int64_t ftello64(FILE* f) { return stream_tell(*stream_of(f)); }

void rewind(FILE* f) {
    stream_seek(*stream_of(f), 0, SEEK_SET);
    stream_of(f)->error = false;
}

int feof(FILE* f) { return stream_of(f)->at_end; }
int ferror(FILE* f) { return stream_of(f)->error; }
void clearerr(FILE* f) {
    stream_of(f)->at_end = false;
    stream_of(f)->error = false;
}
int fileno(FILE* f) { return stream_of(f)->handle; }

// Drops what the stream buffers, unwritten or unread (<stdio_ext.h>).
void __fpurge(FILE* f) {
    Stream& s = *stream_of(f);
    s.position = s.filled = 0;
    s.direction = Direction::none;
}

int remove(const char* path) {
    const int result = dos_delete(path);
    if (result < 0) errno = errno_of_dos(result);
    return result < 0 ? -1 : 0;
}

}  // extern "C"
