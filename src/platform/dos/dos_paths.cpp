// The demo's files on DOS: DEMO.TXT and AUDIOS\ in the current directory, named as the
// program names them (DOS itself takes the backslash and ignores case).
#include <cstring>

#include "platform/dos/runtime/dos_call.hpp"
#include "platform/paths.hpp"

namespace {

constexpr uint8_t dos_services = 0x21;

// The current drive and directory, "C:\DEMO" (without a trailing backslash), or "".
std::string current_directory() {
    RealModeCall call{};
    call.eax = 0x1900;  // current drive
    if (!dos_real_interrupt(dos_services, call)) return {};
    const char drive = static_cast<char>('A' + (call.eax & 0xFF));
    std::string path{drive, ':', '\\'};
    // The path comes back in the transfer buffer, which an interrupt handler never uses.
    call = RealModeCall{};
    call.eax = 0x4700;  // current directory of the default drive
    call.edx = 0;
    call.ds = dos_transfer_segment();
    call.esi = 0;
    if (!dos_real_interrupt(dos_services, call) || (call.flags & 1)) return {};
    const char* text = reinterpret_cast<const char*>(dos_transfer_buffer());
    path.append(text, strnlen(text, 64));
    return path;
}

}  // namespace

std::string executable_dir() { return {}; }

std::string find_data_file(const char* dos_path) {
    if (!dos_path) return {};
    return dos_path;
}

std::vector<std::string> data_search_roots() {
    std::vector<std::string> roots;
    const std::string cwd = current_directory();
    if (!cwd.empty()) roots.push_back(cwd);
    return roots;
}

std::FILE* open_regular_file(const char* path, const char* mode) {
    if (!path) return nullptr;
    std::FILE* file = std::fopen(path, mode);
    // CON or NUL open as files too; reading the console would wait for the keyboard.
    if (file && dos_is_device(fileno(file))) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

bool same_file_as_stdout(const char*) { return false; }
