// The run report, byte for byte, and the exit code.
#include <gtest/gtest.h>

#include "driver/report.hpp"

namespace {

// Fills report structures by hand and compares the formatted text with exact strings, so a changed
// space, decimal comma or line end fails. A default RunReport is a live run without ignored lines
// and gives only the underrun line; a recording adds its result and length. The exit code comes
// from the recording status, while the clock and memory reports have formatters of their own.
TEST(RunReport, LiveRunIsOneOrTwoLines) {
    RunReport r;
    EXPECT_EQ(format_run_report(r), "Trous de son (sous-alimentations) : 0\n");
    r.playlist_path = "pl.txt";
    r.ignored_lines = 2;
    r.underruns = 3;
    EXPECT_EQ(format_run_report(r),
              "Trous de son (sous-alimentations) : 3\n"
              "pl.txt : 2 ligne(s) ignoree(s) (scene absente de demo.exe)\n");
    // Neither underruns nor ignored playlist lines make a live run fail.
    EXPECT_EQ(run_exit_code(r), 0);
}

TEST(RunReport, ClockLinesOfStats) {
    struct Case {
        ClockReport clock;
        const char* text;
    };
    // The rate is in hundredths of a hertz and the free time in tenths of a percent: 7008 prints
    // as 70,08 and 897 as 89,7. 6005 checks that the zero in 60,05 is kept. A free clock prints 70
    // Hz whatever its rate field holds, and a free time of -1 means unknown.
    const Case cases[] = {
        {{true, 7008, 952, 317, 897},
         "Horloge : calee sur le balayage (70,08 Hz)\nTicks : 952 ; images montrees : 317\nTemps libre : 89,7 %\n"},
        {{true, 6005, 0, 0, 0},
         "Horloge : calee sur le balayage (60,05 Hz)\nTicks : 0 ; images montrees : 0\nTemps libre : 0,0 %\n"},
        {{false, 0, 1400, 466, -1},
         "Horloge : libre (70 Hz)\nTicks : 1400 ; images montrees : 466\nTemps libre : inconnu\n"},
        {{false, 0, 70, 0, 1000}, "Horloge : libre (70 Hz)\nTicks : 70 ; images montrees : 0\nTemps libre : 100,0 %\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_clock_report(c.clock), c.text);
}

TEST(RunReport, MemoryLineOnlyWhereTheMachineCanTell) {
    EXPECT_EQ(format_memory_report(0), "");
    // Bytes are rounded up to whole Kio, so a single byte does not show as 0.
    EXPECT_EQ(format_memory_report(1), "Memoire : 1 Kio au plus\n");
    EXPECT_EQ(format_memory_report(10 * 1024 * 1024), "Memoire : 10240 Kio au plus\n");
}

TEST(RunReport, RecordingLinesAndTimes) {
    struct Case {
        unsigned long frames;
        RecorderStatus status;
        const char* tail;
        int exit_code;
    };
    // Seconds are frames / 70, cut after two decimals and not rounded: 1000 / 70 = 14.2857 gives
    // 14,28, and 69 / 70 = 0.9857 gives 0,98. Any status here other than ok exits with 1, even the
    // size limit, where the file was closed.
    const Case cases[] = {
        {6301, RecorderStatus::ok, "Enregistrement out.avi : termine\n6301 images, 90,01 s\n", 0},
        {35, RecorderStatus::ok, "Enregistrement out.avi : termine\n35 images, 0,50 s\n", 0},
        {1000, RecorderStatus::ok, "Enregistrement out.avi : termine\n1000 images, 14,28 s\n", 0},
        {0, RecorderStatus::cannot_create,
         "Enregistrement out.avi : impossible de creer le fichier\n0 images, 0,00 s\n", 1},
        {70, RecorderStatus::out_of_memory, "Enregistrement out.avi : memoire insuffisante\n70 images, 1,00 s\n", 1},
        {69, RecorderStatus::write_error,
         "Enregistrement out.avi : erreur d'ecriture (disque plein ?)\n69 images, 0,98 s\n", 1},
        {5, RecorderStatus::size_limit,
         "Enregistrement out.avi : limite de 2 Go atteinte, fichier ferme\n5 images, 0,07 s\n", 1},
        // A value outside the enumeration is shown as a write error.
        {1, static_cast<RecorderStatus>(9),
         "Enregistrement out.avi : erreur d'ecriture (disque plein ?)\n1 images, 0,01 s\n", 1},
        {1, static_cast<RecorderStatus>(-1),
         "Enregistrement out.avi : erreur d'ecriture (disque plein ?)\n1 images, 0,01 s\n", 1},
    };
    for (const Case& c : cases) {
        // A fresh report for each case keeps the underruns and ignored lines at 0, so only the
        // recording lines follow the first one.
        RunReport r;
        r.recording = true;
        r.output_path = "out.avi";
        r.frame_count = c.frames;
        r.status = c.status;
        EXPECT_EQ(format_run_report(r), std::string("Trous de son (sous-alimentations) : 0\n") + c.tail);
        EXPECT_EQ(run_exit_code(r), c.exit_code);
    }
}

}  // namespace
