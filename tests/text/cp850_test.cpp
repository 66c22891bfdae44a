// UTF-8 decoding and the conversion to code page 850.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "text/cp850.hpp"

namespace {

struct Decoded {
    std::string bytes;
    uint32_t code_point;
    int length;  // bytes the cursor moves
};

TEST(Utf8Decode, ShapesOfSequences) {
    const Decoded cases[] = {
        {"A", 'A', 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x80\x99", 0x2019, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xC3\x41", 0xFFFD, 1},  // missing continuation: the A is kept
        {"\xE2\x82", 0xFFFD, 2},  // cut short by the terminator, which is kept
        {"\x80", 0xFFFD, 1},      // stray continuation byte
        {"\xF8\x88\x80\x80\x80", 0xFFFD, 1},
        {"\xC0\xAF", 0x2F, 2},              // overlong, not rejected
        {"\xED\xA0\x80", 0xD800, 3},        // surrogate, not rejected
        {"\xF4\x90\x80\x80", 0x110000, 4},  // above U+10FFFF, not rejected
    };
    for (const Decoded& c : cases) {
        const char* cursor = c.bytes.c_str();
        EXPECT_EQ(utf8_decode(cursor), c.code_point) << c.bytes;
        EXPECT_EQ(cursor - c.bytes.c_str(), c.length) << c.bytes;
    }
}

struct Converted {
    const char* utf8;
    const char* cp850;
};

TEST(Utf8ToCp850, Substitutions) {
    const Converted cases[] = {
        {"\xC3\xA9", "\x82"},
        {"l\xE2\x80\x99objectif", "l'objectif"},
        {"\xE2\x80\x98x\xCA\xBC", "'x'"},
        {"attends\xE2\x80\xA6", "attends..."},
        {"5 \xE2\x82\xAC", "5 EUR"},
        {"\xC3\x41", "?A"},
        {"\xE2\x80\x9C"
         "a"
         "\xE2\x80\x9D",
         "\"a\""},
        {"a\xE2\x80\x93"
         "b\xE2\x80\x94"
         "c\xE2\x88\x92"
         "d",
         "a-b-c-d"},
        {"\xC5\x92uvre \xC5\x93il", "OEuvre oeil"},
        {"a\xC2\xA0"
         "b\xE2\x80\x89"
         "c\xE2\x80\xAF"
         "d",
         "a b c d"},
        {"ligne\r\nsuite\r", "ligne\nsuite"},
        {"\x01\x0C\x0E\x7F", "\x01\x0C\x0E\x7F"},
        {"\xC2\x80\xC2\x9F", "??"},                // C1 controls have no code
        {"\xF0\x9F\x98\x80 \xEF\xBF\xBD", "? ?"},  // emoji, U+FFFD itself
        {"\xC0\x80x", "?x"},                       // an overlong NUL does not end the text
        {"\xC2\xAB"
         "Qui \xC3\xA9taient-ils ?\xC2\xBB",
         "\xAEQui \x82taient-ils ?\xAF"},
        // The French letters, lower case then capitals.
        {"\xC3\xA0\xC3\xA2\xC3\xA7\xC3\xA8\xC3\xA9\xC3\xAA\xC3\xAB\xC3\xAE\xC3\xAF\xC3\xB4\xC3\xB9\xC3\xBB\xC3\xBC\xC3"
         "\xBF",
         "\x85\x83\x87\x8A\x82\x88\x89\x8C\x8B\x93\x97\x96\x81\x98"},
        {"\xC3\x80\xC3\x82\xC3\x87\xC3\x88\xC3\x89\xC3\x8A\xC3\x8B\xC3\x8E\xC3\x8F\xC3\x94\xC3\x99\xC3\x9B\xC3\x9C",
         "\xB7\xB6\x80\xD4\x90\xD2\xD3\xD7\xD8\xE2\xEB\xEA\x9A"},
    };
    for (const Converted& c : cases) EXPECT_EQ(std::string(utf8_to_cp850(c.utf8)), std::string(c.cp850)) << c.utf8;
}

TEST(Utf8ToCp850, LatinOneFillsDistinctUpperCodes) {
    // U+00A1..U+00FF each have their own code page 850 code in the upper half.
    std::set<int> codes;
    for (int cp = 0xA1; cp <= 0xFF; ++cp) {
        const char utf8[3] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F)), 0};
        const std::string out = utf8_to_cp850(utf8);
        ASSERT_EQ(out.size(), 1u) << cp;
        const int code = static_cast<uint8_t>(out[0]);
        EXPECT_GE(code, 0x80) << cp;
        codes.insert(code);
    }
    EXPECT_EQ(codes.size(), 95u);
}

TEST(Utf8ToCp850, OutputStopsAt511Characters) {
    const std::string long_text(600, 'x');
    EXPECT_EQ(std::string(utf8_to_cp850(long_text.c_str())), std::string(511, 'x'));

    // A replacement that does not fit is cut at the end of the buffer.
    const std::string near_end = std::string(509, 'a') + "\xE2\x80\xA6" + "zzz";
    EXPECT_EQ(std::string(utf8_to_cp850(near_end.c_str())), std::string(509, 'a') + "..");
}

TEST(Utf8ToCp850, EightBuffersRotate) {
    const char* first = utf8_to_cp850("un");
    std::set<const char*> buffers{first};
    for (int i = 2; i <= 8; ++i) buffers.insert(utf8_to_cp850("autre"));
    EXPECT_EQ(buffers.size(), 8u);
    EXPECT_STREQ(first, "un");  // still valid after seven more conversions
    const char* ninth = utf8_to_cp850("neuf");
    EXPECT_EQ(ninth, first);
    EXPECT_STREQ(first, "neuf");
}

}  // namespace
