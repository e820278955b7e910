// A printer-class node (/dev/usb/lp0, /dev/lp0) or a capture file.
#include <cstdio>

#include "core/transport.h"

namespace quillmar {

// Carries bytes to a node or file by its path, with no line settings. open() first closes what was
// held, which also clears cut_short_, so opening again is the way back after a write that stopped
// partway.
bool NodeFile::open(const char* path) {
  close();
  std::snprintf(name_, sizeof name_, "%s", path);
  handle_ = platform::file_open(path);
  return handle_ != platform::kNoHandle;
}

const char* NodeFile::broken_reason() const {
  return handle_ == platform::kNoHandle ? "not open"
                                        : "an earlier write was cut short; open it again";
}

bool NodeFile::write_all(const uint8_t* data, size_t n, int timeout_ms, size_t* written) {
  *written = 0;
  if (platform::serial_write_all(handle_, data, n, timeout_ms, written)) return true;
  // With 0 bytes out no part of the frame has gone, so the mark stays as it was; with 3 of 10 out
  // the frame is broken.
  if (*written > 0) cut_short_ = true;
  return false;
}

void NodeFile::failure_words(char* buf, size_t cap, size_t written, size_t n) const {
  std::snprintf(buf, cap, "%s with %zu of %zu bytes out", platform::failure_text(), written, n);
}

platform::ReadResult NodeFile::read(uint8_t* buf, size_t cap, size_t* got, int timeout_ms) {
  *got = 0;
  return platform::serial_read(handle_, buf, cap, got, timeout_ms);
}

bool NodeFile::close() {
  if (handle_ == platform::kNoHandle) return false;
  const bool closed = platform::serial_close(handle_);
  // Forgotten even when the close failed, so the same handle is not closed twice.
  handle_ = platform::kNoHandle;
  cut_short_ = false;
  return closed;
}

}  // namespace quillmar
