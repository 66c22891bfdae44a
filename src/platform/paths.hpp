// Finding the demo's data files on this machine. The program names them as DOS did,
// "audios\SOUFFLE.WAV": a backslash between folders and names in any case. Here they are
// looked up in the working directory first, then beside the executable (a build folder), then
// in the installed data folder relative to the executable (bin/../share/palimorevans, so
// that an installed tree can be moved as a whole), each part of the path matched to the name
// on disk without regard to ASCII case.
//
// Also the other questions about files that only the operating system can answer: whether
// a path may be read without blocking, and whether it is the standard output.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Where `cmake --install` puts the data files, seen from the folder of the executable.
constexpr const char* installed_data_dir = "../share/palimorevans";

// The directory holding the running executable, or "" when it cannot be told.
std::string executable_dir();

// The path of the file on disk for a DOS-style relative (or absolute) path. When nothing
// matches, the path with '/' separators is returned as it is, so that opening it fails.
std::string find_data_file(const char* dos_path);

// The folders data files are looked for in, in order: the working directory, the
// executable's, then the installed data folder (absolute paths; one that cannot be told is
// left out).
std::vector<std::string> data_search_roots();

// Opens path for reading when it is a regular file; a FIFO, a device or a directory is
// treated as missing (nullptr), without blocking on it: a FIFO would hold open() until a
// writer comes, and /dev/zero never ends.
std::FILE* open_regular_file(const char* path, const char* mode);

// True when path names the file, pipe or terminal that standard output writes to.
bool same_file_as_stdout(const char* path);
