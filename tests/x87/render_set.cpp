// The pictures compared between the desktop and the x87 build; see the header.
#include "render_set.hpp"

#include <cstdio>
#include <cstring>

#include "imagery/background_cache.hpp"
#include "imagery/face_stamps.hpp"
#include "imagery/photo_model.hpp"
#include "imagery/renderer.hpp"
#include "platform/device.hpp"
#include "platform/display.hpp"

namespace {

// Renders a fixed sequence of pictures and returns a copy of each: framings, then portraits, then
// backgrounds. Most are drawn in the one shared back buffer, so each must be copied into the set
// before the next drawing replaces it. The order is part of the result, because the program writes
// bare bytes without names and a reader can match images only by position. An empty set means that
// the back buffer could not be had.
void add(std::vector<RenderedImage>& set, const std::string& name, const uint8_t* bytes, bool identity) {
    set.push_back(RenderedImage{name, std::vector<uint8_t>(bytes, bytes + screen_bytes), identity});
}

// A single step is asked for all screen_height rows, so callers read the target straight
// afterwards. The identity pointer may be null, as it is for the portraits.
void render_into(uint8_t* target, uint8_t* identity, const View& v, int mode) {
    RenderJob job;
    render_job_init(&job, &v, mode, render_all_figures, target, identity, screen_width, screen_height);
    render_job_step(&job, screen_height);
}

void framings(std::vector<RenderedImage>& set) {
    struct Framing {
        const char* name;
        void (*make)(View*);
        int mode;
    };
    constexpr Framing list[] = {
        {"whole", view_whole_photo, 0},
        {"group", view_group, render_mode_card},
        {"close_up", view_close_up, render_mode_card},
        {"backdrop", view_whole_photo, render_mode_backdrop_only},
    };
    // One buffer serves all the framings, since add copies it before the next render writes to it.
    std::vector<uint8_t> identity(screen_bytes);
    for (const Framing& f : list) {
        View v;
        f.make(&v);
        render_into(back_buffer(), identity.data(), v, f.mode);
        add(set, std::string(f.name), back_buffer(), false);
        add(set, std::string(f.name) + " identity", identity.data(), true);
        // A backdrop-only framing gets no face stamps and so adds two images where the others add
        // three.
        if (f.mode & render_mode_backdrop_only) continue;
        // The eight stamps go onto the picture still in the back buffer, so the stamped image
        // holds all of them together.
        for (int figure = 1; figure <= 8; ++figure) draw_face_stamp(&v, figure, 256, 0, 0, 0, 0, 0, 0);
        add(set, std::string(f.name) + " stamped", back_buffer(), false);
    }
}

// Each figure's portrait as imagery_render frames it, then stamped open, half shut, shut,
// glancing both ways, the mouth bent both ways and an individual face.
void portraits(std::vector<RenderedImage>& set) {
    struct Expression {
        int closure, gaze, bend, variation;
    };
    constexpr Expression expressions[] = {
        {0, 0, 0, 0}, {128, 0, 0, 0}, {256, 0, 0, 0}, {0, -256, 0, 0}, {0, 256, 0, 0}, {0, 0, 256, 0}, {0, 0, -256, 3},
    };
    std::vector<uint8_t> plain(screen_bytes);
    for (int figure = 1; figure <= 8; ++figure) {
        View v;
        view_portrait(&v, figure, 118.0f, 0.0f, 0.26f * figure_heads[figure][3]);
        // Rendered outside the back buffer, because the stamps draw there and the unstamped
        // portrait is needed again for each expression.
        render_into(plain.data(), nullptr, v, 0);
        const std::string name = "portrait " + std::to_string(figure);
        add(set, name, plain.data(), false);
        for (const Expression& e : expressions) {
            // Puts the clean portrait back first; without this, each stamp would land on top of
            // the previous expression.
            std::memcpy(back_buffer(), plain.data(), screen_bytes);
            draw_face_stamp(&v, figure, 256, e.closure, e.gaze, e.bend, 0, 0, e.variation);
            // The name lists closure, gaze, bend and variation, so the last expression of figure 3
            // is "portrait 3 stamp 0/0/-256/3".
            add(set,
                name + " stamp " + std::to_string(e.closure) + "/" + std::to_string(e.gaze) + "/" +
                    std::to_string(e.bend) + "/" + std::to_string(e.variation),
                back_buffer(), false);
        }
    }
}

void background_images(std::vector<RenderedImage>& set) {
    // Must come before the first background_get, so that the images follow from this fixed seed.
    imagery_reseed(0x5EED1234u);
    for (int k = 0; k < background_image_count; ++k) {
        const uint8_t* image = background_get(k);
        // An image that cannot be had is left out, which makes the set shorter and moves the later
        // images up.
        if (!image) continue;
        const bool identity = k == image_picture_identity || k == image_card_identity;
        add(set, "background " + std::to_string(k), image, identity);
    }
    // Nothing in the set points into the cache, as add has copied the bytes, so it can be released
    // here.
    background_cache_release();
}

// The render set never opens a device; these stand in for the back end where a build has
// none (the x87 one). Weak, so that the desktop's own back end wins where it is linked.
struct SilentOutput final : AudioOutput {
    int open() override { return 0; }
    void* ring() override { return nullptr; }
    uint32_t play_offset_bytes() override { return 0; }
    uint32_t irq_count() override { return 0; }
    void close() override {}
};
SilentOutput silent_output;

}  // namespace

__attribute__((weak)) Device& platform_device() { return null_device(); }
__attribute__((weak)) AudioOutput& platform_audio_output() { return silent_output; }

std::vector<RenderedImage> render_set() {
    std::vector<RenderedImage> set;
    device_install(&null_device());
    if (!back_buffer_alloc()) return set;
    build_photo_model();
    framings(set);
    portraits(set);
    background_images(set);
    back_buffer_free();
    return set;
}

extern "C" int render_set_main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_set_x87 output-file\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) return 1;
    const std::vector<RenderedImage> set = render_set();
    // An empty set counts as failure. Once ok is false, the && below skips the remaining writes.
    bool ok = !set.empty();
    for (const RenderedImage& image : set)
        ok = ok && std::fwrite(image.bytes.data(), 1, image.bytes.size(), out) == image.bytes.size();
    // fclose stands on the left of && so that it runs even after a failed write; its result
    // matters because buffered bytes may only reach the disk here.
    ok = std::fclose(out) == 0 && ok;
    return ok ? 0 : 1;
}
