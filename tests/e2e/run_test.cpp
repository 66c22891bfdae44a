// The built program end to end: a headless run ended by SIGINT with its report byte for byte,
// The built program end to end: a headless run ended by SIGINT with its report byte for byte,
// the run report of a recording that cannot open, the usage asked for by --help, -h or /?
// against the README's tables, unknown arguments ignored, and a real window under Xvfb: its
// picture appears at 4:3, another client cannot make it large enough to break the renderer,
// and a recording whose display goes away, at start-up or later, is still finished and
// reported.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/process.hpp"
#include "support/recording_fixture.hpp"

// Xlib defines macros (None, Bool, Status, ...) that nothing below may meet unprepared.
#include <X11/Xlib.h>

namespace {

const std::string binary = PALIMOREVANS_BINARY;

// No display, and no video driver named either: the program finds out by itself that it
// runs headless.
std::map<std::string, std::string> no_display_env() {
    std::map<std::string, std::string> env = headless_env();
    env["SDL_VIDEODRIVER"] = "";
    return env;
}

TEST(EndToEnd, HeadlessRunEndsOnSigintWithItsReport) {
    const std::string dir = make_temp_dir("pv_e2e_");
    ASSERT_FALSE(dir.empty());
    // Two lines name no scene of the demo; comments and blanks are not counted.
    write_file(dir + "/pl.txt", "# order\n3\n\n12\nintro\n1 # title\n");
    ChildProcess child;
    ASSERT_TRUE(
        child.start({binary, "/PLAY", "pl.txt", "/SEED", "7"}, no_display_env(), dir, dir + "/out", dir + "/err"));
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
    ASSERT_TRUE(child.start({binary}, no_display_env(), dir, dir + "/out", dir + "/err"));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(20), 0);
    EXPECT_EQ(read_file(dir + "/out"), "Trous de son (sous-alimentations) : 0\n");
}

TEST(EndToEnd, RecordingThatCannotCreateItsFileFailsWithExitCode1) {
    const std::string dir = make_temp_dir("pv_e2e_");
    ChildProcess child;
    ASSERT_TRUE(
        child.start({binary, "/REC", "no/such/dir/x.avi", "/FAST"}, no_display_env(), dir, dir + "/out", dir + "/err"));
    EXPECT_EQ(child.wait(30), 1);
    EXPECT_EQ(read_file(dir + "/out"),
              "Trous de son (sous-alimentations) : 0\n"
              "Enregistrement no/such/dir/x.avi : impossible de creer le fichier\n"
              "0 images, 0,00 s\n");
}

// The rows of the README table that follows `heading`: the text of each row's first cell.
std::vector<std::string> readme_table_first_cells(const std::string& heading) {
    const std::string readme = read_file(std::string(PALIMOREVANS_SOURCE_DIR) + "/README.md");
    std::vector<std::string> cells;
    size_t at = readme.find("\n" + heading + "\n");
    if (at == std::string::npos) return cells;
    at = readme.find("\n|", at);
    while (at != std::string::npos && at + 1 < readme.size() && readme[at + 1] == '|') {
        const size_t end = readme.find('\n', at + 1);
        const std::string row = readme.substr(at + 2, end - at - 2);
        const std::string cell = row.substr(0, row.find('|'));
        if (cell.find("---") == std::string::npos) cells.push_back(cell);
        at = end;
    }
    if (!cells.empty()) cells.erase(cells.begin());  // the header row
    return cells;
}

// "`/REC [file]` " -> "/REC [file]"; plain text is kept as it is, trimmed.
std::string without_backticks(const std::string& cell) {
    std::string s;
    for (char c : cell)
        if (c != '`') s += c;
    const size_t first = s.find_first_not_of(' ');
    const size_t last = s.find_last_not_of(' ');
    return first == std::string::npos ? "" : s.substr(first, last - first + 1);
}

