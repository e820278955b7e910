// The entry points of the --show window's module (window.cpp with Qt 6
// Widgets), which the program loads only when --show asks for it. The
// module's own functions are hidden, so these calls reach the module's
// open_window and run_window, not the program's loader of the same names;
// what they use of the printer comes from the program itself.
#include "window.h"

extern "C" __attribute__((visibility("default"))) void quillmar_vp_window_open(int argc,
                                                                               char** argv) {
  qvp::open_window(argc, argv);
}

extern "C" __attribute__((visibility("default"))) int quillmar_vp_window_run(
    qvp::VirtualPrinter* printer, std::atomic<bool>* stop) {
  return qvp::run_window(*printer, *stop);
}
