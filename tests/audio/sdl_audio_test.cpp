// A real SDL audio device: SDL's disk driver plays the ring in real time into a file, for a
// few seconds, while the main loop pumps at every tick or never at all (the pump then runs
// only on the device's thread). Either way the file must hold the sound exactly, without a
// gap.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "audio/wav.hpp"
#include "audio_support.hpp"
#include "platform/frame_clock.hpp"

namespace {

// A sawtooth that is never 0, so that the first frame of sound can be found in the file.
int16_t tone(uint32_t k) { return static_cast<int16_t>(1000 + (k % 100) * 50); }

struct EnvironmentVariable {
    std::string name;
    EnvironmentVariable(const char* n, const std::string& value) : name(n) { setenv(n, value.c_str(), 1); }
    ~EnvironmentVariable() { unsetenv(name.c_str()); }
};

struct FeedCase {
    const char* name;
    bool main_flow_pumps;
};

void play_on_disk_device(bool main_flow_pumps) {
    TempDir dir;
    const std::string raw = dir.path + "/played.raw";
    EnvironmentVariable driver("SDL_AUDIODRIVER", "disk");
    EnvironmentVariable file("SDL_DISKAUDIOFILE", raw);
    audio_output_install(nullptr);
    MixerTest::settle();
    if (audio_start() != AudioStart::running) GTEST_SKIP() << "SDL's disk audio driver is not available";

    std::vector<int16_t> period(2000);
    for (uint32_t k = 0; k < period.size(); ++k) period[k] = tone(k);
    const SampleLoad loaded = sample_load(dir.write("tone.wav", mono16_wav(period)).c_str());
    ASSERT_EQ(loaded.error, AudioError::none);
    ASSERT_EQ(sample_play(loaded.slot, voice_loop, 256, 256), AudioError::none);

    // The main loop's rhythm: a pump, then a wait for the next tick.
    const auto start = std::chrono::steady_clock::now();
    unsigned moves = 0;
    unsigned last_play = ring_state().play_pos;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(4)) {
        if (main_flow_pumps) audio_pump();
        if (ring_state().play_pos != last_play) ++moves;
        last_play = ring_state().play_pos;
        std::this_thread::sleep_for(std::chrono::microseconds(1000000 / ticks_per_second));
    }
    EXPECT_EQ(audio_underrun_count(), 0ul);
    EXPECT_GT(moves, 50u);
    audio_stop();

    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> played(bytes.size() / 2);
    std::memcpy(played.data(), bytes.data(), played.size() * 2);
    ASSERT_GT(played.size(), 3u * 22050) << "the device played too little";
    size_t first = 0;
    while (first < played.size() && played[first] == 0) ++first;
    ASSERT_LT(first, 22050u) << "no sound in the first second";
    // From its first frame on, the sound is continuous to the end of the file.
    const size_t heard = played.size() - first;
    size_t mismatch = heard;
    for (size_t k = 0; k < heard && mismatch == heard; ++k)
        if (played[first + k] != tone(static_cast<uint32_t>(k % period.size()))) mismatch = k;
    EXPECT_EQ(mismatch, heard) << "of " << heard << " frames";
    audio_output_install(nullptr);
}

TEST(SdlAudio, DiskDeviceIsFedWithoutUnderrunsForSeveralSeconds) {
    const FeedCase cases[] = {
        {"the main loop pumps at every tick", true},
        {"the main flow never pumps: the device's thread alone does", false},
    };
    for (const FeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        play_on_disk_device(c.main_flow_pumps);
    }
}

}  // namespace
