// Messages on Windows: standard error through the C runtime's descriptor 2,
// unbuffered; the caller's standard output stream; the trace file; and the
// system's words for an error. Windows has no SIGPIPE, and the printer's
// handle is never one of the C runtime's descriptors.
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shared_win32.h"

namespace quillmar::platform {

Cause cause_of_error(long error) {
  switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_OPERATION_ABORTED:
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENOTCONN:
    case WSAESHUTDOWN: return Cause::kClosed;
    case WSAETIMEDOUT:
    case ERROR_SEM_TIMEOUT: return Cause::kTimeout;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY: return Cause::kBusy;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case WSAECONNREFUSED:
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH: return Cause::kMissing;
    case ERROR_ACCESS_DENIED: return Cause::kDenied;
    default: return Cause::kOther;
  }
}

const char* error_words(long error, char* buf, size_t size) {
  DWORD n =
      ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buf,
                       static_cast<DWORD>(size), nullptr);
  if (n == 0) {
    std::snprintf(buf, size, "error %ld", error);
    return buf;
  }
  // One line, without the final stop: "Access denied", as on Linux.
  while (n > 0 &&
         (buf[n - 1] == '\n' || buf[n - 1] == '\r' || buf[n - 1] == '.' || buf[n - 1] == ' ')) {
    buf[--n] = '\0';
  }
  return buf;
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

const char* trusted_environment(const char* name) { return std::getenv(name); }

void log_write(Handle h, const char* text) {
  size_t n = std::strlen(text);
  while (n > 0) {
    DWORD wrote = 0;
    const DWORD chunk = n > 0x10000 ? 0x10000u : static_cast<DWORD>(n);
    if (!::WriteFile(reinterpret_cast<HANDLE>(h), text, chunk, &wrote, nullptr) || wrote == 0)
      return;
    text += wrote;
    n -= wrote;
  }
}

void log_close(Handle h) { (void)::CloseHandle(reinterpret_cast<HANDLE>(h)); }

}  // namespace quillmar::platform
