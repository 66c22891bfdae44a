// Films made by the built program and read back by real tools, for every test folder that
// judges a recording: the program run headless, shell commands, what ffmpeg and ffprobe
// make of a file (their complaints, its decoded frames and sound, its frame count), the
// picture a viewer must see for a presented frame, and the frame counts the program reports.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/device.hpp"
#include "support/process.hpp"

// No display and no sound device, as on a build machine: SDL's dummy drivers.
inline std::map<std::string, std::string> headless_env() {
    return {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}};
}

struct ProgramRun {
    int exit_code = -1;  // -1 when it could not start, was killed at the deadline or died of a signal
    std::string out;     // its standard output: the run report
};

// Runs the built program headless in dir, its standard output and error kept in
// dir/stdout.txt and dir/stderr.txt.
inline ProgramRun run_program(const std::string& dir, const std::vector<std::string>& args, double seconds = 120) {
    std::vector<std::string> argv{PALIMOREVANS_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess child;
    if (!child.start(argv, headless_env(), dir, dir + "/stdout.txt", dir + "/stderr.txt")) return {};
    const int code = child.wait(seconds);
    return {code, read_file(dir + "/stdout.txt")};
}

// Runs a shell command; returns its standard output and stores its exit status.
inline std::string run_command(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return out;
    }
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    const int s = pclose(p);
    if (status) *status = s;
    return out;
}

// ---- What ffmpeg makes of a film ------------------------------------------------------

// What ffmpeg says while it decodes every stream of the file: nothing for a good one.
inline std::string ffmpeg_complaints(const std::string& path) {
    int status = 0;
    const std::string said = run_command("ffmpeg -v error -i '" + path + "' -f null - 2>&1", &status);
    return status == 0 ? said : said + "(ffmpeg exit status " + std::to_string(status) + ")\n";
}

// Decodes every stream of the AVI at path; returns its video frame count, or -1 when ffmpeg
// failed or said anything at all (a damaged file never decodes silently).
inline long ffmpeg_video_frames(const std::string& path) {
    const std::string err = path + ".ffmpeg.txt";
    int status = 0;
    const std::string crcs = run_command("ffmpeg -v error -i '" + path + "' -f framecrc - 2>'" + err + "'", &status);
    const bool said_something = !read_file(err).empty();
    std::remove(err.c_str());
    if (status != 0 || said_something) return -1;
    long frames = 0;
    for (size_t at = 0; at < crcs.size(); at = crcs.find('\n', at) + 1) {
        if (crcs.compare(at, 2, "0,") == 0) ++frames;
        if (crcs.find('\n', at) == std::string::npos) break;
    }
    return frames;
}

// The video frames ffprobe counts by reading them all (0 for a stream without any), or -1
// when it fails.
inline long ffprobe_video_frames(const std::string& path) {
    int status = 0;
    const std::string counted = run_command(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 '" + path +
            "' 2>&1",
        &status);
    if (status != 0 || counted.empty()) return -1;
    if (counted == "N/A\n") return 0;
    char* end = nullptr;
    const long frames = std::strtol(counted.c_str(), &end, 10);
    return *end == '\n' ? frames : -1;
}

// The picture formats the tests decode to: "rgb24" (3 bytes a pixel, as screenshots are
// compared) and "bgr0" (4, the recording's own 32-bit form).
inline size_t decoded_frame_bytes(const std::string& pix_fmt) {
    return static_cast<size_t>(screen_bytes) * (pix_fmt == "bgr0" ? 4 : 3);
}

// Hands every video frame of the file to each(index, frame) as ffmpeg decodes it, one call
// per frame the file stores (passthrough: ffmpeg repeats or drops none to keep a rate).
// Returns the frame count, or -1 when ffmpeg said anything.
template <typename Each>
long for_each_decoded_frame(const std::string& path, const std::string& pix_fmt, Each each) {
    const std::string err = path + ".decode.txt";
    FILE* p = popen(("ffmpeg -v error -i '" + path + "' -map 0:v -f rawvideo -pix_fmt " + pix_fmt +
                     " -fps_mode passthrough - 2>'" + err + "'")
                        .c_str(),
                    "r");
    if (!p) return -1;
    std::vector<uint8_t> frame(decoded_frame_bytes(pix_fmt));
    long n = 0;
    while (std::fread(frame.data(), 1, frame.size(), p) == frame.size()) each(n++, frame);
    const int status = pclose(p);
    const bool said_something = !read_file(err).empty();
    std::remove(err.c_str());
    return status == 0 && !said_something ? n : -1;
}

// Every video frame of the file, one after another ("" when ffmpeg said anything).
inline std::string decoded_video(const std::string& path, const std::string& pix_fmt = "rgb24") {
    std::string all;
    const long frames = for_each_decoded_frame(
        path, pix_fmt, [&](long, const std::vector<uint8_t>& f) { all.append(f.begin(), f.end()); });
    return frames < 0 ? std::string() : all;
}

// The sound track as ffmpeg decodes it: signed 16-bit samples as the file holds them.
inline std::string decoded_audio(const std::string& path) {
    return run_command("ffmpeg -v error -i '" + path + "' -map 0:a -f s16le - 2>/dev/null");
}

// The recording's bgr0 picture a viewer must see for an indexed frame with its 6-bit
// palette, at fade level `level` (256 = full): the DAC's widening (c << 2 | c >> 4) of
// every level, then the fade.
inline std::vector<uint8_t> viewed_picture(const uint8_t* pixels, const uint8_t* palette, uint32_t level) {
    std::vector<uint8_t> image(static_cast<size_t>(screen_bytes) * 4);
    for (size_t i = 0; i < static_cast<size_t>(screen_bytes); ++i)
        for (size_t c = 0; c < 3; ++c) {
            const uint32_t six = palette[pixels[i] * 3u + c];
            image[i * 4 + 2 - c] = static_cast<uint8_t>((((six << 2) | (six >> 4)) & 255) * level >> 8);
        }
    return image;
}

// ---- What the program says of its film ------------------------------------------------

// The frame count of "Enregistrement <file> : <status>\n<n> images" in a report, or -1.
inline long reported_frames(const std::string& report, const std::string& file, const std::string& status) {
    const std::string line = "Enregistrement " + file + " : " + status + "\n";
    const size_t at = report.find(line);
    if (at == std::string::npos) return -1;
    long frames = -1;
    return std::sscanf(report.c_str() + at + line.size(), "%ld images", &frames) == 1 ? frames : -1;
}

// The frame count of the report's recording line ("700 images, 10,00 s"), whatever the
// file and its status; -1 when there is none.
inline long reported_frames(const std::string& report) {
    const size_t at = report.find(" images, ");
    if (at == std::string::npos) return -1;
    const size_t line = report.rfind('\n', at);
    const size_t start = line == std::string::npos ? 0 : line + 1;
    char* end = nullptr;
    const long frames = std::strtol(report.c_str() + start, &end, 10);
    return end == report.c_str() + at ? frames : -1;
}

// The frame count of the line a crash leaves on standard error for the film, or -1.
inline long crash_line_frames(const std::string& err, const std::string& file) {
    const std::string part = ", enregistrement " + file + " ferme : ";
    const size_t at = err.find(part);
    if (at == std::string::npos) return -1;
    long frames = -1;
    return std::sscanf(err.c_str() + at + part.size(), "%ld images", &frames) == 1 ? frames : -1;
}
