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

using Open = void (*)(int, char**);
using Run = int (*)(VirtualPrinter*, std::atomic<bool>*);

struct Entry {
  Open open = nullptr;
  Run run = nullptr;
};

std::string module_path() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return QVP_WINDOW_MODULE;
  const std::string exe(buf, static_cast<size_t>(n));
  return exe.substr(0, exe.rfind('/') + 1) + QVP_WINDOW_MODULE;
}

// Loads the module once; says why on standard error when it cannot.
const Entry& entry() {
  static std::once_flag once;
  static Entry loaded;
  std::call_once(once, [] {
    const std::string path = module_path();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) {
      loaded.open = reinterpret_cast<Open>(::dlsym(handle, "quillmar_vp_window_open"));
      loaded.run = reinterpret_cast<Run>(::dlsym(handle, "quillmar_vp_window_run"));
      if (loaded.open == nullptr || loaded.run == nullptr) loaded = Entry{};
    }
    if (loaded.run == nullptr) {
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

bool window_available() { return entry().run != nullptr; }

void open_window(int argc, char** argv) {
  if (const Open open = entry().open) open(argc, argv);
}

int run_window(VirtualPrinter& printer, std::atomic<bool>& stop) {
  const Run run = entry().run;
  return run != nullptr ? run(&printer, &stop) : 1;
}

}  // namespace qvp
