/*
 * Answers the window calls without any window; link this or window_loader.cpp, not both.
 */
#include "window.h"

namespace qvp {

bool window_available() { return false; }
void open_window(int, char**) {}
// Same exit code as the loader's when its module fails to load.
int run_window(VirtualPrinter&, std::atomic<bool>&) { return 1; }

}  // namespace qvp
