// The SDL2 audio output: an SDL audio device playing the pump's ring.
#pragma once

#include "platform/device.hpp"

AudioOutput& sdl_audio_output();
