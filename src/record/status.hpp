// How a recording went. Only the first error of a recording counts: whatever fails after
// it is a consequence. The run report turns each value into its line.
#pragma once

enum class RecorderStatus : int {
    ok = 0,
    cannot_create = 1,
    out_of_memory = 2,
    write_error = 3,
    size_limit = 4,
};
