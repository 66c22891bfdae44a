// Palette shadow and span upload.
#include "gfx/palette.hpp"

#include <algorithm>
#include <cstring>

#include "platform/display.hpp"
#include "platform/frame_clock.hpp"

namespace {

// The colours most recently made current, and the span of them still to be sent at the
// next retrace (bytes pending_start..pending_end of pending).
struct PaletteState {
    Palette shadow{};
    Palette pending{};
    bool pending_set = false;
    int pending_start = 0;
    int pending_end = 0;
};
PaletteState palette;

void send(int start, int end, const uint8_t* bytes) {
    device().write_colours(start / 3, bytes + start, (end - start) / 3);
}

}  // namespace

void read_hardware_palette(uint8_t* buffer768) {
    device().read_colours(palette.shadow.data());
    if (buffer768) std::memcpy(buffer768, palette.shadow.data(), palette.shadow.size());
}

void set_palette(const uint8_t* palette768) {
    int first = 0;
    while (first < palette_bytes && palette768[first] == palette.shadow[first]) ++first;
    if (first == palette_bytes) return;
    int end = palette_bytes;
    while (palette768[end - 1] == palette.shadow[end - 1]) --end;
    const int start = first - first % 3;
    end += (3 - end % 3) % 3;
    std::memcpy(palette.shadow.data(), palette768, palette.shadow.size());

    if (is_retrace_locked() && get_retrace_callback() == upload_pending_palette) {
        // The timer interrupt sends what is pending: it must not come in the middle.
        retrace_callback_hold();
        int range_start = start;
        int range_end = end;
        if (palette.pending_set) {
            range_start = std::min(range_start, palette.pending_start);
            range_end = std::max(range_end, palette.pending_end);
        }
        std::memcpy(palette.pending.data() + range_start, palette.shadow.data() + range_start,
                    static_cast<size_t>(range_end - range_start));
        palette.pending_start = range_start;
        palette.pending_end = range_end;
        palette.pending_set = true;
        retrace_callback_release();
        return;
    }
    wait_retrace();
    send(start, end, palette.shadow.data());
}

const Palette& current_palette() { return palette.shadow; }

void upload_pending_palette() {
    if (!palette.pending_set) return;
    send(palette.pending_start, palette.pending_end, palette.pending.data());
    palette.pending_set = false;
}
