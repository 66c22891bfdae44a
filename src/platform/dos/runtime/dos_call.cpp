// The DOS file calls on the start-up's real-mode call service. Every call that passes data
// copies it through the transfer buffer, one chunk per call, with interrupts off from the
// copy in to the copy out (see dos_call.hpp).
#include "platform/dos/runtime/dos_call.hpp"

#include <cstdio>
#include <cstring>

#include "platform/dos/runtime/runtime_internal.hpp"

namespace {

constinit StartInfo start_info{};  // kept by crt0 before the constructors run

constexpr uint8_t dos_interrupt = 0x21;
constexpr uint16_t dpmi_real_mode_interrupt = 0x0300;
constexpr uint16_t carry_flag = 1;
constexpr uint32_t interrupt_flag = 0x200;
constexpr uint32_t max_chunk = 0xFFF0;  // CX counts bytes in 16 bits
constexpr int error_path_not_found = 3;
constexpr int error_invalid_function = 1;

enum : uint16_t {
    dos_create_file = 0x3C00,
    dos_open_file = 0x3D00,
    dos_close_file = 0x3E00,
    dos_read_file = 0x3F00,
    dos_write_file = 0x4000,
    dos_delete_file = 0x4100,
    dos_seek_file = 0x4200,
    dos_device_info = 0x4400,
    dos_get_date = 0x2A00,
    dos_get_time = 0x2C00,
};

uint32_t interrupts_off() {
    uint32_t flags;
    asm volatile("pushfl\n\tpopl %0\n\tcli" : "=r"(flags) : : "memory");
    return flags;
}

void interrupts_back(uint32_t flags) {
    if (flags & interrupt_flag) asm volatile("sti" : : : "memory");
}

// Interrupt 0x21; the DOS error negated when it set the carry, else AX.
int32_t dos(RealModeCall& regs) {
    if (!dos_real_interrupt(dos_interrupt, regs)) return -error_invalid_function;
    const int32_t ax = static_cast<int32_t>(regs.eax & 0xFFFF);
    return (regs.flags & carry_flag) ? -ax : ax;
}

// DS:DX = the path, copied into the transfer buffer; false when it does not fit.
bool path_into_buffer(RealModeCall& regs, const char* path) {
    const size_t n = std::strlen(path);
    if (n + 1 > dos_transfer_size()) return false;
    std::memcpy(dos_transfer_buffer(), path, n + 1);
    regs.ds = dos_transfer_segment();
    regs.edx = 0;
    return true;
}

int path_call(uint16_t function, uint16_t cx, const char* path) {
    RealModeCall regs{};
    regs.eax = function;
    regs.ecx = cx;
    const uint32_t flags = interrupts_off();
    const int32_t result = path_into_buffer(regs, path) ? dos(regs) : -error_path_not_found;
    interrupts_back(flags);
    return result;
}

int32_t handle_call(uint16_t function, int handle, RealModeCall& regs) {
    regs.eax = function;
    regs.ebx = static_cast<uint32_t>(handle) & 0xFFFF;
    return dos(regs);
}

int64_t days_from_civil(int32_t year, int32_t month, int32_t day) {
    // Years counted from March, so that the leap day ends the year.
    year -= month <= 2;
    const int32_t era = (year >= 0 ? year : year - 399) / 400;
    const int32_t year_of_era = year - era * 400;
    const int32_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int32_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return int64_t{era} * 146097 + day_of_era - 719468;
}

}  // namespace

void runtime_keep_start_info(const StartInfo* info) { start_info = *info; }

const StartInfo& dos_start_info() { return start_info; }

bool dos_real_interrupt(uint8_t number, RealModeCall& regs) {
    bool failed;
    asm volatile("int $0x31"
                 : "=@ccc"(failed)
                 : "a"(uint32_t{dpmi_real_mode_interrupt}), "b"(uint32_t{number}), "c"(0u), "D"(&regs)
                 : "memory");
    return !failed;
}

uint8_t* dos_transfer_buffer() {
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(start_info.transfer_segment) * 16);
}
uint16_t dos_transfer_segment() { return start_info.transfer_segment; }
uint32_t dos_transfer_size() { return start_info.transfer_size; }

int dos_open(const char* path, int access) { return path_call(dos_open_file | (access & 3), 0, path); }
int dos_create(const char* path) { return path_call(dos_create_file, 0, path); }
int dos_delete(const char* path) {
    const int result = path_call(dos_delete_file, 0, path);
    return result < 0 ? result : 0;
}

int dos_close(int handle) {
    RealModeCall regs{};
    const int32_t result = handle_call(dos_close_file, handle, regs);
    return result < 0 ? result : 0;
}

