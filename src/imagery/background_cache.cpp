// Background cache: twelve images, ten row-at-a-time jobs, the shuffled portraits and the
// scene seed. Every job step costs about one rendered row, so the scenes can spread the
// whole cache (2,400 steps) over their first frames without dropping one. The photograph's
// seed is the scenes'; the cache keeps the one it was last handed for its seeded jobs.
#include "imagery/background_cache.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/output.hpp"
#include "platform/device.hpp"
#include "util/fixed.hpp"
#include "util/noise.hpp"
#include "util/random.hpp"

namespace {

constexpr int rows = screen_height;
constexpr int columns = screen_width;
constexpr int distance_steps = 3 * rows;  // forward pass, backward pass, output
constexpr uint16_t far_away = 60000;

struct Job {
    bool done;
    int progress;
    RenderJob render;
};

struct CardRect {
    int left, top, right, bottom;
};

// The shuffled portrait order (figure numbers) and framings, and the seed they were drawn for.
struct Portraits {
    int figures[8];
    View views[8];
    uint32_t seed;
    bool valid;
};

// The images and what the jobs know: everything background_cache_release forgets.
struct CacheWork {
    uint8_t* images[background_image_count] = {};
    Job jobs[background_job_count] = {};
    uint16_t* distance = nullptr;  // the face distance job's chamfer distances, only while it runs
    CardRect card = {};            // found when the edge field job starts
    Portraits portraits = {};
    uint32_t seed = 0;    // the photograph's seed, as imagery_reseed was last given it
    bool seeded = false;  // given one: before, the tables the jobs read may not exist yet
};

struct BackgroundCacheState {
    CacheWork work;
};
BackgroundCacheState cache;

uint32_t photo_seed() { return cache.work.seed; }

// Image k -> the job that writes it.
constexpr BackgroundJob job_of_image_table[background_image_count] = {
    job_picture,          // image_picture
    job_picture,          // image_picture_identity
    job_empty_picture,    // image_empty_picture
    job_card,             // image_card
    job_card,             // image_card_identity
    job_grain,            // image_grain
    job_card_far,         // image_card_far
    job_border_mask,      // image_border_mask
    job_portrait_first,   // image_portrait_first
    job_portrait_second,  // image_portrait_second
    job_face_distance,    // image_face_distance
    job_edge_field,       // image_edge_field
};

int job_of_image(int k) { return (k >= 0 && k < background_image_count) ? job_of_image_table[k] : job_picture; }

int job_length(int j) { return j == job_face_distance ? distance_steps : rows; }

void update_portraits() {
    Portraits& portraits = cache.work.portraits;
    if (portraits.valid && portraits.seed == photo_seed()) return;
    Rng rng;
    rng_seed(rng, photo_seed() ^ 0x4444);
    for (int i = 0; i < 8; ++i) portraits.figures[i] = i + 1;
    for (int n = 8; n >= 2; --n) {
        const int i = static_cast<int>(rng_below(rng, static_cast<uint32_t>(n)));
        std::swap(portraits.figures[i], portraits.figures[n - 1]);
    }
    for (int k = 0; k < 8; ++k) {
        const int f = portraits.figures[k];
        const float half_width = figure_heads[f][2];
        const float half_height = figure_heads[f][3];
        // Up to 30 % of the head's half-width to either side, so no two passes frame alike.
        const float dx = static_cast<float>(rng_range(rng, -30, 30)) / 100.0f * half_width;
        view_portrait(&portraits.views[k], f, 118.0f, dx, 0.26f * half_height);
    }
    portraits.seed = photo_seed();
    portraits.valid = true;
}

// The render jobs: view, mode, figures, target and identity image.
bool start_render_job(int j) {
    View view{};
    int mode = 0;
    int mask = render_all_figures;
    int target = image_picture;
    int identity = -1;
    switch (j) {
    case job_picture:
        view_whole_photo(&view);
        target = image_picture;
        identity = image_picture_identity;
        break;
    case job_empty_picture:
        view_whole_photo(&view);
        mode = render_mode_backdrop_only;
        mask = 0;
        target = image_empty_picture;
        break;
    case job_card:
        view_group(&view);
        mode = render_mode_card;
        target = image_card;
        identity = image_card_identity;
        break;
    case job_card_far:
        view_close_up(&view);
        mode = render_mode_card;
        target = image_card_far;
        break;
    default:  // the first two shuffled portraits
        update_portraits();
        view = cache.work.portraits.views[j - job_portrait_first];
        target = j == job_portrait_first ? image_portrait_first : image_portrait_second;
        break;
    }
    uint8_t* out = background_image(target);
    if (!out) return false;
    uint8_t* id = identity >= 0 ? background_image(identity) : nullptr;
    render_job_init(&cache.work.jobs[j].render, &view, mode, mask, out, id, columns, rows);
    return true;
}

void grain_texture_row(uint8_t* out, int r) {
    const uint32_t hash_seed = photo_seed() ^ 0x2D2D;
    for (int x = 0; x < columns; ++x) {
        const int32_t n = value_noise_2d(x * 8192, r * 8192, photo_seed());
        const uint32_t h = hash3(static_cast<uint32_t>(x), static_cast<uint32_t>(r), hash_seed);
        const int value = static_cast<int>(h % 101) - 50 + (n >> 10) + 128;
        out[r * columns + x] = static_cast<uint8_t>(std::clamp(value, 0, 255));
    }
}

// Dark outside the rectangle 12..307 x 8..191, a bright rim just inside its edge, then a
// noisy ramp that levels off 12 pixels in.
void border_mask_row(uint8_t* out, int r) {
    const uint32_t seed = photo_seed() ^ 0x4D;
    for (int x = 0; x < columns; ++x) {
        const int e = std::min({x - 12, 307 - x, r - 8, 191 - r});
        int value;
        if (e < 0) {
            value = 2;
        } else {
            const int32_t n = fractal_noise_2d(x * 4096, r * 2048, 3, seed);
            if (e < 4)
                value = 34 - 3 * e;
            else if (e < 12)
                value = (n >> 13) + e + 1;
            else
                value = (n >> 13) + 13;
            value = std::clamp(value, 1, 60);
        }
        out[r * columns + x] = static_cast<uint8_t>(value);
    }
}

void distance_forward_row(const uint8_t* identity, int r) {
    uint16_t* row = cache.work.distance + r * columns;
    const uint16_t* above = row - columns;
    for (int x = 0; x < columns; ++x) {
        int d = (identity[r * columns + x] & identity_face_bit) ? 0 : far_away;
        if (x > 0) d = std::min(d, row[x - 1] + 10);
        if (r > 0) {
            d = std::min(d, above[x] + 10);
            if (x > 0) d = std::min(d, above[x - 1] + 14);
            if (x < columns - 1) d = std::min(d, above[x + 1] + 14);
        }
        row[x] = static_cast<uint16_t>(d);
    }
}

void distance_backward_row(int r) {
    uint16_t* row = cache.work.distance + r * columns;
    const uint16_t* below = row + columns;
    for (int x = columns - 1; x >= 0; --x) {
        int d = row[x];
        if (x < columns - 1) d = std::min(d, row[x + 1] + 10);
        if (r < rows - 1) {
            d = std::min(d, below[x] + 10);
            if (x < columns - 1) d = std::min(d, below[x + 1] + 14);
            if (x > 0) d = std::min(d, below[x - 1] + 14);
        }
        row[x] = static_cast<uint16_t>(d);
    }
}

void distance_output_row(uint8_t* out, int r) {
    const uint32_t seed = photo_seed() ^ 0x5151;
    const uint16_t* row = cache.work.distance + r * columns;
    for (int x = 0; x < columns; ++x) {
        if (row[x] == 0) {
            out[r * columns + x] = 0;
            continue;
        }
        const int32_t n = fractal_noise_2d(x * 2048, r * 2048, 4, seed);
        out[r * columns + x] = static_cast<uint8_t>(std::clamp(row[x] / 6 + ((n * 34) >> 16) + 6, 1, 255));
    }
}

void distance_step(int t) {
    uint8_t* out = background_image(image_face_distance);
    const uint8_t* identity = background_image(image_picture_identity);
    if (t < rows)
        distance_forward_row(identity, t);
    else if (t < 2 * rows)
        distance_backward_row(2 * rows - 1 - t);
    else
        distance_output_row(out, t - 2 * rows);
}

uint32_t scaled_isqrt(int a, int b) {
    const uint32_t sa = static_cast<uint32_t>(a * 100);
    const uint32_t sb = static_cast<uint32_t>(b * 100);
    return isqrt(sa * sa + sb * sb);
}

// Far from the chosen edge point the field grows; faces and everything off the card are
// masked at 255.
void radial_field_row(uint8_t* out, int r) {
    const uint8_t* identity = background_image(image_card_identity);
    const CardRect& card = cache.work.card;
    int px, py;
    random_edge_point(&px, &py);
    const uint32_t m = std::max<uint32_t>(scaled_isqrt(std::max(columns - 1 - px, px), std::max(rows - 1 - py, py)), 1);
    const uint32_t seed = photo_seed() ^ 0x7171;
    const bool row_on_card = card.top - 1 <= r && r <= card.bottom;
    for (int x = 0; x < columns; ++x) {
        const bool face = identity && (identity[r * columns + x] & identity_face_bit);
        if (face || !row_on_card || x < card.left - 1 || x > card.right) {
            out[r * columns + x] = 255;
            continue;
        }
        const uint32_t dist = scaled_isqrt(x - px, r - py);
        const int32_t n = fractal_noise_2d(x * 4096, r * 4096, 4, seed);
        const int value = static_cast<int>(dist * 200 / m) + ((n * 45) >> 16) + 10;
        out[r * columns + x] = static_cast<uint8_t>(std::clamp(value, 0, 255));
    }
}

void finish(int j) {
    cache.work.jobs[j].done = true;
    if (j == job_face_distance) {
        delete[] cache.work.distance;
        cache.work.distance = nullptr;
    }
}

// Set-up at a job's first step. False when an image it writes cannot be allocated: the
// job then stays unstarted and tries again at its next step.
bool start_job(int j) {
    switch (j) {
    case job_grain: return background_image(image_grain) != nullptr;
    case job_border_mask: return background_image(image_border_mask) != nullptr;
    case job_face_distance: {
        background_get(image_picture_identity);
        uint8_t* out = background_image(image_face_distance);
        if (!out) return false;
        uint16_t*& distance = cache.work.distance;
        if (!distance) distance = new (std::nothrow) uint16_t[screen_bytes];
        if (!distance || !background_image(image_picture_identity)) {
            // Without its buffer (or its source) the job ends at once on a neutral image.
            std::memset(out, 128, screen_bytes);
            finish(job_face_distance);
        }
        return true;
    }
    case job_edge_field: {
        background_get(image_card_identity);
        CardRect& card = cache.work.card;
        group_view_photo_rect(&card.left, &card.top, &card.right, &card.bottom);
        return background_image(image_edge_field) != nullptr;
    }
    default: return start_render_job(j);
    }
}

void run_step(int j, int step) {
    switch (j) {
    case job_grain: grain_texture_row(background_image(image_grain), step); break;
    case job_border_mask: border_mask_row(background_image(image_border_mask), step); break;
    case job_face_distance: distance_step(step); break;
    case job_edge_field: radial_field_row(background_image(image_edge_field), step); break;
    default: render_job_step(&cache.work.jobs[j].render, 1); break;
    }
}

}  // namespace

