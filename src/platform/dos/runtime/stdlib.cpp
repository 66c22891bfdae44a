// The C library's <stdlib.h> part that the program uses: the heap, exit and its handlers,
// the environment, number parsing.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/dos/runtime/dos_call.hpp"
#include "platform/dos/runtime/runtime_internal.hpp"

namespace {

// Everything here works on one static Runtime: the heap, the errno cell, and the stack of exit
// handlers. The malloc family turns a null from the rt_heap functions into C's error reporting.
// atexit and __cxa_atexit push onto the same handler stack, which exit pops before it flushes the
// streams and returns to DOS. The strto functions share parse_integer, which yields a magnitude
// and a sign, and each wrapper fits those to its own type. runtime_heap_init has to run before
// anything allocates.
struct ExitHandler {
    void (*function)(void*) = nullptr;
    void* argument = nullptr;
};

// Static, not allocated: registering must work when the heap is full. The program and the
// C++ library's static objects need a few dozen.
constexpr int max_exit_handlers = 128;

struct Runtime {
    RtHeap heap;
    // The storage behind errno, handed out by __errno_location; one cell for the whole program.
    int error = 0;
    ExitHandler exit_handlers[max_exit_handlers];
    int exit_handler_count = 0;
    bool exiting = false;
};
// constinit: a dynamic initializer would run among the static constructors, after crt0 set
// the heap up, and wipe it.
constinit Runtime runtime;

// Lets atexit's argument-less functions share the handler table: the function pointer itself
// travels as the argument and is cast back here.
void call_plain(void* function) { reinterpret_cast<void (*)()>(function)(); }

bool add_exit_handler(void (*function)(void*), void* argument) {
    if (runtime.exit_handler_count >= max_exit_handlers) return false;
    runtime.exit_handlers[runtime.exit_handler_count++] = {function, argument};
    return true;
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// 99 exceeds the largest base, 36, so the terminator or any other non-digit ends the digit loop.
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// strtoull's parse: the magnitude (clamped to `limit` with ERANGE), its sign and the end.
uint64_t parse_integer(const char* text, char** end, int base, uint64_t limit, bool* negative) {
    const char* p = text;
    while (is_space(*p)) ++p;
    *negative = false;
    if (*p == '+' || *p == '-') *negative = *p++ == '-';
    // The prefix is taken only when a hex digit follows: "0x1F" gives 31, but "0xg" parses as 0
    // with the end at the x.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        // The leading 0 is not skipped, so a lone "0" still counts as a digit.
        base = *p == '0' ? 8 : 10;
    }
    if (base < 2 || base > 36) {
        if (end) *end = const_cast<char*>(text);
        errno = EINVAL;
        return 0;
    }
    const char* first_digit = p;
    uint64_t value = 0;
    bool overflow = false;
    const uint64_t unsigned_base = static_cast<uint64_t>(base);
    for (; digit_value(*p) < base; ++p) {
        const uint64_t digit = static_cast<uint64_t>(digit_value(*p));
        // Tests before multiplying, so value cannot wrap. With limit 4294967295, base 10 and value
        // 429496729, digit 5 fits, but 6 lowers the quotient to 429496728 and overflows. The loop
        // goes on so that the end passes all the digits.
        if (value > (limit - digit) / unsigned_base)
            overflow = true;
        else
            value = value * unsigned_base + digit;
    }
    // Without digits the end is the original text, before any skipped spaces or sign.
    if (end) *end = const_cast<char*>(p == first_digit ? text : p);
    if (overflow) {
        errno = ERANGE;
        return limit;
    }
    return value;
}

}  // namespace

RtHeap& runtime_heap() { return runtime.heap; }

void runtime_heap_init() {
    const StartInfo& info = dos_start_info();
    rt_heap_init(runtime.heap, reinterpret_cast<void*>(static_cast<uintptr_t>(info.heap_start)),
                 info.heap_end - info.heap_start);
}

void runtime_terminate(int exit_code) {
    // AL carries the low byte of the code, so 3 gives 0x4C03 and 256 reads as 0.
    for (;;) asm volatile("int $0x21" : : "a"(0x4C00u | (static_cast<uint32_t>(exit_code) & 0xFF)) : "memory");
}

void runtime_fail(const char* line, int exit_code) {
    // Goes straight to the handle, past the streams, so the line must bring its own \r\n.
    dos_write(2, line, static_cast<uint32_t>(std::strlen(line)));
    runtime_terminate(exit_code);
}

