// The DOS runtime inside DOSBox: one program that goes through what DEMO.EXE takes from
// it and prints one line per part, "ok <part>" or "FAIL <part>: <what>", then "SMOKE FIN
// <failures>". run.sh starts it as `SMOKE.EXE un "deux trois"  quatre` with SMOKEVAR=bonjour
// set, redirects stdout to a file and checks the lines and the exit code (0, or 2 on a
// failure). `SMOKE.EXE new`, `SMOKE.EXE string` and `SMOKE.EXE assert` end the program the
// ways that have no return: a failing plain new, a C++ library error and a failed assert.
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "platform/dos/runtime/dos_call.hpp"

namespace {

// Drives the runtime through its ordinary library interface and reports by printed lines. main
// runs the parts in a fixed order, and each hands its verdict to check, which prints it and counts
// failures in the one shared counter. A failed part does not stop the later ones, and the final
// count decides the exit code. A single command-line argument diverts main into end_abnormally
// before any part runs. Durations and sizes are printed as well, but apart from the sleep test no
// duration is judged.
int failures = 0;

// The text in what is printed only on failure, so callers may pass the offending output itself, as
// check_formatting does with its line.
void check(const char* part, bool ok, const char* what) {
    if (ok) {
        std::printf("ok %s\n", part);
    } else {
        std::printf("FAIL %s: %s\n", part, what);
        ++failures;
    }
}

// A static constructor that must have run before main.
struct Constructed {
    int value;
    Constructed() : value(1234) {}
};
// If the start-up skipped constructors, zeroed static storage would leave value at 0;
// check_library expects 1234.
Constructed constructed;

// Comparing bits tells -0.0 from 0.0, which == treats as equal. The memcpy reads the
// representation without breaking the aliasing rules.
uint64_t bits_of(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}
uint32_t bits_of(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// 3 s and 250000000 ns give 3250. The result wraps at 32 bits, but the unsigned difference of two
// readings stays right for intervals shorter than the wrap.
uint32_t milliseconds_now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint32_t>(t.tv_sec) * 1000 + static_cast<uint32_t>(t.tv_nsec / 1000000);
}

// Each byte follows from its offset alone, so any position of the file can be verified without a
// copy: offset 1 gives 0x9E, offset 2 gives 0x3C. Neighbouring offsets always differ, so a read
// that is one byte off shows up.
uint8_t pattern(uint32_t i) { return static_cast<uint8_t>((i * 2654435761u) >> 24); }

void check_arguments(int argc, char** argv) {
    // argc is tested first, so the short-circuit keeps strcmp away from missing arguments. The
    // quoted pair must arrive as one argument and the double space must not produce an empty one.
    const bool ok = argc == 4 && std::strcmp(argv[1], "un") == 0 && std::strcmp(argv[2], "deux trois") == 0 &&
                    std::strcmp(argv[3], "quatre") == 0 && std::strstr(argv[0], "SMOKE.EXE") != nullptr;
    check("arguments", ok, argc > 0 ? argv[0] : "no argv[0]");
}

void check_formatting() {
    char line[128];
    std::snprintf(line, sizeof line, "%d|%5u|%-4x|%08.3f|%s|%lld|%c|%%", -42, 7u, 0xABu, 3.14159, "dos",
                  -1234567890123LL, 'Z');
    // Width counts the whole field: 3.14159 under %08.3f becomes 0003.142, eight characters with
    // the point. The %lld value does not fit in 32 bits, so a wrong argument size would also spoil
    // the %c after it.
    check("snprintf", std::strcmp(line, "-42|    7|ab  |0003.142|dos|-1234567890123|Z|%") == 0, line);
    std::snprintf(line, sizeof line, "%.20f", 1.0 / 3.0);
    // Twenty decimals go past what a double holds of 1/3, so the tail 1483 comes from its exact
    // binary value and not from padding.
    check("snprintf-f", std::strcmp(line, "0.33333333333333331483") == 0, line);
    check("fprintf-stderr", std::fprintf(stderr, "smoke: une ligne sur stderr\n") > 0, "fprintf failed");
}

void check_file() {
    // The size is 96 whole chunks, so the write loop ends exactly on it. The middle offset,
    // 1572871, lies 7 bytes past a chunk boundary.
    constexpr uint32_t size = 3 * 1024 * 1024, chunk = 32768, middle = 1536 * 1024 + 7;
    static uint8_t block[chunk];
    std::FILE* f = std::fopen("BIG.DAT", "wb");
    if (!f) return check("file-write", false, "fopen");
    bool ok = true;
    const uint32_t write_start = milliseconds_now();
    for (uint32_t at = 0; at < size && ok; at += chunk) {
        for (uint32_t i = 0; i < chunk; ++i) block[i] = pattern(at + i);
        ok = std::fwrite(block, 1, chunk, f) == chunk;
    }
    ok = std::ftell(f) == static_cast<long>(size) && ok;
    // fclose stands first so that the stream is closed even after a failed write; it also reports
    // an error in flushing the last buffered bytes.
    check("file-write", std::fclose(f) == 0 && ok, "fwrite or fclose");
    const uint32_t write_ms = milliseconds_now() - write_start;

    f = std::fopen("BIG.DAT", "rb");
    if (!f) return check("file-read", false, "fopen");
    ok = true;
    // Odd sizes, so that reads straddle the stream's buffer.
    uint32_t at = 0;
    const uint32_t read_start = milliseconds_now();
    // 3145728 bytes make 314 full reads and a last one of 3530; the next returns 0 and ends the
    // loop. A mismatch clears ok and stops it earlier.
    for (size_t n; ok && (n = std::fread(block, 1, 10007, f)) > 0; at += static_cast<uint32_t>(n))
        for (size_t i = 0; i < n; ++i) ok = ok && block[i] == pattern(at + static_cast<uint32_t>(i));
    check("file-read", ok && at == size && std::feof(f) && !std::ferror(f), "content or length");
    // Figures, not checks: the tick clock steps by 55 ms, and DOSBox's speed is the host's.
    std::printf("measure: 3 Mio written in %u ms, read and compared in %u ms\n", static_cast<unsigned>(write_ms),
                static_cast<unsigned>(milliseconds_now() - read_start));

    // Reading one byte leaves the position at middle + 1, so the relative seek by -2 below must
    // land on middle - 1. That holds only if SEEK_CUR counts from the stream's logical position
    // and not from how far its buffer was filled.
    ok = std::fseek(f, middle, SEEK_SET) == 0 && std::fgetc(f) == pattern(middle) && std::ftell(f) == middle + 1;
    ok = ok && std::fseek(f, -2, SEEK_CUR) == 0 && std::fgetc(f) == pattern(middle - 1);
    ok = ok && std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) == static_cast<long>(size);
    check("file-seek", ok, "fseek/ftell");
    std::fclose(f);