int32_t dos_read(int handle, void* data, uint32_t n) {
    auto* bytes = static_cast<uint8_t*>(data);
    const uint32_t chunk_limit = dos_transfer_size() < max_chunk ? dos_transfer_size() : max_chunk;
    uint32_t done = 0;
    while (done < n) {
        const uint32_t chunk = n - done < chunk_limit ? n - done : chunk_limit;
        RealModeCall regs{};
        regs.ecx = chunk;
        regs.ds = dos_transfer_segment();
        const uint32_t flags = interrupts_off();
        const int32_t got = handle_call(dos_read_file, handle, regs);
        if (got > 0) std::memcpy(bytes + done, dos_transfer_buffer(), static_cast<uint32_t>(got));
        interrupts_back(flags);
        if (got < 0) return done > 0 ? static_cast<int32_t>(done) : got;
        done += static_cast<uint32_t>(got);
        if (static_cast<uint32_t>(got) < chunk) break;  // the end of the file, or a device's line
    }
    return static_cast<int32_t>(done);
}

int32_t dos_write(int handle, const void* data, uint32_t n) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint32_t chunk_limit = dos_transfer_size() < max_chunk ? dos_transfer_size() : max_chunk;
    uint32_t done = 0;
    // A write of zero bytes would cut the file (that is dos_truncate's job): never sent.
    while (done < n) {
        const uint32_t chunk = n - done < chunk_limit ? n - done : chunk_limit;
        RealModeCall regs{};
        regs.ecx = chunk;
        regs.ds = dos_transfer_segment();
        const uint32_t flags = interrupts_off();
        std::memcpy(dos_transfer_buffer(), bytes + done, chunk);
        const int32_t put = handle_call(dos_write_file, handle, regs);
        interrupts_back(flags);
        if (put < 0) return done > 0 ? static_cast<int32_t>(done) : put;
        done += static_cast<uint32_t>(put);
        if (static_cast<uint32_t>(put) < chunk) break;  // the disk is full
    }
    return static_cast<int32_t>(done);
}

int64_t dos_seek(int handle, int64_t offset, int whence) {
    constexpr int64_t limit = 0xFFFFFFFF;
    if (whence < SEEK_SET || whence > SEEK_END) return -error_invalid_function;
    // DOS adds CX:DX to the position in 32 bits, so a negative move is its two's complement.
    if (offset > limit || offset < -limit || (whence == SEEK_SET && offset < 0)) return -0x19;  // seek error
    const uint32_t move = static_cast<uint32_t>(offset);
    RealModeCall regs{};
    regs.ecx = move >> 16;
    regs.edx = move & 0xFFFF;
    const int32_t result = handle_call(static_cast<uint16_t>(dos_seek_file | whence), handle, regs);
    if (result < 0) return result;
    return (int64_t{regs.edx & 0xFFFF} << 16) | (regs.eax & 0xFFFF);
}

bool dos_is_device(int handle) {
    RealModeCall regs{};
    return handle_call(dos_device_info, handle, regs) >= 0 && (regs.edx & 0x80) != 0;
}

int dos_truncate(int handle, uint32_t size) {
    const int64_t at = dos_seek(handle, size, SEEK_SET);
    if (at < 0) return static_cast<int>(at);
    RealModeCall regs{};
    regs.ecx = 0;  // writing nothing sets the file's length to the position
    regs.ds = dos_transfer_segment();
    const int32_t result = handle_call(dos_write_file, handle, regs);
    return result < 0 ? result : 0;
}

int64_t dos_calendar_time() {
    RealModeCall date{}, time{}, again{};
    // Read the date on both sides of the time, so that midnight cannot fall between them.
    for (int attempt = 0; attempt < 3; ++attempt) {
        date.eax = dos_get_date;
        dos(date);
        time.eax = dos_get_time;
        dos(time);
        again.eax = dos_get_date;
        dos(again);
        if ((again.ecx & 0xFFFF) == (date.ecx & 0xFFFF) && (again.edx & 0xFFFF) == (date.edx & 0xFFFF)) break;
    }
    const int32_t year = static_cast<int32_t>(date.ecx & 0xFFFF);
    const int32_t month = static_cast<int32_t>((date.edx >> 8) & 0xFF), day = static_cast<int32_t>(date.edx & 0xFF);
    const int32_t hour = static_cast<int32_t>((time.ecx >> 8) & 0xFF), minute = static_cast<int32_t>(time.ecx & 0xFF);
    const int32_t second = static_cast<int32_t>((time.edx >> 8) & 0xFF);
    return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}
