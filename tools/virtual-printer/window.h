// The --show window: the paper as it prints, the jobs so far beside it.
#pragma once

#include <atomic>

#include "printer.h"

namespace qvp {

bool window_available();
// Runs the window until it is closed or `stop` is set; returns the exit code.
int run_window(VirtualPrinter& printer, int argc, char** argv, std::atomic<bool>& stop);

}  // namespace qvp
