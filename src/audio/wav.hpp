// Loading RIFF/WAVE PCM files (8 or 16 bits, mono or stereo, any rate) into the mixer's
// sample slots as mono signed 16-bit frames at the file's own rate. The file is read in
// 512-byte blocks, with the progress hook called between blocks so that the output keeps
// playing while a long sound loads.
#pragma once

#include <cstdio>

#include "audio/mixer.hpp"

// The slot the sound went to (0..31), or why there is none: audio off, no memory, the file
// cannot be opened, an unusable file, every slot in use.
struct SampleLoad {
    int slot = -1;  // -1 unless error is none
    AudioError error = AudioError::none;
    friend bool operator==(const SampleLoad&, const SampleLoad&) = default;
};

// The path is DOS-style ("audios\\SOUFFLE.WAV") and is matched to the file on disk without
// regard to case. Only a regular file is read: a FIFO, a device or a directory cannot be
// opened (cannot_open), so that none can block the load or feed it for ever.
SampleLoad sample_load(const char* path);

// The same from a stream the caller opened (binary, seekable) and closes afterwards.
SampleLoad sample_load_stream(std::FILE* file);

// A "data" chunk may claim more bytes than its file holds: the missing end is played as
// silence, but only up to this many bytes beyond what the file holds (or as much again as
// it holds, when that is more), so that a lying header cannot ask for gigabytes.
constexpr long wav_silent_tail_allowance = 65536;