extern "C" {

int* __errno_location() { return &runtime.error; }

void* malloc(size_t bytes) {
    void* p = rt_heap_allocate(runtime.heap, bytes, rt_heap_alignment);
    if (!p) errno = ENOMEM;
    return p;
}

void free(void* p) { rt_heap_free(runtime.heap, p); }

void* calloc(size_t count, size_t size) {
    // The division catches a product that would wrap to a small size.
    if (size != 0 && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return nullptr;
    }
    void* p = malloc(count * size);
    if (p) std::memset(p, 0, count * size);
    return p;
}

void* realloc(void* p, size_t bytes) {
    // Handled here because rt_heap_reallocate would return a block for zero bytes.
    if (p && bytes == 0) {
        free(p);
        return nullptr;
    }
    void* moved = rt_heap_reallocate(runtime.heap, p, bytes);
    if (!moved) errno = ENOMEM;
    return moved;
}

void* aligned_alloc(size_t alignment, size_t bytes) {
    void* p = rt_heap_allocate(runtime.heap, bytes, alignment);
    if (!p) errno = (alignment & (alignment - 1)) ? EINVAL : ENOMEM;
    return p;
}

int posix_memalign(void** result, size_t alignment, size_t bytes) {
    // Errors are returned, not put in errno, and *result is written only on success.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = rt_heap_allocate(runtime.heap, bytes, alignment);
    if (!p) return ENOMEM;
    *result = p;
    return 0;
}

size_t malloc_usable_size(void* p) { return rt_heap_usable_size(p); }

int atexit(void (*function)()) { return add_exit_handler(call_plain, reinterpret_cast<void*>(function)) ? 0 : -1; }

// What the compiler registers a static object's destructor with.
int __cxa_atexit(void (*function)(void*), void* argument, void* /*dso*/) {
    return add_exit_handler(function, argument) ? 0 : -1;
}

void* __dso_handle = &__dso_handle;

void exit(int status) {
    // A handler that calls exit again ends the program at once rather than looping.
    if (!runtime.exiting) {
        runtime.exiting = true;
        while (runtime.exit_handler_count > 0) {
            // Copied and popped before the call: a handler may register another, which reuses this
            // slot and runs next.
            const ExitHandler h = runtime.exit_handlers[--runtime.exit_handler_count];
            h.function(h.argument);
        }
    }
    // After the handlers, since they may still print.
    runtime_flush_streams();
    runtime_terminate(status);
}

void _Exit(int status) { runtime_terminate(status); }

void abort() { runtime_fail("PALIMOREVANS: erreur interne (abort)\r\n", 3); }

char* getenv(const char* name) {
    const uint16_t segment = dos_start_info().env_segment;
    if (segment == 0) return nullptr;
    const size_t length = std::strlen(name);
    // The environment is a run of terminated strings closed by an empty one; segment times 16 is
    // its linear address. The result points into that block, not to a copy.
    for (char* p = reinterpret_cast<char*>(static_cast<uintptr_t>(segment) * 16); *p; p += std::strlen(p) + 1)
        if (std::strncmp(p, name, length) == 0 && p[length] == '=') return p + length + 1;
    return nullptr;
}

unsigned long long strtoull(const char* text, char** end, int base) {
    bool negative;
    const uint64_t v = parse_integer(text, end, base, UINT64_MAX, &negative);
    return negative ? 0 - v : v;
}

unsigned long strtoul(const char* text, char** end, int base) {
    bool negative;
    const uint64_t v = parse_integer(text, end, base, ULONG_MAX, &negative);
    return static_cast<unsigned long>(negative ? 0 - v : v);
}

long long strtoll(const char* text, char** end, int base) {
    bool negative;
    const uint64_t limit = uint64_t{LLONG_MAX};
    // One more than the maximum, because the negative range reaches one further; a positive value
    // of that size is caught below.
    const uint64_t v = parse_integer(text, end, base, limit + 1, &negative);
    if (!negative && v > limit) {
        errno = ERANGE;
        return LLONG_MAX;
    }
    // Negated while unsigned, so a magnitude of 2^63 becomes LLONG_MIN without signed overflow.
    return negative ? static_cast<long long>(0 - v) : static_cast<long long>(v);
}

long strtol(const char* text, char** end, int base) {
    bool negative;
    const uint64_t limit = uint64_t{LONG_MAX};
    const uint64_t v = parse_integer(text, end, base, limit + 1, &negative);
    if (!negative && v > limit) {
        errno = ERANGE;
        return LONG_MAX;
    }
    return negative ? static_cast<long>(0 - v) : static_cast<long>(v);
}

int atoi(const char* text) { return static_cast<int>(strtol(text, nullptr, 10)); }
long atol(const char* text) { return strtol(text, nullptr, 10); }
// The most negative value has no positive counterpart, so callers must not pass it; the same holds
// for labs and llabs.
int abs(int v) { return v < 0 ? -v : v; }
long labs(long v) { return v < 0 ? -v : v; }
long long llabs(long long v) { return v < 0 ? -v : v; }

}  // extern "C"
