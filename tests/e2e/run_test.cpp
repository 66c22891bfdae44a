// The built program end to end: a headless run ended by SIGINT with its report byte for byte,
// the run report of a recording that cannot open, and a real window under Xvfb whose
// picture appears at 4:3.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/process.hpp"

namespace {

const std::string binary = PALIMOREVANS_BINARY;

std::map<std::string, std::string> headless_env() {
    return {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}, {"SDL_AUDIODRIVER", "dummy"}};
}

TEST(EndToEnd, HeadlessRunEndsOnSigintWithItsReport) {
    const std::string dir = make_temp_dir("pv_e2e_");
    ASSERT_FALSE(dir.empty());
    // Two lines name no scene of the demo; comments and blanks are not counted.
    write_file(dir + "/pl.txt", "# order\n3\n\n12\nintro\n1 # title\n");
    ChildProcess child;
    ASSERT_TRUE(
        child.start({binary, "/PLAY", "pl.txt", "/SEED", "7"}, headless_env(), dir, dir + "/out", dir + "/err"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(child.running()) << "the demo keeps running until asked to stop";
    child.signal(SIGINT);
    EXPECT_EQ(child.wait(20), 0);
    EXPECT_EQ(read_file(dir + "/out"),
              "Trous de son (sous-alimentations) : 0\n"
              "pl.txt : 2 ligne(s) ignoree(s) (scene absente de demo.exe)\n");
    const std::string err = read_file(dir + "/err");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line says the run is headless: " << err;
}

TEST(EndToEnd, SigtermEndsTheRunLikeEscape) {
    const std::string dir = make_temp_dir("pv_e2e_");
    ChildProcess child;
    ASSERT_TRUE(child.start({binary}, headless_env(), dir, dir + "/out", dir + "/err"));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(20), 0);
    EXPECT_EQ(read_file(dir + "/out"), "Trous de son (sous-alimentations) : 0\n");
}

TEST(EndToEnd, RecordingThatCannotCreateItsFileFailsWithExitCode1) {
    const std::string dir = make_temp_dir("pv_e2e_");
    ChildProcess child;
    ASSERT_TRUE(
        child.start({binary, "/REC", "no/such/dir/x.avi", "/FAST"}, headless_env(), dir, dir + "/out", dir + "/err"));
    EXPECT_EQ(child.wait(30), 1);
    EXPECT_EQ(read_file(dir + "/out"),
              "Trous de son (sous-alimentations) : 0\n"
              "Enregistrement no/such/dir/x.avi : impossible de creer le fichier\n"
              "0 images, 0,00 s\n");
}

// An X server without a screen of its own, for the duration of one test.
struct Xvfb {
    ChildProcess server;
    std::string display;
    bool start(const std::string& dir, int number, const char* geometry) {
        display = std::string(":").append(std::to_string(number));
        if (!server.start({"/usr/bin/Xvfb", display, "-screen", "0", geometry, "-nolisten", "tcp"}, {}, dir,
                          dir + "/xvfb.out", dir + "/xvfb.err"))
            return false;
        // Ready once its socket exists.
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        for (int i = 0; i < 200; ++i) {
            if (access(socket.c_str(), F_OK) == 0) return true;
            if (!server.running()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    ~Xvfb() {
        server.signal(SIGTERM);
        server.wait(5);
    }
};

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

// The bounding box of every pixel that is not black in a raw RGB screenshot.
Box lit_box(const std::string& rgb, int width, int height) {
    Box b;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = (static_cast<size_t>(y) * width + x) * 3;
            if (rgb[i] | rgb[i + 1] | rgb[i + 2]) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
        }
    return b;
}

TEST(EndToEnd, RealWindowShowsThePictureAt4by3) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_FAIL() << "Xvfb is missing (scripts/install-deps installs it)";
    const std::string dir = make_temp_dir("pv_xvfb_");
    const int number = 90 + static_cast<int>(getpid() % 100);
    Xvfb x;
    ASSERT_TRUE(x.start(dir, number, "1280x1024x24"));
    ChildProcess demo;
    ASSERT_TRUE(
        demo.start({binary}, {{"DISPLAY", x.display}, {"SDL_AUDIODRIVER", "dummy"}}, dir, dir + "/out", dir + "/err"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    ASSERT_TRUE(demo.running());
    ChildProcess grab;
    ASSERT_TRUE(grab.start(
        {"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size", "1280x1024", "-i",
         x.display, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", dir + "/shot.rgb"},
        {}, dir, dir + "/grab.out", dir + "/grab.err"));
    EXPECT_EQ(grab.wait(30), 0) << read_file(dir + "/grab.err");
    demo.signal(SIGINT);
    EXPECT_EQ(demo.wait(20), 0);
    EXPECT_EQ(read_file(dir + "/err"), "") << "a window opened: nothing to say on stderr";

    const std::string shot = read_file(dir + "/shot.rgb");
    ASSERT_EQ(shot.size(), 1280u * 1024u * 3u);
    const Box b = lit_box(shot, 1280, 1024);
    // The placeholder frame is lit all over, so the lit box is the picture: 960x720, 4:3,
    // in the window centred on the screen.
    EXPECT_EQ(b.x1 - b.x0 + 1, 960);
    EXPECT_EQ(b.y1 - b.y0 + 1, 720);
    EXPECT_EQ(b.x0, (1280 - 960) / 2);
    EXPECT_EQ(b.y0, (1024 - 720) / 2);
}

}  // namespace
