// The PC back end: the same Device and AudioOutput the SDL back end offers, built on the
// VGA adapter, the interval timer and the Sound Blaster of the installed machine (pc_io).
//
// The display writes the frame and the DAC through their ports; the frame clock is the
// timer interrupt's own count (its tick source), locked to the retrace when it can be;
// audio is the card playing the pump's ring by auto-initialised DMA. The keyboard stays
// with the quit key of the display module.
#pragma once

#include "platform/device.hpp"

Device& pc_device();
AudioOutput& pc_audio_output();
