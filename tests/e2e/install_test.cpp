// The installed program: `cmake --install` into a temporary prefix puts the program and the
// seventeen sounds where packagers expect them, and the program, run from a folder that
// has nothing of the demo (after the whole prefix was moved), finds its sounds through its
// own location.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> headless_env() {
    return {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}};
}

std::set<std::string> file_names(const fs::path& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

struct Loudness {
    size_t samples = 0;
    int peak = 0;
    double rms = 0;
};

// The sound track of a recording, decoded by ffmpeg.
Loudness recorded_loudness(const std::string& avi, const std::string& dir) {
    ChildProcess ffmpeg;
    if (!ffmpeg.start({"/usr/bin/ffmpeg", "-v", "error", "-i", avi, "-map", "0:a", "-f", "s16le", "-"}, {}, dir,
                      dir + "/sound.raw", dir + "/ffmpeg.err") ||
        ffmpeg.wait(60) != 0)
        return {};
    const std::string raw = read_file(dir + "/sound.raw");
    Loudness l;
    l.samples = raw.size() / 2;
    double sum = 0;
    for (size_t i = 0; i < l.samples; ++i) {
        int16_t s;
        std::memcpy(&s, raw.data() + i * 2, 2);
        l.peak = std::max(l.peak, std::abs(static_cast<int>(s)));
        sum += static_cast<double>(s) * s;
    }
    if (l.samples) l.rms = std::sqrt(sum / static_cast<double>(l.samples));
    return l;
}

TEST(Install, IntoAPrefixAndFoundFromAnywhere) {
    const std::string dir = make_temp_dir("pv_install_");
    ASSERT_FALSE(dir.empty());
    ChildProcess install;
    ASSERT_TRUE(install.start({PALIMOREVANS_CMAKE, "--install", PALIMOREVANS_BUILD_DIR, "--prefix", dir + "/prefix"},
                              {}, dir, dir + "/install.out", dir + "/install.err"));
    ASSERT_EQ(install.wait(120), 0) << read_file(dir + "/install.err");

    // The program in bin, the sounds in share/palimorevans/audios, the same seventeen files
    // as the build made.
    EXPECT_EQ(file_names(dir + "/prefix/bin"), std::set<std::string>{"palimorevans"});
    const std::set<std::string> sounds = file_names(dir + "/prefix/share/palimorevans/audios");
    EXPECT_EQ(sounds.size(), 17u);
    EXPECT_EQ(sounds, file_names(std::string(PALIMOREVANS_BUILD_DIR) + "/audios"));

    // A packager's staging folder or a user's move: the tree works wherever it lands.
    fs::rename(dir + "/prefix", dir + "/moved");
    fs::create_directories(dir + "/alone");
    fs::copy_file(dir + "/moved/bin/palimorevans", dir + "/alone/palimorevans");
    fs::permissions(dir + "/alone/palimorevans", fs::perms::owner_exec, fs::perm_options::add);

    const struct {
        const char* name;
        std::string program;
        bool sounding;
    } cases[] = {
        {"installed", dir + "/moved/bin/palimorevans", true},
        {"a copy without the installed tree", dir + "/alone/palimorevans", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A working folder with nothing of the demo in it.
        const std::string work = make_temp_dir("pv_install_run_");
        ChildProcess run;
        ASSERT_TRUE(run.start({c.program, "/REC", "x.avi", "/TIME", "3", "/FAST", "/SEED", "1"}, headless_env(), work,
                              work + "/out", work + "/err"));
        ASSERT_EQ(run.wait(120), 0) << read_file(work + "/out");
        const Loudness l = recorded_loudness(work + "/x.avi", work);
        EXPECT_EQ(l.samples, 3u * 22050);
        // The leader's projector runs from the first frame, and its knocks are loud.
        if (c.sounding) {
            EXPECT_GT(l.peak, 3000) << "rms " << l.rms;
            EXPECT_GT(l.rms, 100) << "peak " << l.peak;
        } else {
            EXPECT_EQ(l.peak, 0) << "without its sounds the demo is silent";
        }
        fs::remove_all(work);
    }
    fs::remove_all(dir);
}

}  // namespace
