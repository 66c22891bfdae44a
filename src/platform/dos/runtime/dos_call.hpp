// DEMO.EXE's way down to DOS: the start-up's real-mode call service and the DOS file calls
// (interrupt 0x21) built on it.
//
// Data passed to DOS goes through one shared conventional-memory transfer buffer, which DOS
// can address. dos_real_interrupt leaves it alone: a caller that fills it, calls and reads it
// back keeps interrupts off around that itself if an interrupt handler could use it too. The
// file calls below (dos_open to dos_truncate) do so themselves, one chunk at a time, and give
// the caller's interrupt flag back after each chunk; DOS may still enable interrupts while it
// works, so no interrupt handler may use the transfer buffer.
//
// Errors are returned as the negated DOS error code (2 file not found, 3 path not found,
// 4 too many open files, 5 access denied, 6 invalid handle, ...).
#pragma once

#include <cstdint>

#include "platform/dos/start/start_info.hpp"

// What the start-up handed over (kept by the entry code before anything else ran).
const StartInfo& dos_start_info();

// Interrupt `number` in real mode with `regs` (service 0x0300), which are read back. regs.ss =
// regs.sp = 0 runs it on the start-up's real-mode stack. False when the service itself failed;
// the interrupt's own carry is bit 0 of regs.flags.
bool dos_real_interrupt(uint8_t number, RealModeCall& regs);

uint8_t* dos_transfer_buffer();
uint16_t dos_transfer_segment();
uint32_t dos_transfer_size();

constexpr int dos_access_read = 0;
constexpr int dos_access_write = 1;
constexpr int dos_access_read_write = 2;

// A handle, or -error.
int dos_open(const char* path, int access);
// Creates the file, or truncates it to nothing when it exists: a handle open for reading
// and writing, or -error.
int dos_create(const char* path);
// Bytes read (0 at the end of the file; fewer than asked at its end or from a device that
// had no more), or -error.
int32_t dos_read(int handle, void* data, uint32_t n);
// Bytes written (fewer than asked when the disk is full), or -error.
int32_t dos_write(int handle, const void* data, uint32_t n);
// The new position, or -error. whence is SEEK_SET, SEEK_CUR or SEEK_END; DOS positions are
// 32 bits, so files up to 4 GiB - 1.
int64_t dos_seek(int handle, int64_t offset, int whence);
// 0, or -error.
int dos_close(int handle);
// True when the handle is a character device (the console, NUL, a printer), not a file.
bool dos_is_device(int handle);
// Cuts or extends the file to `size` bytes (extension is not zero-filled by every DOS);
// leaves the position at `size`. 0, or -error.
int dos_truncate(int handle, uint32_t size);
// The DOS date and time as seconds since 1970, taking the clock to be UTC.
int64_t dos_calendar_time();
// Deletes the file. 0, or -error.
int dos_delete(const char* path);
