// Replays the WAV fuzz corpus through the fuzz target, so that every build (and the
// sanitizer build) runs the loader on the seeds and on what fuzzing kept.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "audio_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using WavFuzzReplay = MixerTest;

TEST_F(WavFuzzReplay, EveryCorpusFileLoadsOrIsRejectedCleanly) {
    const std::filesystem::path corpus = std::filesystem::path(PALIMOREVANS_SOURCE_DIR) / "tests/audio/fuzz/wav_corpus";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0) << entry.path();
        EXPECT_EQ(mixer_busy_voices(), 0);
        ++files;
    }
    EXPECT_GE(files, 10);
    LLVMFuzzerTestOneInput(nullptr, 0);
}

}  // namespace
