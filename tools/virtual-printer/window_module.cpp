// The entry point of the --show window's module (window.cpp with Qt 6
// Widgets), which the program loads only when --show asks for it. The
// module's own functions are hidden, so this call reaches the module's
// run_window, not the program's loader of the same name; what it uses of the
// printer comes from the program itself.
#include "window.h"

extern "C" __attribute__((visibility("default"))) int quillmar_vp_window_run(
    qvp::VirtualPrinter* printer, int argc, char** argv, std::atomic<bool>* stop) {
  return qvp::run_window(*printer, argc, argv, *stop);
}
