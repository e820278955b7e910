// The --show window, from its module: Qt 6 is loaded only when the window is
// asked for, so the printer runs (and is packaged) without Qt. The module
// lies at QVP_WINDOW_MODULE, relative to the program's directory (in the
// build tree as where it is installed, so the tree stays relocatable).
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "window.h"

#ifndef QVP_WINDOW_MODULE
#error "QVP_WINDOW_MODULE: the window module's path relative to the program's directory"
#endif

namespace qvp {
namespace {

using Entry = int (*)(VirtualPrinter*, int, char**, std::atomic<bool>*);

std::string module_path() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return QVP_WINDOW_MODULE;
  const std::string exe(buf, static_cast<size_t>(n));
  return exe.substr(0, exe.rfind('/') + 1) + QVP_WINDOW_MODULE;
}

// Loads the module once; says why on standard error when it cannot.
Entry entry() {
  static std::once_flag once;
  static Entry loaded = nullptr;
  std::call_once(once, [] {
    const std::string path = module_path();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) {
      loaded = reinterpret_cast<Entry>(::dlsym(handle, "quillmar_vp_window_run"));
    }
    if (loaded == nullptr) {
      const char* why = ::dlerror();
      std::fprintf(stderr,
                   "quillmar-virtual-printer: the window is not installed (%s); on Debian it is "
                   "the package quillmar-virtual-printer-window\n",
                   why != nullptr ? why : path.c_str());
    }
  });
  return loaded;
}

}  // namespace

bool window_available() { return entry() != nullptr; }

int run_window(VirtualPrinter& printer, int argc, char** argv, std::atomic<bool>& stop) {
  const Entry run = entry();
  return run != nullptr ? run(&printer, argc, argv, &stop) : 1;
}

}  // namespace qvp
