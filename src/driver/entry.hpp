// The demo's whole run: start-up, main loop, shutdown, run report. Returns the exit code.
#pragma once

int run_demo(int argc, const char* const* argv);
