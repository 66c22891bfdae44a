// The eight-voice mixer: 32 sample slots of mono signed 16-bit frames, 8 voices that play
// them once or in a loop, with fades and glides counted in output samples, mixed into one
// mono stream at the output rate. All arithmetic is integer, so a block mixed twice from the
// same state is the same block, bit for bit.
//
// Two threads may use it: the main flow (cues, and the output pump it calls) and the output
// device's own thread (the pump, when the main flow has fallen behind). Every operation takes
// the mixer's lock; a MixerLock held around several of them makes them one step, so that no
// block is mixed in between and they reach the sound at the same sample.
//
// What went wrong in the audio subsystem (sample_play and sample_load report it), with the
// numbers its codes have always had.
#pragma once

#include <cstdint>

enum class AudioError : int {
    none = 0,
    off = 1,  // audio is not running
    no_memory = 2,
    cannot_open = 3,  // the file cannot be opened
    unusable_file = 4,
    no_free_slot = 6,  // every sample slot is in use
    bad_slot = 7,      // invalid or empty slot
    no_voice = 8,      // every voice is busy and protected
};

constexpr int sample_slot_count = 32;
constexpr int voice_count = 8;
constexpr unsigned mixer_block_max = 256;
constexpr unsigned declick_length = 512;

// Voice flags; other bits are dropped when a voice starts.
constexpr int voice_loop = 1;      // wrap at the end instead of stopping
constexpr int voice_no_steal = 2;  // never taken over by sample_play

constexpr int volume_min = 0;
constexpr int volume_max = 256;  // unity gain
constexpr int rate_min = 16;
constexpr int rate_max = 2048;
constexpr int rate_unity = 256;  // the sample's own speed

struct Sample {
    int16_t* data = nullptr;   // mono frames, owned by the slot; null = empty slot
    uint32_t frames = 0;       // at least 1 when data is set
    uint32_t ratio = 0;        // 16.16: source rate / output rate, never 0
    uint32_t source_rate = 0;  // Hz
    uint32_t source_bits = 0;  // 8 or 16
};

struct Voice {
    int slot = 0;
    uint32_t pos = 0;   // whole frames into the sample
    uint32_t frac = 0;  // fraction of a frame, 0..0xFFFF
    int active = 0;
    int flags = 0;              // voice_loop | voice_no_steal
    int32_t volume = 0;         // 8.16; 256 << 16 is unity
    int32_t volume_step = 0;    // per output sample while a fade runs
    int32_t volume_left = 0;    // output samples left in the fade; 0 = none
    int32_t volume_target = 0;  // 0..256
    uint32_t serial = 0;        // start order, for stealing the oldest
    int32_t rate = 0;           // 8.8; 256 << 8 is the sample's own speed
    int32_t rate_step = 0;      // per output sample while a glide runs
    int32_t glide_left = 0;     // output samples left in the glide; 0 = none
    int32_t rate_target = 0;    // 16..2048
    uint32_t step = 0;          // 16.16 frames per output sample
};

using LoadProgressHook = void (*)();

// Whether the output runs: 0 at program start, set by the output pump (tests set it too).
int audio_on();
void set_audio_on(int on);
// The output rate: 11,025 until mixer_init.
uint32_t mixer_rate();
// Called by the loader between blocks (the output pump sets it while it runs), or null.
LoadProgressHook load_progress_hook();
void set_load_progress_hook(LoadProgressHook hook);

// Output samples in a duration: exact to the sample, without a 64-bit product.
uint32_t ms_to_samples(uint32_t ms);

// Empties the slots (without freeing them: mixer_release_all does) and the voices, and
// starts the mixer afresh at `rate` (0: 11,025). Audio on/off and the hook are kept.
void mixer_init(uint32_t rate);
AudioError sample_play(int slot, int flags, int volume, int rate);
void sample_stop(int slot);
void sample_set_rate(int slot, int rate);
void sample_fade_volume(int slot, int volume, uint32_t ms);
void sample_glide_pitch(int slot, int rate, uint32_t ms);
int mixer_busy_voices();
void mixer_release_all();
// Mixes n samples (1..256 from the pump; any n works) into out.
void mixer_render(int16_t* out, unsigned n);

// Sound resumes from `value` with a declick ramp at the next block (after an underrun the
// pump passes 0 so that the mix fades in).
void mixer_declick_from(int value);

// Holds the mixer's lock for its lifetime. The thread that holds it may take it again (every
// operation does), so a group of operations is simply enclosed in one. The main flow holds it
// only for a few operations or one refill at a time. The output device's thread uses the
// try_only form, which never waits: when the lock is busy, held() is false and the lock is not
// held.
class MixerLock {
public:
    struct TryOnly {};
    static constexpr TryOnly try_only{};
    MixerLock();
    explicit MixerLock(TryOnly);
    ~MixerLock();
    MixerLock(const MixerLock&) = delete;
    MixerLock& operator=(const MixerLock&) = delete;
    bool held() const { return held_; }

private:
    bool held_;
};

// The slot table and the voices, for the loader (which fills empty slots, holding the lock)
// and for tests; while another thread may be mixing, what they point to is read or changed
// under a MixerLock.
Sample* mixer_sample(int slot);  // null when slot is outside 0..31
const Voice& mixer_voice(int index);
uint32_t mixer_voice_serial();
// Turns the tight loop for plain voices off, so that tests can compare it with the
// per-sample path it must equal.
void mixer_set_fast_path(bool enabled);
