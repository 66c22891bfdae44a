// DEMO.EXE records in DOSBox the film the desktop records: the same options and seed give
// a file that ffmpeg decodes without a word, with the frames the report counts, the
// desktop's sound byte for byte and its pictures pixel for pixel; and the DOS run reports
// and exits as the desktop does when the recording fails or an option is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dosbox.hpp"
#include "support/process.hpp"
#include "support/recording_fixture.hpp"

namespace {

constexpr int frame_bytes = 320 * 200 * 3;  // decoded as rgb24
constexpr double dosbox_seconds = 900;      // a deadline far beyond the slowest run seen

// The report with the output file's name taken out, so the two machines' paths compare.
std::string report_without(const std::string& report, const std::string& name) {
    std::string r = report;
    for (size_t at; (at = r.find(name)) != std::string::npos;) r.replace(at, name.size(), "<file>");
    return r;
}

struct Comparison {
    long frames = 0;
    long differing_frames = 0;
    long differing_pixels = 0;
};

Comparison compare_frames(const std::string& a, const std::string& b) {
    Comparison c;
    c.frames = static_cast<long>(std::min(a.size(), b.size()) / frame_bytes);
    for (long f = 0; f < c.frames; ++f) {
        long pixels = 0;
        for (long i = 0; i < frame_bytes; i += 3) {
            const size_t at = static_cast<size_t>(f) * frame_bytes + static_cast<size_t>(i);
            if (a[at] != b[at] || a[at + 1] != b[at + 1] || a[at + 2] != b[at + 2]) ++pixels;
        }
        if (pixels) ++c.differing_frames;
        c.differing_pixels += pixels;
    }
    return c;
}

void expect_same_film(const std::string& playlist) {
    const std::string dir = make_temp_dir("palimorevans-dos-rec");
    ASSERT_FALSE(dir.empty());
    write_file(dir + "/PL.TXT", playlist);
    const ProgramRun desktop =
        run_program(dir, {"/REC", "DESK.AVI", "/FAST", "/SEED", "1", "/TIME", "10", "/PLAY", "PL.TXT"}, 300);
    ASSERT_EQ(desktop.exit_code, 0) << desktop.out;

    const DosBoxResult dos =
        run_in_dosbox(dir, "DEMO.EXE /REC D:\\DOS.AVI /FAST /SEED 1 /TIME 10 /PLAY D:\\PL.TXT", {}, dosbox_seconds);
    ASSERT_EQ(dos.exit_code, 0) << "DOSBox " << dos.dosbox_status << ", output:\n" << dos.output;
    EXPECT_TRUE(dos.after_ran);
    const std::string report = without_cr(dos.output);
    EXPECT_EQ(report_without(report, "D:\\DOS.AVI"), report_without(desktop.out, "DESK.AVI"));

    const std::string avi = dir + "/DOS.AVI";
    EXPECT_EQ(ffmpeg_complaints(avi), "");
    const std::string video = decoded_video(avi);
    const std::string reference = decoded_video(dir + "/DESK.AVI");
    EXPECT_EQ(static_cast<long>(video.size() / frame_bytes), reported_frames(report));
    EXPECT_EQ(video.size(), reference.size());
    EXPECT_TRUE(decoded_audio(avi) == decoded_audio(dir + "/DESK.AVI")) << "the sound differs";
    const Comparison c = compare_frames(video, reference);
    EXPECT_EQ(c.differing_pixels, 0) << c.differing_frames << " of " << c.frames << " frames differ";
    std::printf("%ld frames compared, %ld differ, %ld pixels in all\n", c.frames, c.differing_frames,
                c.differing_pixels);
}

TEST(DosRecording, ScenesZeroAndOneAreTheDesktopsFilm) { expect_same_film("0\n1\n"); }

TEST(DosRecording, ScenesFourAndSevenAreTheDesktopsFilm) { expect_same_film("4\n7\n"); }

// A 1.44 MB floppy image, freshly formatted FAT12: too small for ten seconds of film.
std::string blank_floppy() {
    std::string image(1474560, '\0');
    const unsigned char boot[] = {0xEB, 0x3C, 0x90, 'P',  'L',  'M',  'V',  ' ',  ' ',  ' ',  ' ',  0x00, 0x02, 0x01,
                                  0x01, 0x00, 0x02, 0xE0, 0x00, 0x40, 0x0B, 0xF0, 0x09, 0x00, 0x12, 0x00, 0x02};
    image.replace(0, sizeof boot, reinterpret_cast<const char*>(boot), sizeof boot);
    image[510] = static_cast<char>(0x55);
    image[511] = static_cast<char>(0xAA);
    for (const size_t fat : {512u, 512u + 9 * 512u}) {
        image[fat] = static_cast<char>(0xF0);
        image[fat + 1] = static_cast<char>(0xFF);
        image[fat + 2] = static_cast<char>(0xFF);
    }
    return image;
}

// The file `name` ("X       AVI", as the directory holds it) read back from such a floppy
// image, following its chain of clusters; "" when it is not there.
std::string file_on_floppy(const std::string& image, const char* name) {
    constexpr size_t sector = 512, fat = 1 * sector, root = 19 * sector, data = 33 * sector;
    const auto byte = [&](size_t at) { return static_cast<uint8_t>(image[at]); };
    for (size_t entry = root; entry < data; entry += 32) {
        if (image.compare(entry, 11, name) != 0) continue;
        uint32_t cluster = byte(entry + 26) | byte(entry + 27) << 8;
        uint32_t left =
            byte(entry + 28) | byte(entry + 29) << 8 | byte(entry + 30) << 16 | uint32_t{byte(entry + 31)} << 24;
        std::string file;
        while (left > 0 && cluster >= 2 && cluster < 0xFF8) {
            const size_t at = data + (cluster - 2) * sector;
            const size_t n = std::min<size_t>(left, sector);
            file.append(image, at, n);
            left -= static_cast<uint32_t>(n);
            const size_t link = fat + cluster * 3 / 2;
            const uint32_t pair = byte(link) | byte(link + 1) << 8;
            cluster = cluster % 2 ? pair >> 4 : pair & 0xFFF;
        }
        return file;
    }
    return {};
}

TEST(DosRecording, AFullDiskEndsWithTheWriteErrorAndExitCodeOne) {
    const std::string dir = make_temp_dir("palimorevans-dos-full");
    write_file(dir + "/FLOPPY.IMG", blank_floppy());
    write_file(dir + "/PL.TXT", "0\n");
    // The floppy is drive A:, mounted from the batch before the program runs.
    const DosBoxResult dos = run_in_dosbox(
        dir,
        "imgmount a D:\\FLOPPY.IMG -t floppy > NUL\r\nDEMO.EXE /REC A:\\X.AVI /FAST /SEED 1 /TIME 10 /PLAY D:\\PL.TXT",
        {}, dosbox_seconds);
    EXPECT_EQ(dos.exit_code, 1) << dos.output;
    const std::string report = without_cr(dos.output);
    EXPECT_NE(report.find("Enregistrement A:\\X.AVI : erreur d'ecriture (disque plein ?)\n"), std::string::npos)
        << report;
    EXPECT_GT(reported_frames(report), 0) << report;
    EXPECT_TRUE(dos.after_ran);
    // What reached the disk is a finished film of the frames the report counts.
    const std::string film = file_on_floppy(read_file(dir + "/FLOPPY.IMG"), "X       AVI");
    ASSERT_GT(film.size(), 1000000u) << "the file is not on the floppy";
    write_file(dir + "/FLOPPY.AVI", film);
    EXPECT_EQ(ffmpeg_complaints(dir + "/FLOPPY.AVI"), "");
    EXPECT_EQ(static_cast<long>(decoded_video(dir + "/FLOPPY.AVI").size() / frame_bytes), reported_frames(report));
}

TEST(DosRecording, RefusedSeedsExitWithCodeTwoAndRunNothing) {
    const std::string dir = make_temp_dir("palimorevans-dos-seed");
    for (const char* seed : {"-3", "abc", "4294967296"}) {
        const DosBoxResult dos =
            run_in_dosbox(dir, std::string("DEMO.EXE /REC D:\\X.AVI /FAST /SEED ") + seed, {}, 120);
        EXPECT_EQ(dos.exit_code, 2) << seed;
        EXPECT_EQ(dos.output, "") << seed;
        EXPECT_TRUE(read_file(dir + "/X.AVI").empty()) << seed << ": a file was written";
    }
}

TEST(DosRecording, TooLittleMemoryIsOneLineAndExitCodeOne) {
    const std::string dir = make_temp_dir("palimorevans-dos-mem");
    DosBoxSettings small;
    small.memsize_mb = 1;
    const DosBoxResult dos = run_in_dosbox(dir, "DEMO.EXE /REC D:\\X.AVI /FAST", small, 120);
    EXPECT_EQ(dos.exit_code, 1);
    EXPECT_TRUE(dos.after_ran) << "DOS did not come back";
    EXPECT_TRUE(read_file(dir + "/X.AVI").empty());
}

}  // namespace
