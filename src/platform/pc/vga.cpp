// VGA operations on the port interface.
#include "platform/pc/vga.hpp"

#include <cstring>

#include "platform/device.hpp"
#include "platform/pc/pc_io.hpp"

namespace {

constexpr uint32_t frame_address = 0xA0000;
constexpr uint16_t dac_read_index = 0x3C7;
constexpr uint16_t dac_write_index = 0x3C8;
constexpr uint16_t dac_data = 0x3C9;
constexpr uint16_t input_status = 0x3DA;
constexpr uint8_t vertical_retrace_bit = 0x08;

}  // namespace

void vga_set_mode(int mode) { pc_io()->bios_set_video_mode(static_cast<uint8_t>(mode)); }

void vga_show_frame(const uint8_t* pixels) { std::memcpy(pc_io()->linear(frame_address), pixels, screen_bytes); }

void vga_write_colours(int first, const uint8_t* rgb, int count) {
    // Checked first because the index port takes one byte: 256 would be cut to entry 0. It also
    // keeps 256 - first at 1 or more.
    if (first < 0 || first > 255 || count <= 0) return;
    // With first 250 and count 10, count becomes 6, so 18 bytes are sent.
    if (count > 256 - first) count = 256 - first;
    PcIo& io = *pc_io();
    // The DAC steps through red, green, blue and on to the next entry by itself.
    io.out8(dac_write_index, static_cast<uint8_t>(first));
    for (int i = 0; i < count * 3; ++i) io.out8(dac_data, rgb[i]);
}

void vga_read_colours(uint8_t* rgb768) {
    PcIo& io = *pc_io();
    for (int entry = 0; entry < 256; ++entry) {
        // Setting the index for each entry makes every triple start at its red level.
        io.out8(dac_read_index, static_cast<uint8_t>(entry));
        for (int c = 0; c < 3; ++c) rgb768[entry * 3 + c] = io.in8(dac_data);
    }
}

// Exactly 0 or 1, never the raw 0x08, since wait_retrace_bit_leaves compares the result with its
// level by ==.
int vga_in_retrace() { return (pc_io()->in8(input_status) & vertical_retrace_bit) ? 1 : 0; }
