// Palette shadow and span upload.
#include "gfx/palette.hpp"

#include <algorithm>
#include <cstring>

#include "platform/display.hpp"
#include "platform/frame_clock.hpp"

namespace {

Palette shadow{};
Palette pending{};
bool pending_set = false;
int pending_start = 0;
int pending_end = 0;

void send(int start, int end, const uint8_t* bytes) {
    device().write_colours(start / 3, bytes + start, (end - start) / 3);
}

}  // namespace

void read_hardware_palette(uint8_t* buffer768) {
    device().read_colours(shadow.data());
    if (buffer768) std::memcpy(buffer768, shadow.data(), shadow.size());
}

void set_palette(const uint8_t* palette768) {
    int first = 0;
    while (first < 768 && palette768[first] == shadow[first]) ++first;
    if (first == 768) return;
    int end = 768;
    while (palette768[end - 1] == shadow[end - 1]) --end;
    const int start = first - first % 3;
    end += (3 - end % 3) % 3;
    std::memcpy(shadow.data(), palette768, shadow.size());

    if (is_retrace_locked() && get_retrace_callback() == upload_pending_palette) {
        // On the PC this ran with interrupts disabled; the device's retrace callback runs on
        // this same thread, between frames, so the merge cannot be interrupted here.
        int range_start = start;
        int range_end = end;
        if (pending_set) {
            range_start = std::min(range_start, pending_start);
            range_end = std::max(range_end, pending_end);
        }
        std::memcpy(pending.data() + range_start, shadow.data() + range_start, static_cast<size_t>(range_end - range_start));
        pending_start = range_start;
        pending_end = range_end;
        pending_set = true;
        return;
    }
    wait_retrace();
    send(start, end, shadow.data());
}

const Palette& current_palette() { return shadow; }

void upload_pending_palette() {
    if (!pending_set) return;
    send(pending_start, pending_end, pending.data());
    pending_set = false;
}
