// Finding the demo's data files on this machine. The program names them as DOS did,
// "audios\SOUFFLE.WAV": a backslash between folders and names in any case. Here they are
// looked up in the working directory first, then beside the executable (a build folder), then
// in the installed data folder relative to the executable (bin/../share/palimorevans, so
// that an installed tree can be moved as a whole), each part of the path matched to the name
// on disk without regard to ASCII case.
#pragma once

#include <string>

// Where `cmake --install` puts the data files, seen from the folder of the executable.
constexpr const char* installed_data_dir = "../share/palimorevans";

// The directory holding the running executable, or "" when it cannot be told.
std::string executable_dir();

// The path of the file on disk for a DOS-style relative (or absolute) path. When nothing
// matches, the path with '/' separators is returned as it is, so that opening it fails.
std::string find_data_file(const char* dos_path);
