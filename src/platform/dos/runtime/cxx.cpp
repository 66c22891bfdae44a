// What the C++ side of the program needs from a C++ runtime, with exceptions and RTTI off:
// operator new and delete over malloc, the library's error exits, and the std::string
// members that libstdc++ keeps in its shared library.
#include <bits/functexcept.h>
#include <pthread.h>

#include <condition_variable>

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/dos/runtime/rt_format.hpp"
#include "platform/dos/runtime/runtime_internal.hpp"

// libstdc++'s headers declare this instantiation extern; its members are compiled here.
template class std::basic_string<char>;

namespace {

constexpr int internal_error_code = 3;

// The C++ library found an error that would have thrown: one line, then the end.
[[noreturn]] void internal_error(const char* what, const char* detail) {
    char line[200];
    if (detail && *detail)
        std::snprintf(line, sizeof line, "PALIMOREVANS: erreur interne (%s: %s)\r\n", what, detail);
    else
        std::snprintf(line, sizeof line, "PALIMOREVANS: erreur interne (%s)\r\n", what);
    runtime_fail(line, internal_error_code);
}

void* allocate_or_fail(size_t bytes, size_t alignment) {
    void* p = alignment > 16 ? std::aligned_alloc(alignment, bytes) : std::malloc(bytes);
    if (!p) runtime_fail("PALIMOREVANS: memoire insuffisante\r\n", 1);
    return p;
}

}  // namespace

void* operator new(size_t bytes) { return allocate_or_fail(bytes, 0); }
void* operator new[](size_t bytes) { return allocate_or_fail(bytes, 0); }
void* operator new(size_t bytes, std::align_val_t a) { return allocate_or_fail(bytes, static_cast<size_t>(a)); }
void* operator new[](size_t bytes, std::align_val_t a) { return allocate_or_fail(bytes, static_cast<size_t>(a)); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return std::malloc(bytes); }
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept { return std::malloc(bytes); }
void* operator new(size_t bytes, std::align_val_t a, const std::nothrow_t&) noexcept {
    return std::aligned_alloc(static_cast<size_t>(a), bytes);
}
void* operator new[](size_t bytes, std::align_val_t a, const std::nothrow_t&) noexcept {
    return std::aligned_alloc(static_cast<size_t>(a), bytes);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace std {

const nothrow_t nothrow{};

void __throw_bad_alloc() { internal_error("bad_alloc", nullptr); }
void __throw_bad_array_new_length() { internal_error("bad_array_new_length", nullptr); }
void __throw_bad_function_call() { internal_error("bad_function_call", nullptr); }
void __throw_bad_cast() { internal_error("bad_cast", nullptr); }
void __throw_logic_error(const char* what) { internal_error("logic_error", what); }
void __throw_domain_error(const char* what) { internal_error("domain_error", what); }
void __throw_invalid_argument(const char* what) { internal_error("invalid_argument", what); }
void __throw_length_error(const char* what) { internal_error("length_error", what); }
void __throw_out_of_range(const char* what) { internal_error("out_of_range", what); }
void __throw_runtime_error(const char* what) { internal_error("runtime_error", what); }
void __throw_range_error(const char* what) { internal_error("range_error", what); }
void __throw_overflow_error(const char* what) { internal_error("overflow_error", what); }
void __throw_underflow_error(const char* what) { internal_error("underflow_error", what); }
void __throw_system_error(int code) {
    char number[16];
    std::snprintf(number, sizeof number, "%d", code);
    internal_error("system_error", number);
}
// The library's format uses printf's conversions (%s, %zu, %lu).
void __throw_out_of_range_fmt(const char* format, ...) {
    char what[120];
    va_list args;
    va_start(args, format);
    rt_vsnprintf(what, sizeof what, format, args);
    va_end(args);
    internal_error("out_of_range", what);
}

}  // namespace std

extern "C" {

void __cxa_pure_virtual() { internal_error("pure virtual", nullptr); }

void __assert_fail(const char* assertion, const char* file, unsigned int line, const char* function) {
    std::fprintf(stderr, "PALIMOREVANS: %s:%u: %s: assertion `%s' non verifiee\n", file, line, function, assertion);
    std::fflush(stderr);
    runtime_terminate(internal_error_code);
}

// The program has one thread: std::mutex's locks are always free.
int pthread_mutex_lock(pthread_mutex_t*) { return 0; }
int pthread_mutex_unlock(pthread_mutex_t*) { return 0; }
int pthread_mutex_trylock(pthread_mutex_t*) { return 0; }
int pthread_cond_destroy(pthread_cond_t*) noexcept { return 0; }

}  // extern "C"

// std::condition_variable for one thread: nobody else can be waiting, so notifying does
// nothing, and a wait could never end (the frame queue waits only for worker threads,
// which never start here).
namespace std {
condition_variable::condition_variable() noexcept {}
condition_variable::~condition_variable() noexcept {}
void condition_variable::notify_one() noexcept {}
void condition_variable::notify_all() noexcept {}
void condition_variable::wait(unique_lock<mutex>&) {
    internal_error("condition_variable::wait sans autre fil", nullptr);
}
}  // namespace std
