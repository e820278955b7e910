// The serial line: a terminal set raw, or a node that is no terminal used
// as it is (serial: targets and AbrePortaSerial), or a printer-class node or
// capture file opened as one (file: targets).
#include <cstdio>

#include "core/transport.h"

namespace quillmar {

SerialLine::Opened SerialLine::open(const char* path, const LineSettings& line) {
  close();
  std::snprintf(name_, sizeof name_, "%s", path);
  handle_ = platform::serial_open(path);
  if (handle_ == platform::kNoHandle) return Opened::kFailed;
  baud_ = line.baud;
  // A node that is no terminal (a USB or parallel printer, /dev/null, a
  // capture file) has no line to set.
  line_ = platform::serial_is_line(handle_);
  if (!line_) return Opened::kOpen;
  const bool set = line.flow == platform::Flow::kNone && (line.baud == 115200 || line.baud == 9600)
                       ? platform::serial_configure(handle_, line.baud)
                       : platform::serial_configure_line(handle_, line.baud, line.flow);
  if (!set) return Opened::kUnset;
  // Under RTS/CTS the driver holds RTS: dropping it by hand would stop the
  // printer from answering.
  if (line.flow != platform::Flow::kRtsCts) platform::serial_drop_dtr_rts(handle_);
  return Opened::kOpen;
}

bool SerialLine::open_node(const char* path) {
  close();
  std::snprintf(name_, sizeof name_, "%s", path);
  handle_ = platform::file_open(path);
  line_ = false;
  node_ = handle_ != platform::kNoHandle;
  return node_;
}

const char* SerialLine::broken_reason() const {
  if (handle_ == platform::kNoHandle) return "not open";
  return node_ ? "an earlier write was cut short; open it again"
               : "an earlier frame was cut short; open the port again";
}

bool SerialLine::write_failed(size_t written) {
  // A frame of which nothing went out fails alone; one cut short leaves the
  // printer inside a command, which would eat the next frames as its data.
  if (written > 0) cut_short_ = true;
  return false;
}

void SerialLine::failure_words(char* buf, size_t cap, size_t written, size_t n) const {
  std::snprintf(buf, cap, "%s with %zu of %zu bytes out%s", platform::failure_text(), written, n,
                written > 0 && !node_ ? "; no frame goes out until the port is opened again" : "");
}

platform::ReadResult SerialLine::read(uint8_t* buf, size_t cap, size_t* got, int timeout_ms) {
  *got = 0;
  return platform::serial_read(handle_, buf, cap, got, timeout_ms);
}

bool SerialLine::close() {
  if (handle_ == platform::kNoHandle) return false;
  const bool closed = platform::serial_close(handle_);
  handle_ = platform::kNoHandle;
  cut_short_ = false;
  node_ = false;
  return closed;
}

size_t SerialLine::min_bytes_per_second() const {
  // Ten bits a byte on an 8N1 line; a node that is no line prints at least
  // as fast as a slow printer.
  return line_ ? baud_ / 10 : 8192;
}

}  // namespace quillmar
