// The VGA adapter, driven through its ports and the BIOS: the mode switch, the frame at
// 0xA0000, the colour table (DAC) and the vertical retrace bit. The frame clock follows the
// retrace, presentation fills the frame, and the palette reads and writes the DAC.
#pragma once

#include <cstdint>

// Mode 0x13 (320x200, 256 colours) or mode 3 (the 80x25 text screen).
void vga_set_mode(int mode);
// Copies the 64000 palette indices to the frame memory: the only write to the frame.
void vga_show_frame(const uint8_t* pixels);
// Sends `count` entries from entry `first`, three 6-bit levels each. The part of the span
// that would run past entry 255 is not sent (the DAC would wrap to entry 0).
void vga_write_colours(int first, const uint8_t* rgb, int count);
// Reads the 256 entries the DAC holds.
void vga_read_colours(uint8_t* rgb768);
// 1 while the vertical retrace lasts.
int vga_in_retrace();
