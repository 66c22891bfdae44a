// Writes an 8-bit RGB picture as a PNG file (zlib does the compression). Shared by the
// tools that draw pictures for looking at: glyph sheets, grading ramps, cached images,
// rendered views, sound spectrograms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// rgb holds width x height pixels, row-major, three bytes each. Returns false when the
// file cannot be written.
bool write_png(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);
