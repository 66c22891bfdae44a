// The short usage printed for --help, -h and /?: the options and the keys, one line each.
#pragma once

#include <string>

const char* usage_text();

// "palimorevans X.Y.Z" and a newline, for --version and -V.
std::string version_text();
