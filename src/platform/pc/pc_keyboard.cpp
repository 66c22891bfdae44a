// The keyboard interrupt handler and its installation on the port interface.
#include "platform/pc/pc_keyboard.hpp"

#include "platform/display.hpp"
#include "platform/pc/pc_io.hpp"

namespace {

// Install swaps the handler into the vector and keeps the old one in the shared state, from which
// remove restores it; with no machine installed, both do nothing.
constexpr int keyboard_vector = 9;
constexpr uint16_t keyboard_data_port = 0x60;
constexpr uint8_t escape_make_code = 1;
constexpr uint16_t master_pic_command = 0x20;
constexpr uint8_t end_of_interrupt = 0x20;

struct Keyboard {
    bool installed = false;
    InterruptVector saved{};
};
Keyboard keyboard;

}  // namespace

void pc_keyboard_handler() {
    PcIo& io = *pc_io();
    // Releasing Escape sends 0x81, not 1, so the release does not ask to quit.
    if (io.in8(keyboard_data_port) == escape_make_code) request_quit();
    // Without this the controller would deliver no further keyboard interrupts.
    io.out8(master_pic_command, end_of_interrupt);
}

void pc_keyboard_install() {
    PcIo* io = pc_io();
    // A second install would save our own handler as the previous one.
    if (!io || keyboard.installed) return;
    io->disable_interrupts();
    keyboard.saved = io->get_vector(keyboard_vector);
    io->set_vector(keyboard_vector, io->handler_vector(pc_keyboard_handler));
    keyboard.installed = true;
    io->enable_interrupts();
}

void pc_keyboard_remove() {
    PcIo* io = pc_io();
    if (!io || !keyboard.installed) return;
    io->disable_interrupts();
    io->set_vector(keyboard_vector, keyboard.saved);
    // Lets a later install save the vector afresh.
    keyboard.installed = false;
    io->enable_interrupts();
}
