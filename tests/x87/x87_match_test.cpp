// The x87 build draws the desktop's pictures: the render set made by the 32-bit program
// (compiled as DEMO.EXE is: 387 arithmetic, every float stored, control word 0x027F) must
// equal the same set rendered here, pixel for pixel and identity byte for identity byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/display.hpp"
#include "render_set.hpp"
#include "support/process.hpp"

namespace {

TEST(X87Build, DrawsTheDesktopsPictures) {
#ifndef PALIMOREVANS_X87_RENDER_SET
    FAIL() << "the x87 program is not built: tests/x87/CMakeLists.txt is not part of the build";
#else
    // A name of this process's own: other runs of the suite may be at work beside this one.
    const std::string output = testing::TempDir() + "x87_render_set_" + std::to_string(getpid()) + ".bin";
    const std::string command = std::string("\"") + PALIMOREVANS_X87_RENDER_SET + "\" \"" + output + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string x87 = read_file(output);
    std::remove(output.c_str());

    const std::vector<RenderedImage> desktop = render_set();
    ASSERT_FALSE(desktop.empty());
    ASSERT_EQ(x87.size(), desktop.size() * screen_bytes);
    long pixels = 0, identity_bytes = 0;
    std::string differing;
    for (size_t i = 0; i < desktop.size(); ++i) {
        const auto* theirs = reinterpret_cast<const uint8_t*>(x87.data()) + i * screen_bytes;
        int n = 0;
        for (int p = 0; p < screen_bytes; ++p) n += desktop[i].bytes[p] != theirs[p];
        if (n == 0) continue;
        (desktop[i].identity ? identity_bytes : pixels) += n;
        differing += "\n  " + desktop[i].name + ": " + std::to_string(n);
    }
    EXPECT_EQ(pixels, 0) << "differing per image:" << differing;
    EXPECT_EQ(identity_bytes, 0) << "differing per image:" << differing;
#endif
}

}  // namespace
