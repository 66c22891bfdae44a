// Command-line options and times.
#include <gtest/gtest.h>

#include <vector>

#include "driver/options.hpp"

namespace {

RunOptions parse(std::vector<const char*> args) {
    args.insert(args.begin(), "palimorevans");
    return parse_options(static_cast<int>(args.size()), args.data());
}

TEST(ParseTime, Grammar) {
    struct Case {
        const char* text;
        uint32_t seconds;
    };
    const Case cases[] = {
        {"", 0},   {":30", 30}, {"2:", 120}, {"1:30", 90}, {"90", 90},   {"1:2:3", 0},   {"-5", 0},    {"+5", 0},
        {"5 ", 0}, {" 5", 0},   {"5s", 0},   {":", 0},     {"0:59", 59}, {"10:00", 600}, {"/FAST", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_time(c.text), c.seconds) << '"' << c.text << '"';
    EXPECT_EQ(parse_time(nullptr), 0u);
}

TEST(ParseOptions, Table) {
    struct Case {
        std::vector<const char*> args;
        bool recording;
        const char* output;
        uint32_t flags;
        uint32_t time_limit;
        uint32_t fade;
        const char* playlist;
    };
    const Case cases[] = {
        {{}, false, "DEMO.AVI", 0, 0, 3, "DEMO.TXT"},
        // /fast after /rec is an option, not the output name.
        {{"/rec", "/fast"}, true, "DEMO.AVI", recorder_flag_fast, 0, 3, "DEMO.TXT"},
        {{"/REC", "out.avi", "/TIME", "1:30"}, true, "out.avi", 0, 90, 3, "DEMO.TXT"},
        // /TIME as the last argument is ignored.
        {{"/REC", "/TIME"}, true, "DEMO.AVI", 0, 0, 3, "DEMO.TXT"},
        // /TIME takes the next argument whatever it is: /FAST becomes a time of 0.
        {{"/REC", "/TIME", "/FAST"}, true, "DEMO.AVI", 0, 0, 3, "DEMO.TXT"},
        {{"/FADE", "5"}, false, "DEMO.AVI", 0, 0, 5, "DEMO.TXT"},
        {{"/Play", "mine.txt", "/record", "x"}, false, "DEMO.AVI", 0, 0, 3, "mine.txt"},
        // A later occurrence overrides an earlier one.
        {{"/rec", "a.avi", "/REC", "b.avi", "/time", "10", "/TIME", "20"}, true, "b.avi", 0, 20, 3, "DEMO.TXT"},
        {{"/PLAY"}, false, "DEMO.AVI", 0, 0, 3, "DEMO.TXT"},
        // An absolute path has a second "/", so it cannot be an option: /REC takes it.
        {{"/REC", "/tmp/out.avi", "/FAST"}, true, "/tmp/out.avi", recorder_flag_fast, 0, 3, "DEMO.TXT"},
        {{"/REC", "/unknown"}, true, "DEMO.AVI", 0, 0, 3, "DEMO.TXT"},
        // /PAL8 after /REC is an option like /FAST, and the two flags add up.
        {{"/REC", "/pal8", "/FAST"}, true, "DEMO.AVI", recorder_flag_pal8 | recorder_flag_fast, 0, 3, "DEMO.TXT"},
        {{"/PAL8", "/REC", "x.avi"}, true, "x.avi", recorder_flag_pal8, 0, 3, "DEMO.TXT"},
        {{"/PAL", "/PAL8X"}, false, "DEMO.AVI", 0, 0, 3, "DEMO.TXT"},
    };
    for (const Case& c : cases) {
        const RunOptions o = parse(c.args);
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(o.recording, c.recording);
        EXPECT_EQ(o.output_path, c.output);
        EXPECT_EQ(o.recorder_flags, c.flags);
        EXPECT_EQ(o.time_limit, c.time_limit);
        EXPECT_EQ(o.fade_length, c.fade);
        EXPECT_EQ(o.playlist_path, c.playlist);
    }
}

TEST(ParseOptions, OurOwnOptions) {
    RunOptions o = parse({"/noidle", "/Fullscreen", "/SEED", "42", "/stats"});
    EXPECT_FALSE(o.idle);
    EXPECT_TRUE(o.fullscreen);
    EXPECT_TRUE(o.stats);
    EXPECT_FALSE(parse({"/STATISTICS"}).stats);
    EXPECT_TRUE(o.seed_given);
    EXPECT_EQ(o.seed, 42u);
}

TEST(ParseOptions, SeedMustBeAWholeNumberThatFits) {
    const struct {
        std::vector<const char*> args;
        OptionError error;
        uint32_t seed;
    } cases[] = {
        {{"/SEED", "0"}, OptionError::none, 0},
        {{"/SEED", "4294967295"}, OptionError::none, 4294967295u},
        {{"/seed", "007"}, OptionError::none, 7},
        {{"/SEED", "-3"}, OptionError::seed_not_a_number, 0},
        {{"/SEED", "abc"}, OptionError::seed_not_a_number, 0},
        {{"/SEED", "x1"}, OptionError::seed_not_a_number, 0},
        {{"/SEED", "12 "}, OptionError::seed_not_a_number, 0},
        {{"/SEED", ""}, OptionError::seed_not_a_number, 0},
        // One more than the largest does not wrap around to 0.
        {{"/SEED", "4294967296"}, OptionError::seed_not_a_number, 0},
        {{"/SEED", "99999999999999999999999"}, OptionError::seed_not_a_number, 0},
        {{"/REC", "/SEED"}, OptionError::seed_missing, 0},
        // A later good seed does not make up for a bad one.
        {{"/SEED", "abc", "/SEED", "5"}, OptionError::seed_not_a_number, 5},
    };
    for (const auto& c : cases) {
        const RunOptions o = parse(c.args);
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(o.error, c.error);
        if (c.error == OptionError::none) {
            EXPECT_TRUE(o.seed_given);
            EXPECT_EQ(o.seed, c.seed);
            EXPECT_EQ(option_error_message(o), "");
        } else {
            EXPECT_EQ(option_error_message(o).find("PALIMOREVANS: /SEED attend un nombre entier de 0 a 4294967295"),
                      0u);
        }
    }
    EXPECT_EQ(option_error_message(parse({"/SEED", "-3"})),
              "PALIMOREVANS: /SEED attend un nombre entier de 0 a 4294967295, pas \"-3\"\n");
}

TEST(ParseTime, HugeTimesSaturateInsteadOfWrapping) {
    EXPECT_EQ(parse_time("4294967295"), 4294967295u);
    EXPECT_EQ(parse_time("4294967296"), 4294967295u);
    EXPECT_EQ(parse_time("99999999999999999999"), 4294967295u);
    EXPECT_EQ(parse_time("71582789:"), 4294967295u) << "minutes x 60 past 2^32";
    EXPECT_EQ(parse_time("61356676"), 61356676u);
}

TEST(ParseOptions, HelpByItsThreeSpellingsOnly) {
    const struct {
        std::vector<const char*> args;
        bool help;
    } cases[] = {
        {{"--help"}, true},
        {{"-h"}, true},
        {{"/?"}, true},
        {{"--HELP"}, true},      // case does not matter, as for every option
        {{"/REC", "/?"}, true},  // "/?" cannot be a file name for /REC
        {{"/REC", "x.avi", "/FAST", "-h"}, true},
        {{"/TIME", "/?"}, false},  // /TIME takes the next argument whatever it is
        {{"/PLAY", "--help"}, false},
        {{"-help"}, false},  // other unknown arguments stay ignored
        {{"--helpme"}, false},
        {{"/h"}, false},
        {{"?"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
        EXPECT_EQ(parse(c.args).help, c.help);
    }
}

TEST(ParseOptions, VersionByItsSpellingsOnly) {
    const struct {
        std::vector<const char*> args;
        bool version;
    } cases[] = {
        {{"--version"}, true},
        {{"-V"}, true},
        {{"-v"}, true},  // case does not matter, as for every option
        {{"/REC", "x.avi", "--version"}, true},
        {{"/REC", "--version"}, false},  // a name without "/" is /REC's file, as any other
        {{"/PLAY", "-V"}, false},
        {{"--versions"}, false},
        {{"/VERSION"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
        EXPECT_EQ(parse(c.args).version, c.version);
    }
}

// Ignored arguments still play the demo, so each one is named on stderr; so is a time that
// the grammar reads as 0 although the user wrote something else.
TEST(ParseOptions, MistypedArgumentsAreWarnedAndIgnored) {
    const std::string unknown_tail = "\" ignore (--help donne les options)\n";
    const std::string time_tail = "\" n'est pas une duree (secondes ou minutes:secondes), lu comme 0 : ";
    const struct {
        std::vector<const char*> args;
        std::string warnings;
    } cases[] = {
        {{"/REC", "/FAST", "/TIME", "1:30", "/FADE", "0", "/PLAY", "p.txt", "/SEED", "1"}, ""},
        {{"/TIME", "0"}, ""},  // no limit, asked for in so many words
        {{"/TIME", ":30"}, ""},
        {{"/FOO"}, "PALIMOREVANS: argument inconnu \"/FOO" + unknown_tail},
        {{"/rec2", "/REC"}, "PALIMOREVANS: argument inconnu \"/rec2" + unknown_tail},
        {{"/RECORD"}, "PALIMOREVANS: argument inconnu \"/RECORD" + unknown_tail},
        {{"out.avi"}, "PALIMOREVANS: argument inconnu \"out.avi" + unknown_tail},
        {{"/REC", "/unknown"}, "PALIMOREVANS: argument inconnu \"/unknown" + unknown_tail},
        {{"-help", "?"},
         "PALIMOREVANS: argument inconnu \"-help" + unknown_tail + "PALIMOREVANS: argument inconnu \"?" + unknown_tail},
        {{"/TIME", "1.5"}, "PALIMOREVANS: /TIME \"1.5" + time_tail + "sans limite\n"},
        {{"/TIME", "0.1"}, "PALIMOREVANS: /TIME \"0.1" + time_tail + "sans limite\n"},
        {{"/time", "5s"}, "PALIMOREVANS: /TIME \"5s" + time_tail + "sans limite\n"},
        {{"/TIME", ""}, "PALIMOREVANS: /TIME \"" + time_tail + "sans limite\n"},
        {{"/TIME", "/FAST"}, "PALIMOREVANS: /TIME \"/FAST" + time_tail + "sans limite\n"},
        {{"/FADE", "1:2:3"}, "PALIMOREVANS: /FADE \"1:2:3" + time_tail + "sans fondu\n"},
        {{"/REC", "/TIME"}, "PALIMOREVANS: /TIME sans valeur, ignore\n"},
        {{"/FADE"}, "PALIMOREVANS: /FADE sans valeur, ignore\n"},
        {{"/PLAY"}, "PALIMOREVANS: /PLAY sans valeur, ignore\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const RunOptions o = parse(c.args);
        EXPECT_EQ(o.warnings, c.warnings);
        EXPECT_EQ(o.error, OptionError::none) << "a warning never stops the run";
    }
    // The value stays what the grammar gives: an unreadable /TIME is no limit.
    EXPECT_EQ(parse({"/REC", "/TIME", "1.5"}).time_limit, 0u);
    EXPECT_EQ(parse({"/FADE", "5s"}).fade_length, 0u);
}

TEST(ReadTime, TellsAReadableTimeFromAnUnreadableOne) {
    uint32_t seconds = 7;
    EXPECT_TRUE(read_time("0", seconds));
    EXPECT_EQ(seconds, 0u);
    EXPECT_TRUE(read_time("2:", seconds));
    EXPECT_EQ(seconds, 120u);
    for (const char* text : {"", ":", "1.5", "5s", "-5", "1:2:3"}) {
        EXPECT_FALSE(read_time(text, seconds)) << '"' << text << '"';
        EXPECT_EQ(seconds, 0u);
    }
    EXPECT_FALSE(read_time(nullptr, seconds));
}

}  // namespace