    // From here the DOS calls are used directly, without a stream. After the cut to 1000000 bytes,
    // offset 999999 must still hold its old byte and the read after it must return 0 for end of
    // file.
    const int handle = dos_open("BIG.DAT", dos_access_read_write);
    ok = handle >= 0 && dos_truncate(handle, 1000000) == 0 && dos_seek(handle, 0, SEEK_END) == 1000000;
    ok = ok && dos_seek(handle, 999999, SEEK_SET) == 999999;
    uint8_t last = 0;
    ok = ok && dos_read(handle, &last, 1) == 1 && last == pattern(999999) && dos_read(handle, &last, 1) == 0;
    ok = ok && !dos_is_device(handle) && dos_is_device(1) == dos_is_device(1);
    check("file-truncate", dos_close(handle) == 0 && ok, "dos_truncate");

    // The reopening has to fail with ENOENT, which shows both that the file is gone and that the
    // DOS error reached errno.
    check("file-remove", std::remove("BIG.DAT") == 0 && std::fopen("BIG.DAT", "rb") == nullptr && errno == ENOENT,
          "remove");
}

void check_environment_and_time() {
    const char* v = std::getenv("SMOKEVAR");
    check("getenv", v && std::strcmp(v, "bonjour") == 0, v ? v : "null");
    // SMOKEVA is a proper prefix of SMOKEVAR, so a lookup that compares the name without requiring
    // the '=' after it would wrongly find it.
    check("getenv-missing", std::getenv("SMOKEVA") == nullptr, "prefix matched");
    const time_t now = std::time(nullptr);
    check("time", now > 1577836800, "before 2020");
    // DOSBox takes the host's local clock: run.sh compares this with its own.
    std::printf("calendar: %lld\n", static_cast<long long>(now));
    timespec a{}, b{};
    clock_gettime(CLOCK_MONOTONIC, &a);
    clock_gettime(CLOCK_MONOTONIC, &b);
    // Equal readings pass, since two calls may fall within the same clock tick.
    check("clock_gettime", b.tv_sec > a.tv_sec || (b.tv_sec == a.tv_sec && b.tv_nsec >= a.tv_nsec), "went back");
    const uint32_t before = milliseconds_now();
    const timespec pause{0, 200000000};
    // Flag 0 makes the 200 ms relative. The call returns its error number directly instead of
    // setting errno.
    const bool slept = clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr) == 0;
    check("clock_nanosleep", slept && milliseconds_now() - before >= 200, "woke early");
}

void check_heap() {
    // Megabyte blocks chained through their first word until none is left.
    void* chain = nullptr;
    uint32_t count = 0;
    // The list lives inside the blocks because a container would need heap memory of its own while
    // the heap is being used up.
    while (void* p = std::malloc(1 << 20)) {
        *static_cast<void**>(p) = chain;
        chain = p;
        ++count;
    }
    // errno is read before the second malloc, so it belongs to the call that ended the loop.
    const bool failed_cleanly = errno == ENOMEM && std::malloc(1 << 20) == nullptr;
    char* nothrow = new (std::nothrow) char[1 << 20];
    while (chain) {
        // The link must be read before free, as it is stored in the block being released.
        void* next = *static_cast<void**>(chain);
        std::free(chain);
        chain = next;
    }
    // One request as large as all the blocks together can succeed only if the freed neighbours
    // were merged.
    void* again = std::malloc(static_cast<size_t>(count) << 20);
    std::printf("heap: %u Mio\n", static_cast<unsigned>(count));
    check("malloc-exhaustion", count >= 8 && failed_cleanly && nothrow == nullptr && again != nullptr,
          "no clean failure or no room after freeing");
    std::free(again);
    void* aligned = std::aligned_alloc(256, 1000);
    check("aligned_alloc", aligned && reinterpret_cast<uintptr_t>(aligned) % 256 == 0, "alignment");
    std::free(aligned);
}

