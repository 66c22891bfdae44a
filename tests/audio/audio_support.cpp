// The temporary folder of the audio tests.
#include "audio_support.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

// Makes a uniquely named folder under the test framework's temporary directory, writes files below
// it with the parent folders they need, and deletes the whole tree on destruction. If mkdtemp
// fails, path stays empty and the destructor removes nothing.
TempDir::TempDir() {
    std::string pattern = ::testing::TempDir() + "pv_audio_XXXXXX";
    if (char* made = mkdtemp(pattern.data())) path = made;
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
}

std::string TempDir::write(const std::string& name, const Bytes& bytes) const {
    const std::string full = path + "/" + name;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path(), ec);
    if (std::FILE* f = std::fopen(full.c_str(), "wb")) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return full;
}