TEST(EndToEnd, HelpPrintsTheOptionsAndKeysOfTheReadmeAndStartsNothing) {
    const std::vector<std::string> options = readme_table_first_cells("## Options");
    const std::vector<std::string> keys = readme_table_first_cells("## Keys");
    ASSERT_GE(options.size(), 9u);
    ASSERT_EQ(keys.size(), 2u);
    for (const char* help : {"--help", "-h", "/?", "-H"}) {
        SCOPED_TRACE(help);
        const std::string dir = make_temp_dir("pv_help_");
        ChildProcess child;
        ASSERT_TRUE(child.start({binary, "/REC", "x.avi", help}, no_display_env(), dir, dir + "/out", dir + "/err"));
        EXPECT_EQ(child.wait(10), 0);
        const std::string usage = read_file(dir + "/out");
        EXPECT_EQ(usage.rfind("Usage: palimorevans [options]\n", 0), 0u) << usage;
        // One line each, starting with the option or keys as the README names them.
        for (const auto& cell : options)
            EXPECT_NE(usage.find("\n  " + without_backticks(cell) + " "), std::string::npos) << cell;
        for (const auto& cell : keys)
            EXPECT_NE(usage.find("\n  " + without_backticks(cell) + " "), std::string::npos) << cell;
        EXPECT_EQ(usage.find("Trous de son"), std::string::npos) << "no run, no report";
        EXPECT_EQ(read_file(dir + "/err"), "") << "no display was even tried";
        EXPECT_NE(access((dir + "/x.avi").c_str(), F_OK), 0) << "nothing was recorded";
        std::filesystem::remove_all(dir);
    }
}

TEST(EndToEnd, UnknownArgumentsAreIgnoredWithoutAMessage) {
    const std::string dir = make_temp_dir("pv_unknown_");
    ChildProcess child;
    ASSERT_TRUE(child.start({binary, "--verbose", "/REC", "x.avi", "-help", "/TIME", "1", "/FAST", "?"},
                            no_display_env(), dir, dir + "/out", dir + "/err"));
    EXPECT_EQ(child.wait(60), 0);
    EXPECT_EQ(read_file(dir + "/out"),
              "Trous de son (sous-alimentations) : 0\n"
              "Enregistrement x.avi : termine\n"
              "70 images, 1,00 s\n");
    const std::string err = read_file(dir + "/err");
    for (const char* arg : {"--verbose", "-help", "?"})
        EXPECT_EQ(err.find(arg), std::string::npos) << arg << " was named: " << err;
    std::filesystem::remove_all(dir);
}

// An X display that cannot be reached: the run goes headless, and what it says on standard
// error is its own (no library's complaint about a Wayland it was never asked to use).
TEST(EndToEnd, UnreachableDisplayGoesHeadlessWithOnlyOurLines) {
    const std::string dir = make_temp_dir("pv_nodisplay_");
    int number = 4000 + static_cast<int>(getpid() % 1000);
    while (access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0) ++number;
    const std::string display = std::string(":").append(std::to_string(number));
    ChildProcess child;
    ASSERT_TRUE(child.start({binary, "/REC", "x.avi", "/FAST", "/TIME", "1"},
                            {{"DISPLAY", display},
                             {"WAYLAND_DISPLAY", ""},
                             {"XDG_RUNTIME_DIR", ""},
                             {"SDL_VIDEODRIVER", ""},
                             {"SDL_AUDIODRIVER", "dummy"}},
                            dir, dir + "/out", dir + "/err"));
    EXPECT_EQ(child.wait(60), 0);
    const std::string err = read_file(dir + "/err");
    EXPECT_NE(err.find("PALIMOREVANS: pas d'affichage disponible"), std::string::npos) << err;
    for (size_t at = 0; at < err.size(); at = err.find('\n', at) + 1) {
        EXPECT_EQ(err.compare(at, 13, "PALIMOREVANS:"), 0) << err;
        if (err.find('\n', at) == std::string::npos) break;
    }
    std::filesystem::remove_all(dir);
}