void measure_copies() {
    constexpr size_t bytes = 1 << 20;
    constexpr int rounds = 64;
    // Four spare bytes leave room for a destination shifted by up to 3.
    auto* a = static_cast<uint8_t*>(std::malloc(bytes + 4));
    auto* b = static_cast<uint8_t*>(std::malloc(bytes + 4));
    if (!a || !b) return check("memcpy", false, "no memory");
    std::memset(a, 0x5A, bytes + 4);
    const uint32_t start = milliseconds_now();
    for (int i = 0; i < rounds; ++i) std::memcpy(b + (i & 3), a, bytes);  // aligned and not
    const uint32_t copy_ms = milliseconds_now() - start;
    // The last round is i = 63, and 63 & 3 is 3, so the final copy lies at b + 3.
    check("memcpy", std::memcmp(b + 3, a, bytes) == 0, "copy differs");
    std::printf("measure: memcpy %d Mio in %u ms\n", rounds, static_cast<unsigned>(copy_ms));
    std::free(a);
    std::free(b);
}

void check_library() {
    std::string s = "PALIMO";
    s += "REVANS";
    s.insert(0, 3, '-');
    std::string t = s.substr(3, 6) + std::to_string(70);
    // Three dashes and six letters put REV at index 9; substr(3, 6) cuts out PALIMO, and 70 is
    // appended as text.
    check("std::string", s == "---PALIMOREVANS" && t == "PALIMO70" && s.find("REV") == 9, s.c_str());
    std::vector<int> v;
    // 37 shares no factor with 1000, so the values are 0 to 999 in mixed order and sum to 499500.
    // There is no reserve, so the vector has to reallocate as it grows.
    for (int i = 0; i < 1000; ++i) v.push_back((i * 37) % 1000);
    int64_t sum = 0;
    for (int x : v) sum += x;
    check("std::vector", v.size() == 1000 && sum == 499500, "sum");
    int captured = 5;
    std::function<int(int)> f = [&captured](int x) { return x * captured; };
    check("std::function", f(7) == 35, "call");
    check("static-constructor", constructed.value == 1234, "not run");
}

void check_arithmetic() {
    // volatile keeps the compiler from folding the divisions, so they are carried out at run time.
    // The signed remainder takes the dividend's sign, hence -75719.
    volatile uint64_t n = 0xFEDCBA9876543210u, d = 0x12345u;
    volatile int64_t sn = -1234567890123456789, sd = 98765;
    const bool ok =
        n / d == 0xE0004FA01C4DuLL && n % d == 0x10A4Fu && sn / sd == -12500054575238LL && sn % sd == -75719;
    check("division64", ok, "wrong quotient");
    volatile double two = 2.0, x = -2.5;
    volatile float two_f = 2.0f;
    // 1e300 lies far outside any 64-bit integer, so floor cannot go through an integer conversion.
    // ceil(-0.5) must keep the sign of zero, which only the bit comparison shows.
    const bool exact = bits_of(std::sqrt(two)) == 0x3FF6A09E667F3BCDu && bits_of(std::sqrt(two_f)) == 0x3FB504F3u &&
                       std::floor(x) == -3.0 && std::ceil(x) == -2.0 && std::trunc(x) == -2.0 &&
                       std::floor(1e300) == 1e300 && std::fabs(x) == 2.5 && bits_of(std::ceil(-0.5)) == bits_of(-0.0);
    check("math", exact, "sqrt/floor/ceil bits");
}

[[noreturn]] void end_abnormally(const char* how) {
    if (std::strcmp(how, "new") == 0) {
        std::vector<char*> blocks;
        // Reserving first keeps the vector's own growth out of the way, so that within 1000 blocks
        // it is the plain new that fails.
        blocks.reserve(1000);
        for (;;) blocks.push_back(new char[1 << 20]);
    }
    if (std::strcmp(how, "string") == 0) {
        std::string s = "court";
        // The string has 5 characters, so index 9 is out of range for at(); volatile hides that
        // from the compiler.
        volatile size_t at = 9;
        std::printf("%c\n", s.at(at));
    }
    // how is never null here, so the assert fails for any other word. The exit is reached only if
    // NDEBUG removes the assert, and it keeps the noreturn promise then.
    assert(how == nullptr);
    std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2) end_abnormally(argv[1]);
    check_arguments(argc, argv);
    check_formatting();
    check_file();
    check_environment_and_time();
    check_heap();
    check_library();
    check_arithmetic();
    measure_copies();
    std::printf("SMOKE FIN %d\n", failures);
    return failures == 0 ? 0 : 2;
}
