// The operating-system layer: a serial line and a TCP connection, each behind
// a plain descriptor, with every wait bounded by a deadline. This header and
// its sources are the only places that include system headers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillmar::platform {

using Handle = int;
inline constexpr Handle kNoHandle = -1;
// Every handle the layer gives out is none of the standard descriptors 0, 1
// and 2, so a process that started with one of them closed never finds the
// printer (or the trace file) on it.

// The most stale input a status query throws away before it asks.
inline constexpr size_t kDiscardLimit = 1 << 20;
// Stale input is discarded until nothing more has come for kQuietMs (no wait
// at all when nothing was waiting), for at most kDiscardTimeoutMs.
inline constexpr int kQuietMs = 20;
inline constexpr int kDiscardTimeoutMs = 1000;

// Outcome of a bounded read.
enum class ReadResult { kData, kTimeout, kClosed, kError };

// --- Serial line -----------------------------------------------------------

// Opens the device by its name, unchanged, for exclusive use (TIOCEXCL and a
// non-blocking flock). kNoHandle when the device cannot be opened, another
// process holds it, or it is a FIFO (which would hand every request back as
// its reply). A regular file is appended to, and reads from it find its end.
Handle serial_open(const char* path);

// True when the device is a terminal (a serial line, which takes line
// settings); false for any other node (a printer-class device such as
// /dev/usb/lp0 or /dev/lp0, /dev/null, a regular file), used as it is.
bool serial_is_line(Handle h);

// Raw 8N1 line at `baud` (115200 or 9600), receiver on, modem lines ignored,
// no hardware or software flow control. False when the device is no serial
// line or refuses the settings.
bool serial_configure(Handle h, unsigned baud);

// Drops DTR, then RTS. Results are not examined: many devices (a
// pseudo-terminal among them) have no modem lines.
void serial_drop_dtr_rts(Handle h);

// Discards bytes that arrived before now, until the line is quiet (above).
// False when input kept coming past kDiscardLimit bytes or kDiscardTimeoutMs.
bool serial_discard_input(Handle h);

bool serial_close(Handle h);

// Writes all n bytes, continuing after short writes, until done or the
// timeout passes. False on error or time-out. *written is the number of
// bytes that went out (n when true; between 1 and n - 1 for a frame cut short).
bool serial_write_all(Handle h, const uint8_t* data, size_t n, int timeout_ms, size_t* written);

// Reads up to cap bytes (at least one) within the timeout. The end of file
// (a node with nothing to say, a line hung up) is kClosed, at once.
ReadResult serial_read(Handle h, uint8_t* buf, size_t cap, size_t* got, int timeout_ms);

// --- TCP -------------------------------------------------------------------

// Dotted-decimal IPv4 only, no name lookup.
bool parse_ipv4(const char* text, uint8_t out[4]);

struct ConnectResult {
  Handle handle = kNoHandle;
  bool socket_failed = false;  // no socket could be made (descriptor limit, ...)
};

// Connects to addr:port within the timeout, with TCP_NODELAY; the socket of a
// failed attempt is closed.
ConnectResult tcp_connect(const uint8_t addr[4], uint16_t port, int timeout_ms);

// Sends all n bytes without raising SIGPIPE, until done or the timeout passes.
bool tcp_send_all(Handle h, const uint8_t* data, size_t n, int timeout_ms);

// Receives once, up to cap bytes, within the timeout.
ReadResult tcp_receive(Handle h, uint8_t* buf, size_t cap, size_t* got, int timeout_ms);

// Discards whatever the peer sent before now, until the line is quiet
// (above). False when input kept coming past kDiscardLimit bytes or
// kDiscardTimeoutMs.
bool tcp_discard_input(Handle h);

// Ends traffic both ways; the descriptor stays allocated until tcp_close.
void tcp_shutdown(Handle h);
void tcp_close(Handle h);

// --- Diagnostics ------------------------------------------------------------
// None of these raises SIGPIPE (a closed pipe loses the text), and none can
// reach the printer's descriptor.

// Writes a message to standard error, unbuffered.
void write_error(const char* text);

// Writes a text to the process's standard output stream and flushes it, so
// that it appears in order with what the caller prints through the same
// stream.
void write_output(const char* text);

// A file for diagnostic lines, created if need be and appended to; kNoHandle
// when it cannot be opened.
Handle log_open(const char* path);
void log_write(Handle h, const char* text);
void log_close(Handle h);

// Words for why the last failing call of this layer failed ("held by another
// process", "timed out after 3000 ms", "Connection refused"). Only for
// diagnostics: the text stays valid until the next failure.
const char* failure_text();

}  // namespace quillmar::platform
