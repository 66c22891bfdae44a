// Run report, byte for byte as the DOS program prints it (French, without accents, for the
// text screen's code page).
#include "driver/report.hpp"

#include <cstdarg>
#include <cstdio>
#include <iterator>

#include "platform/frame_clock.hpp"

namespace {

// Turns the figures of a finished run into the French text of the run report and into the exit
// code. Each formatter starts from an empty string and adds lines through append, leaving out
// those that do not apply, and returns the text without printing it. The recorder's status passes
// through shown_status both for its message and for the exit code, so the two agree.
constexpr const char* status_messages[5] = {
    "termine",
    "impossible de creer le fichier",
    "memoire insuffisante",
    "erreur d'ecriture (disque plein ?)",
    "limite de 2 Go atteinte, fichier ferme",
};

// Indexes status_messages.
int shown_status(RecorderStatus status) {
    const int code = static_cast<int>(status);
    // Keeps the table index within 0..4: a status of -1 or 7 takes the write_error message.
    return code < 0 || code >= static_cast<int>(std::size(status_messages))
               ? static_cast<int>(RecorderStatus::write_error)
               : code;
}

// Declared apart from its definition to carry the attribute, which has the compiler check the
// arguments against the format.
void append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring call uses up args, so the writing call needs its own copy.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        const size_t at = out.size();
        // One byte more than the text, for the NUL that vsnprintf writes; the last resize drops
        // it.
        out.resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data() + at, static_cast<size_t>(n) + 1, format, again);
        out.resize(at + static_cast<size_t>(n));
    }
    va_end(again);
}

}  // namespace

const char* recorder_status_message(RecorderStatus status) { return status_messages[shown_status(status)]; }

std::string format_run_report(const RunReport& report) {
    std::string out;
    append(out, "Trous de son (sous-alimentations) : %lu\n", report.underruns);
    if (report.ignored_lines > 0)
        append(out, "%s : %d ligne(s) ignoree(s) (scene absente de demo.exe)\n", report.playlist_path.c_str(),
               report.ignored_lines);
    if (report.recording) {
        append(out, "Enregistrement %s : %s\n", report.output_path.c_str(), recorder_status_message(report.status));
        // Hundredths are cut, not rounded, and padded to two digits so that 5 hundredths read
        // ",05".
        const unsigned long n = report.frame_count;
        append(out, "%lu images, %lu,%02lu s\n", n, n / ticks_per_second,
               (n % ticks_per_second) * 100 / ticks_per_second);
    }
    return out;
}

std::string format_clock_report(const ClockReport& clock) {
    std::string out;
    if (clock.locked)
        append(out, "Horloge : calee sur le balayage (%u,%02u Hz)\n", clock.retrace_centihertz / 100,
               clock.retrace_centihertz % 100);
    else
        append(out, "Horloge : libre (%u Hz)\n", ticks_per_second);
    append(out, "Ticks : %u ; images montrees : %u\n", clock.ticks, clock.frames);
    // A negative value means unknown; 125 prints as 12,5.
    if (clock.waited_permille >= 0)
        append(out, "Temps libre : %d,%d %%\n", clock.waited_permille / 10, clock.waited_permille % 10);
    else
        append(out, "Temps libre : inconnu\n");
    return out;
}

std::string format_memory_report(uint64_t heap_bytes) {
    std::string out;
    // Rounds up: 1025 bytes show as 2 Kio.
    if (heap_bytes > 0)
        append(out, "Memoire : %lu Kio au plus\n", static_cast<unsigned long>((heap_bytes + 1023) / 1024));
    return out;
}

int run_exit_code(const RunReport& report) {
    if (!report.recording) return 0;
    return shown_status(report.status) != 0 ? 1 : 0;
}
