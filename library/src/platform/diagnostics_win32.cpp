// Messages on Windows: standard error through the C runtime's descriptor 2,
// unbuffered; the caller's standard output stream; the trace file; and the
// words for the last failure. Windows has no SIGPIPE, and the printer's
// handle is never one of the C runtime's descriptors.
#include <io.h>

#include <cstdio>
#include <cstring>

#include "shared_win32.h"

namespace quillmar::platform {

namespace {

enum class Kind { kNone, kError, kTimeout, kWords };
Kind failure_kind = Kind::kNone;
DWORD failure_code = 0;
int failure_ms = 0;
const char* failure_words = "";

}  // namespace

bool failed(DWORD error) {
  failure_kind = Kind::kError;
  failure_code = error;
  return false;
}

bool timed_out(int timeout_ms) {
  failure_kind = Kind::kTimeout;
  failure_ms = timeout_ms;
  return false;
}

bool refused(const char* words) {
  failure_kind = Kind::kWords;
  failure_words = words;
  return false;
}

const char* failure_text() {
  static char text[256];
  switch (failure_kind) {
    case Kind::kError: {
      DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, failure_code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                 text, sizeof text, nullptr);
      if (n == 0) {
        std::snprintf(text, sizeof text, "error %lu", static_cast<unsigned long>(failure_code));
        return text;
      }
      // One line, without the final stop: "Access denied", as on Linux.
      while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == '.' ||
                       text[n - 1] == ' ')) {
        text[--n] = '\0';
      }
      return text;
    }
    case Kind::kTimeout:
      std::snprintf(text, sizeof text, "timed out after %d ms", failure_ms);
      return text;
    case Kind::kWords:
      return failure_words;
    case Kind::kNone:
      break;
  }
  return "no reason recorded";
}

void write_error(const char* text) {
  size_t n = std::strlen(text);
  while (n > 0) {
    const unsigned chunk = n > 0x10000 ? 0x10000u : static_cast<unsigned>(n);
    const int w = ::_write(2, text, chunk);
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

void write_output(const char* text) {
  std::fputs(text, stdout);
  (void)std::fflush(stdout);
}

Handle log_open(const char* path) {
  HANDLE file = ::CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    failed(::GetLastError());
    return kNoHandle;
  }
  return reinterpret_cast<Handle>(file);
}

void log_write(Handle h, const char* text) {
  size_t n = std::strlen(text);
  while (n > 0) {
    DWORD wrote = 0;
    const DWORD chunk = n > 0x10000 ? 0x10000u : static_cast<DWORD>(n);
    if (!::WriteFile(reinterpret_cast<HANDLE>(h), text, chunk, &wrote, nullptr) || wrote == 0) return;
    text += wrote;
    n -= wrote;
  }
}

void log_close(Handle h) { (void)::CloseHandle(reinterpret_cast<HANDLE>(h)); }

}  // namespace quillmar::platform
