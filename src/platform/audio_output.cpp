// The audio output of the current back end. Until the audio back end lands there is none,
// and the demo runs silent exactly as on a machine without a sound card.
#include "platform/device.hpp"

namespace {
AudioOutput* installed_output = nullptr;
}  // namespace

AudioOutput* audio_output() { return installed_output; }

void audio_output_install(AudioOutput* replacement) { installed_output = replacement; }
