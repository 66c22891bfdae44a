// Case-insensitive lookup of DOS-style paths. An exact match wins without listing the
// folder; otherwise the folder is listed and the first entry equal to the wanted part
// without regard to ASCII case is taken. Nothing here throws: file-system errors only mean
// "not found here".
#include "platform/paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// "audios\\SOUFFLE.WAV" -> {"audios", "SOUFFLE.WAV"}; empty parts and "." are dropped.
std::vector<std::string> split_parts(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!part.empty() && part != ".") parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    return parts;
}

// The entry of dir called `name` in any case, or an empty path.
fs::path match_entry(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    const fs::path exact = dir / name;
    if (fs::exists(exact, ec)) return exact;
    fs::directory_iterator it(dir, ec);
    if (ec) return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return {};
        const fs::path candidate = it->path();
        if (same_ignoring_case(candidate.filename().string(), name)) return candidate;
    }
    return {};
}

fs::path resolve_under(const fs::path& root, const std::vector<std::string>& parts) {
    fs::path at = root;
    for (const std::string& part : parts) {
        if (part == "..") {
            at /= part;
            continue;
        }
        at = match_entry(at, part);
        if (at.empty()) return {};
    }
    return at;
}

}  // namespace

std::string executable_dir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return {};
    return exe.parent_path().string();
}

std::string find_data_file(const char* dos_path) {
    if (!dos_path || !*dos_path) return {};
    std::string path(dos_path);
    for (char& c : path)
        if (c == '\\') c = '/';
    const std::vector<std::string> parts = split_parts(path);
    if (parts.empty()) return path;

    if (path.front() == '/') {
        const fs::path found = resolve_under("/", parts);
        return found.empty() ? path : found.string();
    }
    fs::path found = resolve_under(".", parts);
    if (found.empty()) {
        const std::string exe_dir = executable_dir();
        if (!exe_dir.empty()) found = resolve_under(exe_dir, parts);
        if (found.empty() && !exe_dir.empty()) found = resolve_under(fs::path(exe_dir) / installed_data_dir, parts);
    }
    if (found.empty()) return path;
    // Paths found in the working directory stay relative, as they were asked for.
    return found.lexically_normal().string();
}

std::vector<std::string> data_search_roots() {
    std::vector<std::string> roots;
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (!ec) roots.push_back(cwd.string());
    const std::string exe_dir = executable_dir();
    if (!exe_dir.empty()) {
        roots.push_back(exe_dir);
        roots.push_back((fs::path(exe_dir) / installed_data_dir).lexically_normal().string());
    }
    return roots;
}

std::FILE* open_regular_file(const char* path, const char* mode) {
    if (!path) return nullptr;
    // Non-blocking only for the open itself, so that a FIFO without a writer cannot hold it.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, mode);
    if (!file) close(fd);
    return file;
}

bool same_file_as_stdout(const char* path) {
    struct stat named;
    struct stat out;
    if (!path || stat(path, &named) != 0 || fstat(STDOUT_FILENO, &out) != 0) return false;
    return named.st_dev == out.st_dev && named.st_ino == out.st_ino;
}
