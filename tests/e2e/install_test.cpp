// The installed program: `cmake --install` into a temporary prefix puts the program, the
// seventeen sounds, the manual page, the menu entry, the AppStream file and the licence where
// packagers expect them, and the program, run from a folder that has nothing of the demo
// (after the whole prefix was moved), finds its sounds through its own location. A staged
// install is taken back by the uninstall target without a trace, and the packaging files
// pass their validators.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "support/process.hpp"
#include "support/recording_fixture.hpp"

namespace {

namespace fs = std::filesystem;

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
Loudness recorded_loudness(const std::string& avi) {
    const std::string raw = decoded_audio(avi);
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

// The uninstall target reads the install manifest of the build folder, which every install
// from it rewrites: this runs inside the one test that installs, never beside it.
void staged_install_and_uninstall_leave_nothing(const std::string& dir) {
    const std::string stage = dir + "/stage";
    fs::create_directories(stage);
    write_file(stage + "/packager.txt", "the packager's own file\n");
    const std::map<std::string, std::string> env{{"DESTDIR", stage}};
    ChildProcess install;
    ASSERT_TRUE(install.start({PALIMOREVANS_CMAKE, "--install", PALIMOREVANS_BUILD_DIR, "--prefix", "/usr/local"}, env,
                              dir, dir + "/stage_install.out", dir + "/stage_install.err"));
    ASSERT_EQ(install.wait(120), 0) << read_file(dir + "/stage_install.err");
    ASSERT_TRUE(fs::exists(stage + "/usr/local/bin/palimorevans"));
    ASSERT_TRUE(fs::exists(stage + "/usr/local/share/man/man6/palimorevans.6"));

    ChildProcess uninstall;
    ASSERT_TRUE(uninstall.start({PALIMOREVANS_CMAKE, "--build", PALIMOREVANS_BUILD_DIR, "--target", "uninstall"}, env,
                                dir, dir + "/uninstall.out", dir + "/uninstall.err"));
    ASSERT_EQ(uninstall.wait(120), 0) << read_file(dir + "/uninstall.err");
    std::set<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(stage)) left.insert(entry.path().string());
    EXPECT_EQ(left, std::set<std::string>{stage + "/packager.txt"}) << "only what was there before";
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
    EXPECT_EQ(file_names(dir + "/prefix/share/man/man6"), std::set<std::string>{"palimorevans.6"});
    EXPECT_EQ(file_names(dir + "/prefix/share/applications"),
              std::set<std::string>{"org.palimorevans.palimorevans.desktop"});
    EXPECT_EQ(file_names(dir + "/prefix/share/metainfo"),
              std::set<std::string>{"org.palimorevans.palimorevans.metainfo.xml"});
    EXPECT_EQ(file_names(dir + "/prefix/share/doc/palimorevans"), std::set<std::string>{"LICENSE"});
    for (const char* size : {"48x48", "128x128", "256x256"})
        EXPECT_EQ(file_names(dir + "/prefix/share/icons/hicolor/" + size + "/apps"),
                  std::set<std::string>{"org.palimorevans.palimorevans.png"})
            << size;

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
        const Loudness l = recorded_loudness(work + "/x.avi");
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
    staged_install_and_uninstall_leave_nothing(dir);
    fs::remove_all(dir);
}

// The checks a distribution runs on what it ships. Debian's desktop-file-utils and appstream
// bring the validators (scripts/install-deps installs them); without one its check is skipped.
TEST(Install, PackagingFilesPassTheirValidators) {
    const std::string dist = std::string(PALIMOREVANS_SOURCE_DIR) + "/dist/";
    const std::string dir = make_temp_dir("pv_validate_");
    const struct {
        const char* tool;
        std::vector<std::string> argv;
        std::map<std::string, std::string> env;
    } cases[] = {
        {"/usr/bin/desktop-file-validate", {dist + "org.palimorevans.palimorevans.desktop"}, {}},
        {"/usr/bin/appstreamcli",
         {"validate", "--no-net", "--pedantic", dist + "org.palimorevans.palimorevans.metainfo.xml"},
         {}},
        // man-db hands groff's warnings on to stderr; the page itself goes to stdout.
        {"/usr/bin/man", {"--warnings", "-l", dist + "palimorevans.6"}, {{"MANWIDTH", "80"}, {"MANPAGER", "cat"}}},
    };
    int checked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        if (access(c.tool, X_OK) != 0) continue;
        std::vector<std::string> argv{c.tool};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        ChildProcess tool;
        ASSERT_TRUE(tool.start(argv, c.env, dir, dir + "/out", dir + "/err"));
        EXPECT_EQ(tool.wait(60), 0) << read_file(dir + "/out") << read_file(dir + "/err");
        EXPECT_EQ(read_file(dir + "/err"), "");
        if (std::string(c.tool) == "/usr/bin/man") {
            const std::string page = read_file(dir + "/out");
            for (const char* heading : {"OPTIONS", "KEYS", "FILES", "REPORT", "EXIT STATUS", "--version"})
                EXPECT_NE(page.find(heading), std::string::npos) << heading;
        }
        ++checked;
    }
    fs::remove_all(dir);
    if (checked < 3) GTEST_SKIP() << "a validator is missing (scripts/install-deps installs them)";
}

// The version is written down in project(VERSION) and, for readers without the program, in
// the manual page's title line and the AppStream release: they must not drift apart.
TEST(Install, PackagingFilesNameTheProgramsVersion) {
    const std::string dist = std::string(PALIMOREVANS_SOURCE_DIR) + "/dist/";
    const std::string version = PALIMOREVANS_VERSION;
    EXPECT_NE(read_file(dist + "palimorevans.6").find("\"palimorevans " + version + "\""), std::string::npos);
    EXPECT_NE(
        read_file(dist + "org.palimorevans.palimorevans.metainfo.xml").find("<release version=\"" + version + "\""),
        std::string::npos);
}

}  // namespace
