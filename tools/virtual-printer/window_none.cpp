#include "window.h"

namespace qvp {

// Reports that no window exists; run_window returns 1 at once.
bool window_available() { return false; }
int run_window(VirtualPrinter&, int, char**, std::atomic<bool>&) { return 1; }

}  // namespace qvp
