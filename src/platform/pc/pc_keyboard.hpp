// The quit key on the PC: the keyboard interrupt (vector 9) taken over for the run.
//
// The handler reads the scan code, turns the make code of Escape into a quit request and
// acknowledges the interrupt controller. No key is passed on to the previous handler, so
// none reaches the system's keyboard buffer while the demo runs and only Escape counts.
#pragma once

// With interrupts disabled, saves the keyboard vector and installs the handler.
void pc_keyboard_install();
// Puts the saved vector back (nothing when none was installed).
void pc_keyboard_remove();
void pc_keyboard_handler();