TEST(EndToEnd, VersionPrintsTheProjectVersionAndStartsNothing) {
    for (const char* version : {"--version", "-V"}) {
        SCOPED_TRACE(version);
        const std::string dir = make_temp_dir("pv_version_");
        ChildProcess child;
        ASSERT_TRUE(child.start({binary, "/REC", "x.avi", version}, no_display_env(), dir, dir + "/out", dir + "/err"));
        EXPECT_EQ(child.wait(10), 0);
        EXPECT_EQ(read_file(dir + "/out"), std::string("palimorevans ") + PALIMOREVANS_VERSION + "\n");
        EXPECT_EQ(read_file(dir + "/err"), "");
        EXPECT_NE(access((dir + "/x.avi").c_str(), F_OK), 0) << "nothing was recorded";
        std::filesystem::remove_all(dir);
    }
}

// What stderr says about the devices: one line for a live run that cannot be heard (with
// SDL's reason), nothing for a recording (mixed all the same) or for the dummy video driver
// (no window asked for), one line for a run that wanted a window and has no display.
TEST(EndToEnd, StderrNamesOnlyTheDevicesAUserExpected) {
    const std::string no_sound = "PALIMOREVANS: aucun peripherique de son (";
    const std::string no_display = "PALIMOREVANS: pas d'affichage disponible, execution sans fenetre\n";
    const struct {
        const char* what;
        std::vector<std::string> args;  // without /REC: live, ended by SIGTERM
        const char* video_driver;
        const char* audio_driver;
        std::string err_start;
        int lines;
    } cases[] = {
        {"live, no audio driver", {}, "dummy", "no_such_driver", no_sound, 1},
        {"live, dummy drivers", {}, "dummy", "dummy", "", 0},
        {"live, no display wanted a window", {}, "", "dummy", no_display, 1},
        {"recording, no audio driver", {"/REC", "x.avi", "/TIME", "1"}, "dummy", "no_such_driver", "", 0},
        {"recording /FAST, no audio driver",
         {"/REC", "x.avi", "/TIME", "1", "/FAST"},
         "dummy",
         "no_such_driver",
         "",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = make_temp_dir("pv_devices_");
        std::vector<std::string> args{binary};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildProcess child;
        ASSERT_TRUE(child.start(args,
                                {{"DISPLAY", ""},
                                 {"WAYLAND_DISPLAY", ""},
                                 {"SDL_VIDEODRIVER", c.video_driver},
                                 {"SDL_AUDIODRIVER", c.audio_driver}},
                                dir, dir + "/out", dir + "/err"));
        if (c.args.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            child.signal(SIGTERM);
        }
        EXPECT_EQ(child.wait(60), 0);
        const std::string err = read_file(dir + "/err");
        EXPECT_EQ(err.rfind(c.err_start, 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.lines) << err;
        if (c.err_start == no_sound) {
            EXPECT_NE(err.find("no_such_driver"), std::string::npos) << "SDL's reason names the driver: " << err;
        }
        std::filesystem::remove_all(dir);
    }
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
    // The first frame takes its time (much more under the sanitizers): look until it is there.
    std::string shot;
    Box b;
    for (int attempt = 0; attempt < 120 && b.x1 < 0; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE(demo.running()) << read_file(dir + "/err");
        ChildProcess grab;
        ASSERT_TRUE(grab.start(
            {"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size", "1280x1024",
             "-i", x.display, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", dir + "/shot.rgb"},
            {}, dir, dir + "/grab.out", dir + "/grab.err"));
        ASSERT_EQ(grab.wait(30), 0) << read_file(dir + "/grab.err");
        shot = read_file(dir + "/shot.rgb");
        ASSERT_EQ(shot.size(), 1280u * 1024u * 3u);
        b = lit_box(shot, 1280, 1024);
    }
    demo.signal(SIGINT);
    EXPECT_EQ(demo.wait(20), 0);
    EXPECT_EQ(read_file(dir + "/err"), "") << "a window opened: nothing to say on stderr";

    // Every frame has grain all over, so the lit box is the picture: 960x720, 4:3,
    // in the window centred on the screen.
    EXPECT_EQ(b.x1 - b.x0 + 1, 960);
    EXPECT_EQ(b.y1 - b.y0 + 1, 720);
    EXPECT_EQ(b.x0, (1280 - 960) / 2);
    EXPECT_EQ(b.y0, (1024 - 720) / 2);
}

// Another X client, as a window manager or xdotool is: finds the program's window by its
// title, resizes it at will and reads its size back. A window that disappears under it is
// not an error here (the program replaces its window when it must).
struct XClient {
    Display* display = nullptr;
    explicit XClient(const std::string& name) : display(XOpenDisplay(name.c_str())) {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XClient() {
        if (display) XCloseDisplay(display);
    }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    Window find(Window at, const char* title) {
        char* name = nullptr;
        if (XFetchName(display, at, &name) && name) {
            const bool match = std::string(name) == title;
            XFree(name);
            if (match) return at;
        }
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, at, &root, &parent, &children, &count)) return 0;
        Window found = 0;
        for (unsigned i = 0; i < count && !found; ++i) found = find(children[i], title);
        if (children) XFree(children);
        return found;
    }
    Window program_window() { return find(DefaultRootWindow(display), "PALIMOREVANS"); }
    void resize(Window w, unsigned width, unsigned height) {
        XResizeWindow(display, w, width, height);
        XSync(display, False);
    }
    bool size(Window w, int& width, int& height) {
        XWindowAttributes a{};
        if (!w || !XGetWindowAttributes(display, w, &a)) return false;
        width = a.width;
        height = a.height;
        return true;
    }
};

TEST(EndToEnd, WindowForcedHugeIsNeverDrawnAtThatSize) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_FAIL() << "Xvfb is missing (scripts/install-deps installs it)";
    const std::string dir = make_temp_dir("pv_xvfb_");
    Xvfb x;
    ASSERT_TRUE(x.start(dir, 190 + static_cast<int>(getpid() % 100), "1280x1024x24"));
    ChildProcess demo;
    ASSERT_TRUE(
        demo.start({binary}, {{"DISPLAY", x.display}, {"SDL_AUDIODRIVER", "dummy"}}, dir, dir + "/out", dir + "/err"));
    XClient client(x.display);
    ASSERT_NE(client.display, nullptr);
    // Without a window manager nothing holds another client back; at 16384 to 20000 pixels the
    // renderer took gigabytes. (The sizes stay modest here: a frame already being drawn when
    // the resize lands is drawn at the forced size, which the test machine must not pay for.)
    for (const int side : {12000, 9000}) {
        SCOPED_TRACE(side);
        Window window = 0;
        for (int i = 0; i < 600 && !window; ++i) {
            window = client.program_window();
            if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_NE(window, 0u);
        client.resize(window, static_cast<unsigned>(side), static_cast<unsigned>(side));
        int w = side, h = side;
        for (int i = 0; i < 600 && (w > 7680 || h > 5760); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ASSERT_TRUE(demo.running()) << read_file(dir + "/err");
            if (!client.size(client.program_window(), w, h)) w = h = side;
        }
        EXPECT_LE(w, 7680);
        EXPECT_LE(h, 5760);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(demo.running());
    demo.signal(SIGINT);
    EXPECT_EQ(demo.wait(30), 0);
    EXPECT_EQ(read_file(dir + "/out").rfind("Trous de son (sous-alimentations) : ", 0), 0u);
    const std::string err = read_file(dir + "/err");
    for (const char* arg : {"--verbose", "-help", "?"})
        EXPECT_EQ(err.find(arg), std::string::npos) << arg << " was named: " << err;
}

TEST(EndToEnd, RecordingWhoseDisplayGoesAwayIsFinishedAndReported) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_FAIL() << "Xvfb is missing (scripts/install-deps installs it)";
    const std::string dir = make_temp_dir("pv_xvfb_");
    Xvfb x;
    ASSERT_TRUE(x.start(dir, 290 + static_cast<int>(getpid() % 100), "1280x1024x24"));
    ChildProcess demo;
    ASSERT_TRUE(demo.start({binary, "/REC", "film.avi"}, {{"DISPLAY", x.display}, {"SDL_AUDIODRIVER", "dummy"}}, dir,
                           dir + "/out", dir + "/err"));
    const std::string film = dir + "/film.avi";
    for (int i = 0; i < 600; ++i) {
        struct stat st;
        if (stat(film.c_str(), &st) == 0 && st.st_size > 256 * 1024) break;
        ASSERT_TRUE(demo.running()) << read_file(dir + "/err");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The X server ends: the program's Xlib calls exit(1) from inside one of our calls.
    x.server.signal(SIGTERM);
    EXPECT_EQ(demo.wait(60), 1) << read_file(dir + "/err");
    const std::string out = read_file(dir + "/out");
    const long frames = reported_frames(out, "film.avi", "termine");
    ASSERT_GT(frames, 0) << out << read_file(dir + "/err");
    EXPECT_EQ(ffmpeg_video_frames(film), frames)
        << "the file decodes without a word, with the frames the report counts";
}

// The X server ends while the program is still starting: whenever it happens, before the
// program reaches the server, while its window opens or once frames are recorded, the run
// ends with its report and a film that holds the frames it counts (0 when none was made).
TEST(EndToEnd, DisplayLostAtStartUpStillLeavesTheReportAndTheFilm) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_FAIL() << "Xvfb is missing (scripts/install-deps installs it)";
    const std::string dir = make_temp_dir("pv_xvfb_");
    // Numbers of this test's own, past a server that holds one already.
    int number = 1000 + static_cast<int>(getpid() % 1000) * 8;
    for (const int delay_ms : {0, 10, 25, 50, 100, 200}) {
        SCOPED_TRACE("the X server ends " + std::to_string(delay_ms) + " ms after the start");
        Xvfb x;
        bool started = false;
        for (int tries = 0; tries < 20 && !started; ++tries, ++number)
            started = access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) != 0 &&
                      x.start(dir, number, "1024x768x24");
        ASSERT_TRUE(started);
        const std::string film = dir + "/o.avi";
        std::remove(film.c_str());
        ChildProcess demo;
        ASSERT_TRUE(demo.start({binary, "/REC", "o.avi", "/FAST", "/TIME", "2"},
                               {{"DISPLAY", x.display}, {"SDL_AUDIODRIVER", "dummy"}}, dir, dir + "/out",
                               dir + "/err"));
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        x.server.signal(SIGTERM);
        const int code = demo.wait(60);
        const std::string out = read_file(dir + "/out");
        const std::string err = read_file(dir + "/err");
        // 1 when the display was lost, 0 when it was gone before the program looked for it.
        // A display library that crashes as its connection breaks (the GL driver does) ends
        // the program by the signal (under the address sanitizer, by its exit code), after
        // the line that counts the frames of the film.
        long frames = crash_line_frames(err, "o.avi");
        if (frames >= 0) {
            EXPECT_TRUE(demo.signal_number() != 0 || code > 0) << code << "\n" << err;
        } else {
            EXPECT_TRUE(code == 0 || code == 1) << code << " signal " << demo.signal_number() << "\n" << err;
            frames = reported_frames(out, "o.avi", "termine");
            ASSERT_GE(frames, 0) << "the report\n" << out << err;
        }
        // ffprobe opens a film without frames too, where ffmpeg has nothing to decode.
        EXPECT_EQ(ffprobe_video_frames(film), frames) << "the file holds the frames the report counts";
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
