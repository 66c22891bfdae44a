// The recorder's buffers: zero-filled arrays allocated without exceptions (a failure is a
// recording status, not a crash) and released back to null, so a second release is harmless.
#pragma once

#include <cstddef>
#include <new>

template <typename T>
bool allocate(T*& p, size_t n) {
    p = new (std::nothrow) T[n]();
    return p != nullptr;
}

template <typename T>
void release_array(T*& p) {
    delete[] p;
    p = nullptr;
}
