// The DOS runtime's printf engine against the host C library's snprintf: both must write
// the same text, as the DOS build's reports and file names must match the desktop's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "platform/dos/runtime/rt_format.hpp"

namespace {

// Formats the same arguments with the runtime's engine and with the host's vsnprintf and compares
// the resulting strings. The two variadic wrappers return the text, and expect_all_match runs them
// over every pairing of a format table with a value table. This wrapper also checks that the
// returned length equals the length of the text, which holds only while the output fits the
// buffer. Truncation is therefore tested apart, through a helper that takes the buffer and its
// size.
std::string rt_text(const char* format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    const int n = rt_vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    EXPECT_EQ(n, static_cast<int>(std::strlen(buffer))) << format;
    return buffer;
}

// The reference side. Its buffer is as large as the one in rt_text, so long outputs have the same
// room on both sides.
std::string host_text(const char* format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// The format is fixed, so the full result is the 6 characters of "hello " plus the argument. The
// size is passed on unchanged, including 0, and the engine's return value comes back untouched.
int hello_world_into(char* buffer, size_t size, ...) {
    va_list args;
    va_start(args, size);
    const int n = rt_vsnprintf(buffer, size, "hello %s", args);
    va_end(args);
    return n;
}

#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat"

// Each value goes through a variadic call, so every format in a table must consume exactly one
// argument of type T after the default promotions. The index in the message identifies the failing
// value.
template <typename T>
void expect_all_match(const char* const* formats, size_t format_count, const T* values, size_t value_count) {
    for (size_t f = 0; f < format_count; ++f)
        for (size_t v = 0; v < value_count; ++v)
            EXPECT_EQ(rt_text(formats[f], values[v]), host_text(formats[f], values[v]))
                << "format " << formats[f] << " value index " << v;
}

TEST(RuntimeFormat, IntegersMatchTheHostLibrary) {
    // The table mixes flags that affect one another: %+08d turns 42 into +0000042, and %8.3d turns
    // 7 into five spaces and 007. A zero with precision 0 prints no digits, except under %#.0o,
    // which still prints one 0. The h and hh forms still receive an int and narrow it, so 255
    // under %hhd is -1.
    constexpr const char* formats[] = {"%d",    "%i",      "%5d",    "%-5d|",  "%05d",  "%+d",    "% d",  "%.3d",
                                       "%8.3d", "%-8.3d|", "%+08d",  "%.0d",   "%u",    "%x",     "%X",   "%#x",
                                       "%#X",   "%o",      "%#o",    "%#.0o",  "%08x",  "%#010x", "%hhd", "%hd",
                                       "%hhu",  "%hu",     "%#8.5x", "%-#8o|", "%+.0d", "% 05d"};
    constexpr int values[] = {0, 1, -1, 7, 42, -42, 255, 256, 65535, 65536, 123456789, INT32_MAX, INT32_MIN, -128};
    expect_all_match(formats, std::size(formats), values, std::size(values));
}

TEST(RuntimeFormat, WideIntegersMatchTheHostLibrary) {
    // A precision of 25 exceeds the 19 digits of the largest value, so the engine must supply
    // zeros beyond its own digits.
    constexpr const char* formats[] = {"%lld",     "%llu",    "%llx", "%#llX", "%20lld",
                                       "%-20llu|", "%.25lld", "%llo", "%jd",   "%+lld"};
    // The values on both sides of 2^32 show a lost carry or a dropped upper half when a 64-bit
    // number is handled as two 32-bit words.
    constexpr long long values[] = {0,         -1,        1LL << 32,    (1LL << 32) - 1, 1234567890123456789LL,
                                    INT64_MAX, INT64_MIN, -9876543210LL};
    expect_all_match(formats, std::size(formats), values, std::size(values));
    // size_t and ptrdiff_t are the machine's words.
    EXPECT_EQ(rt_text("%zu %zd %td %zx", size_t{4000000000u}, ptrdiff_t{-5}, ptrdiff_t{77}, size_t{0xABCDEF}),
              host_text("%zu %zd %td %zx", size_t{4000000000u}, ptrdiff_t{-5}, ptrdiff_t{77}, size_t{0xABCDEF}));
    // 3000000000 lies above INT32_MAX, so treating %lu as signed would print a negative number
    // where long has 32 bits.
    EXPECT_EQ(rt_text("%ld %lu %lx", -123456L, 3000000000UL, 0xDEADBEEFUL),
              host_text("%ld %lu %lx", -123456L, 3000000000UL, 0xDEADBEEFUL));
}

TEST(RuntimeFormat, TextCharactersAndPointersMatchTheHostLibrary) {
    // Precision cuts before width pads: %-4.1s| turns hello into an h, three spaces and the bar.
    constexpr const char* formats[] = {"%s", "%10s|", "%-10s|", "%.3s|", "%10.2s|", "%-4.1s|", "%.0s|", "%05s"};
    // The last string has bytes above 0x7F, which are negative where char is signed. The escape
    // ends before the t because t is no hexadecimal digit.
    constexpr const char* values[] = {"", "a", "hello", "PALIMOREVANS", "\xe9t\xe9"};
    expect_all_match(formats, std::size(formats), values, std::size(values));
    constexpr const char* char_formats[] = {"%c", "%3c|", "%-3c|"};
    constexpr int chars[] = {'A', 'z', ' ', 0xE9};
    expect_all_match(char_formats, std::size(char_formats), chars, std::size(chars));
    int object = 0;
    EXPECT_EQ(rt_text("%p %20p| %-20p|", &object, &object, &object),
              host_text("%p %20p| %-20p|", &object, &object, &object));
    // C leaves the text of a null %p to the library and defines none for a null %s, so the host's
    // output alone sets what is expected here.
    EXPECT_EQ(rt_text("%p %8p|", nullptr, nullptr), host_text("%p %8p|", nullptr, nullptr));
    EXPECT_EQ(rt_text("%s|%.2s|", nullptr, nullptr), host_text("%s|%.2s|", nullptr, nullptr));
    EXPECT_EQ(rt_text("100%% %d%%", 5), host_text("100%% %d%%", 5));
}

TEST(RuntimeFormat, StarTakesWidthAndPrecisionFromTheArguments) {
    // A negative width from the arguments means left-justify in its absolute value, so -6 with 42
    // gives 42 and four spaces, like the second field.
    EXPECT_EQ(rt_text("%*d|%-*d|%*d|", 6, 42, 6, 42, -6, 42), host_text("%*d|%-*d|%*d|", 6, 42, 6, 42, -6, 42));
    EXPECT_EQ(rt_text("%.*s|%.*d|%.*f", 3, "abcdef", 5, 12, 2, 3.14159),
              host_text("%.*s|%.*d|%.*f", 3, "abcdef", 5, 12, 2, 3.14159));
    // A negative precision counts as none.
    EXPECT_EQ(rt_text("%.*d|%.*f", -1, 7, -1, 2.5), host_text("%.*d|%.*f", -1, 7, -1, 2.5));
}

TEST(RuntimeFormat, FixedPointMatchesTheHostLibraryDigitForDigit) {
    constexpr const char* formats[] = {"%f",      "%.0f",     "%.1f",    "%.2f", "%.3f", "%.10f", "%.17f",  "%.30f",
                                       "%12.3f|", "%-12.3f|", "%012.3f", "%+f",  "% f",  "%#.0f", "%+08.2f"};
    // 0.5, 1.5 and 2.5 are exact ties under %.0f and go to the even neighbour: 0, 2 and 2. -2.675
    // only looks like a tie, since its stored value is slightly nearer zero, so %.2f gives -2.67.
    // 9.9999999 carries into a new leading digit. Infinity and NaN must ignore the 0 flag and pad
    // with spaces.
    const double values[] = {0.0,
                             -0.0,
                             1.0,
                             -1.0,
                             0.5,
                             1.5,
                             2.5,
                             0.125,
                             0.05,
                             0.15,
                             0.25,
                             0.35,
                             9.9999999,
                             99.995,
                             1e-7,
                             123456.789,
                             1e15 + 0.3,
                             4503599627370497.5,
                             9007199254740993.0,
                             1e22,
                             1e300,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::denorm_min(),
                             -2.675,
                             1.0 / 3.0,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    expect_all_match(formats, std::size(formats), values, std::size(values));
}

TEST(RuntimeFormat, FixedPointOfManyScatteredDoublesMatches) {
    // Bit patterns spread over every exponent, each at several precisions.
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 3000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        // The mask keeps the sign and the 52 fraction bits. The remainder by 0x7FF gives an
        // exponent field from 0 to 2046, never 2047, so neither infinity nor NaN appears, while 0
        // still allows denormals.
        const uint64_t bits = (state & 0x800FFFFFFFFFFFFFu) | ((state >> 11) % 0x7FF) << 52;
        double v;
        std::memcpy(&v, &bits, sizeof v);
        for (const char* format : {"%.0f", "%.6f", "%.20f"})
            ASSERT_EQ(rt_text(format, v), host_text(format, v)) << format;
    }
    // A precision past every double's last digit.
    EXPECT_EQ(rt_text("%.1100f", 0x1p-1074), host_text("%.1100f", 0x1p-1074));
}

TEST(RuntimeFormat, SnprintfTruncatesAndReportsTheWholeLength) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // Size 5 leaves room for four characters and the terminator, yet the result is the 11
    // characters of the full text, as C requires of snprintf.
    EXPECT_EQ(hello_world_into(buffer, 5, "world"), 11);
    EXPECT_STREQ(buffer, "hell");
    EXPECT_EQ(buffer[5], 'x');  // nothing written past the size
    buffer[0] = 'x';
    // With size 0 not even a terminator may be written, so the x set just above must survive.
    EXPECT_EQ(hello_world_into(buffer, 0, "world"), 11);
    EXPECT_EQ(buffer[0], 'x');
    // Size 1 has room for the terminator alone.
    EXPECT_EQ(hello_world_into(buffer, 1, "world"), 11);
    EXPECT_EQ(buffer[0], '\0');
}

}  // namespace
