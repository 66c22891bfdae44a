// The photograph's pictures that every build must draw alike: the framings the scenes use
// with their identity images, the portraits with face stamps at several expressions, and
// the twelve background images for one seed. The desktop test renders them in its own
// process; the x87 build of the same sources writes them into a file for it to compare.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RenderedImage {
    std::string name;
    std::vector<uint8_t> bytes;  // screen_bytes, row-major
    bool identity;               // identity bytes rather than palette indices
};

std::vector<RenderedImage> render_set();

// The x87 program: render_set written to argv[1], the images one after another in order.
extern "C" int render_set_main(int argc, char** argv);
