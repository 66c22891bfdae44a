// Reading and writing the one WAV form the sound set uses: RIFF/WAVE, PCM, mono,
// 16-bit, with a "fmt " chunk then a "data" chunk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool write_wav_mono16(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate);

// Reads any PCM WAV of 8 or 16 bits, mixing channels down to mono. Returns false on
// anything else.
bool read_wav_mono16(const std::string& path, std::vector<int16_t>& samples, uint32_t& rate);
