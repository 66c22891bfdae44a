// The short usage printed for --help, -h and /?: the options and the keys, one line each.
#pragma once

const char* usage_text();