uint8_t* background_image(int k) {
    if (k < 0 || k >= background_image_count) return nullptr;
    uint8_t*& image = cache.work.images[k];
    if (!image) image = new (std::nothrow) uint8_t[screen_bytes]();
    return image;
}

bool background_job_step(int j) {
    if (j < 0 || j >= background_job_count) return true;
    Job& job = cache.work.jobs[j];
    if (job.done) return true;
    if (job.progress == 0) {
        if (!start_job(j)) return false;
        if (job.done) return true;
    }
    run_step(j, job.progress);
    if (++job.progress >= job_length(j)) finish(j);
    return job.done;
}

int background_job_progress(int j) { return (j >= 0 && j < background_job_count) ? cache.work.jobs[j].progress : 0; }
bool background_job_done(int j) { return (j >= 0 && j < background_job_count) && cache.work.jobs[j].done; }

void background_cache_advance(int n) {
    if (!cache.work.seeded) return;
    for (int j = 0; j < background_job_count && n > 0; ++j)
        while (n > 0 && !cache.work.jobs[j].done) {
            background_job_step(j);
            --n;
        }
}

uint8_t* background_get(int k) {
    const int j = job_of_image(k);
    int steps = 0;
    while (!background_job_step(j)) {
        // A job that could not start (no memory for its image) would never finish.
        if (cache.work.jobs[j].progress == 0) break;
        if (++steps % 4 == 0) audio_pump();
    }
    return background_image(k);
}

