// The audio output of the current back end (the SDL audio device, or Web Audio in a
// browser), opened only when audio starts. When it does not open, the demo runs silent
// exactly as on a machine without a sound card. Tests install their own output.
#include "platform/device.hpp"

namespace {
AudioOutput* installed_output = nullptr;
}  // namespace

AudioOutput* audio_output() { return installed_output ? installed_output : &platform_audio_output(); }

void audio_output_install(AudioOutput* replacement) { installed_output = replacement; }
