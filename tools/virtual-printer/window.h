// The --show window: the paper as it prints, the jobs so far beside it.
#pragma once

#include <atomic>

#include "printer.h"

namespace qvp {

bool window_available();
// Connects to the screen, before anything else is opened. Where no window
// can be shown (no display, an unusable platform plugin), it says so with
// the advice and ends the program with exit code 2: the screen's toolkit
// allows no recovery from there.
void open_window(int argc, char** argv);
// Runs the window until it is closed or `stop` is set; returns the exit code.
int run_window(VirtualPrinter& printer, std::atomic<bool>& stop);

}  // namespace qvp
