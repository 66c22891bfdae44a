// The palette shadow: the 256 colours most recently made current, and their upload.
//
// Only the span of entries that changed is sent to the display. When the clock is locked
// to the retrace, the span waits in a pending buffer and is sent by the retrace callback,
// so colour changes never show in the middle of a frame; several changes in one frame
// merge into one span holding the newest values.
#pragma once

#include <array>
#include <cstdint>

#include "platform/device.hpp"

// 256 entries x (red, green, blue), each a 6-bit DAC level 0..63.
using Palette = std::array<uint8_t, palette_bytes>;

void read_hardware_palette(uint8_t* buffer768);
void set_palette(const uint8_t* palette768);
inline void set_palette(const Palette& palette) { set_palette(palette.data()); }
const Palette& current_palette();
// The retrace callback: sends the pending span, if any.
void upload_pending_palette();