void portrait_views(int order[8], View views[8]) {
    update_portraits();
    for (int k = 0; k < 8; ++k) {
        order[k] = cache.work.portraits.figures[k];
        views[k] = cache.work.portraits.views[k];
    }
}

void random_edge_point(int* x, int* y) {
    const CardRect& card = cache.work.card;
    Rng rng;
    rng_seed(rng, photo_seed() ^ 0x7777);
    *x = card.left + 10 +
         static_cast<int>(rng_below(rng, static_cast<uint32_t>(std::max(card.right - card.left - 20, 0))));
    *y = card.bottom - 4;
    if (rng_below(rng, 2) != 0) {
        *x = rng_below(rng, 2) != 0 ? card.left + 4 : card.right - 5;
        *y = card.top + 20 + static_cast<int>(rng_below(rng, 120));
    }
}

void imagery_reseed(uint32_t seed) {
    cache.work.seed = seed;
    cache.work.seeded = true;
    for (int j :
         {job_grain, job_border_mask, job_portrait_first, job_portrait_second, job_face_distance, job_edge_field})
        cache.work.jobs[j] = Job{};
    cache.work.portraits.valid = false;
}

void background_cache_release() {
    for (uint8_t* image : cache.work.images) delete[] image;
    delete[] cache.work.distance;
    cache.work = CacheWork{};
}
