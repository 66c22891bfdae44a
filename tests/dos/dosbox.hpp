// Runs DEMO.EXE in DOSBox for the DOS tests: headless (or in a window under Xvfb), with a
// configuration of the test's own, the build folder as drive C: (DEMO.EXE and AUDIOS, only
// read) and a fresh folder as drive D: for everything the run writes. The batch file ends
// by writing the program's exit code (through `if errorlevel`) to D:\RC.TXT, so the test
// can read it on this side; every run has a deadline, since a DOSBox that never reaches
// the end of its batch spins for ever.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/recording_fixture.hpp"

#ifndef PALIMOREVANS_DOS_DIR
#error "PALIMOREVANS_DOS_DIR names the folder of DEMO.EXE"
#endif

struct DosBoxSettings {
    std::string machine = "svga_s3";
    int memsize_mb = 32;
    std::string core = "dynamic";
    std::string cycles = "max";
    std::string sbtype = "none";
    bool xms = true;
    std::map<std::string, std::string> extra_env;  // for DOSBox itself (DISPLAY, SDL_*)
};

struct DosBoxResult {
    int dosbox_status = -1;  // DOSBox's own exit code, -1 when it had to be killed
    int exit_code = -1;      // the program's, from RC.TXT; -1 when the batch did not get there
    std::string output;      // what the program wrote to standard output (CRLF kept)
    bool after_ran = false;  // the command after the program ran: DOS was usable again
};

inline std::string dosbox_config(const DosBoxSettings& s, const std::string& captures) {
    std::string c;
    c += "[sdl]\nfullscreen=false\noutput=surface\nautolock=false\n";
    c += "[dosbox]\nmachine=" + s.machine + "\nmemsize=" + std::to_string(s.memsize_mb) + "\ncaptures=" + captures +
         "\n";
    c += "[cpu]\ncore=" + s.core + "\ncputype=auto\ncycles=" + s.cycles + "\n";
    c += "[mixer]\nrate=22050\n";
    c += "[sblaster]\nsbtype=" + s.sbtype + "\nsbbase=220\nirq=5\ndma=1\nhdma=5\n";
    c += "[speaker]\npcspeaker=false\n";
    c += "[dos]\nxms=" + std::string(s.xms ? "true" : "false") + "\nems=false\numb=true\n";
    c += "[autoexec]\n";
    return c;
}

// The batch file: the program's command line run from C:\ with its output in D:\OUT.TXT,
// then `after` (more lines of the batch, e.g. a look at the screen the program left).
inline std::string dosbox_batch(const std::string& command, const std::string& blaster, const std::string& after = "") {
    std::string b = "@echo off\r\n";
    if (!blaster.empty()) b += "set BLASTER=" + blaster + "\r\n";
    b += "C:\r\ncd \\\r\n";
    b += command + " > D:\\OUT.TXT\r\n";
    for (int code = 4; code >= 1; --code)
        b += "if errorlevel " + std::to_string(code) + " goto rc" + std::to_string(code) + "\r\n";
    b += "echo rc0> D:\\RC.TXT\r\ngoto after\r\n";
    for (int code = 1; code <= 4; ++code)
        b += ":rc" + std::to_string(code) + "\r\necho rc" + std::to_string(code) + "> D:\\RC.TXT\r\ngoto after\r\n";
    b += ":after\r\necho after> D:\\AFTER.TXT\r\n";
    if (!after.empty()) b += after + "\r\n";
    return b;
}

// Starts DOSBox on the configuration and batch already written in dir (DOSBOX.CNF, RUN.BAT),
// with D: = dir; the caller waits for it with a deadline.
inline bool start_dosbox(ChildProcess& child, const std::string& dir, const DosBoxSettings& settings) {
    std::map<std::string, std::string> env{{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", dir}};
    for (const auto& [name, value] : settings.extra_env) env[name] = value;
    const std::vector<std::string> argv{"/usr/bin/dosbox",
                                        "-conf",
                                        dir + "/DOSBOX.CNF",
                                        "-c",
                                        "mount c \"" + std::string(PALIMOREVANS_DOS_DIR) + "\"",
                                        "-c",
                                        "mount d \"" + dir + "\"",
                                        "-c",
                                        "d:",
                                        "-c",
                                        "call RUN.BAT",
                                        "-c",
                                        "exit"};
    return child.start(argv, env, dir, dir + "/dosbox.out", dir + "/dosbox.err");
}

// What the batch left in dir once DOSBox has ended.
inline void read_dosbox_result(const std::string& dir, DosBoxResult& result) {
    result.output = read_file(dir + "/OUT.TXT");
    const std::string rc = read_file(dir + "/RC.TXT");
    if (rc.rfind("rc", 0) == 0 && rc.size() >= 3 && rc[2] >= '0' && rc[2] <= '9') result.exit_code = rc[2] - '0';
    result.after_ran = !read_file(dir + "/AFTER.TXT").empty();
}

// Runs `command` (e.g. "DEMO.EXE /REC D:\\X.AVI /FAST") in DOSBox with D: = dir.
inline DosBoxResult run_in_dosbox(const std::string& dir, const std::string& command, const DosBoxSettings& settings,
                                  double seconds, const std::string& blaster = "") {
    DosBoxResult result;
    write_file(dir + "/DOSBOX.CNF", dosbox_config(settings, dir));
    write_file(dir + "/RUN.BAT", dosbox_batch(command, blaster));
    ChildProcess child;
    if (!start_dosbox(child, dir, settings)) return result;
    result.dosbox_status = child.wait(seconds);
    read_dosbox_result(dir, result);
    return result;
}

// DOS text as the desktop writes it: CRLF line ends turned into LF.
inline std::string without_cr(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}
