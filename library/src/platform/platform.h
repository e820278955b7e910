// The operating-system layer: a serial line and a TCP connection, each behind
// a plain handle, with every wait bounded by a deadline; and the printer
// nodes and serial ports present. This header and its sources are the only
// places that include system headers. Two implementations: POSIX
// (*_posix.cpp) and Windows (*_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillmar::platform {

// A descriptor on POSIX; on Windows wide enough for a HANDLE and a SOCKET,
// whose invalid values (INVALID_HANDLE_VALUE, INVALID_SOCKET) are both -1.
// Every descriptor the POSIX layer gives out is none of the standard
// descriptors 0, 1 and 2, so a process that started with one of them closed
// never finds the printer (or the trace file) on it; a Windows handle is
// never one of the C runtime's descriptors.
#if defined(_WIN32)
using Handle = intptr_t;
#else
using Handle = int;
#endif
inline constexpr Handle kNoHandle = -1;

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

bool serial_close(Handle h);

// The path that opens a serial port named as users name it: on Windows,
// COM10 and above only open by their device path (\\.\COM10), so a bare
// COMn gets that prefix; elsewhere the name is the path.
std::string serial_device_path(const std::string& name);

// Flow control of a serial line.
enum class Flow : uint8_t { kNone, kRtsCts, kXonXoff };

// Raw 8N1 line at any speed the system has (1200 to 921600 bit/s on POSIX
// where the driver takes it; any on Windows) with the flow control given.
// False when the device is no serial line, or refuses the speed or the
// settings.
bool serial_configure_line(Handle h, unsigned baud, Flow flow);

// Opens a printer-class node or a capture file by its path, creating a
// regular file when none exists (mode 0666 less the umask), for exclusive
// use (a non-blocking flock, LockFileEx on Windows), appended to. kNoHandle
// when it cannot be opened, is held elsewhere, is a directory or a FIFO.
// Written and read with serial_write_all and serial_read.
Handle file_open(const char* path);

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
// The dotted-decimal text of an IPv4 address ("192.0.2.10").
void ipv4_text(const uint8_t addr[4], char (&out)[16]);

struct ConnectResult {
  Handle handle = kNoHandle;
  bool socket_failed = false;  // no socket could be made (descriptor limit, ...)
};

// Connects to addr:port within the timeout, with TCP_NODELAY; the socket of a
// failed attempt is closed. On Windows each attempt starts the socket layer
// (WSAStartup 2.0) and a failed one releases it again; a start-up that fails
// writes "WSAStartup() failed" itself and reports no handle. tcp_close
// releases the layer of a connection that was made.
ConnectResult tcp_connect(const uint8_t addr[4], uint16_t port, int timeout_ms);

// Connects to `host` (a name, looked up; a dotted IPv4 or an IPv6 address)
// on `port`, trying each address the lookup gives in turn until one answers
// or the timeout passes in all. As tcp_connect otherwise. A name that does
// not resolve fails with the resolver's words.
ConnectResult tcp_connect_host(const char* host, uint16_t port, int timeout_ms);

// True when the peer has closed its side or reset the connection: a look at
// the socket that never waits and takes no byte (input waiting is no close).
bool tcp_peer_closed(Handle h);

// Sends all n bytes without raising SIGPIPE, until done or the timeout passes.
bool tcp_send_all(Handle h, const uint8_t* data, size_t n, int timeout_ms);

// Receives once, up to cap bytes, within the timeout.
ReadResult tcp_receive(Handle h, uint8_t* buf, size_t cap, size_t* got, int timeout_ms);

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
// when it cannot be opened (failure_text() says why). A symbolic link is
// refused, not followed.
Handle log_open(const char* path);

// The environment variable `name`, or NULL where it is unset or the program
// runs with privileges its caller lacks (secure_getenv).
const char* trusted_environment(const char* name);
void log_write(Handle h, const char* text);
void log_close(Handle h);

// Words for why the last failing call of this layer failed on the calling
// thread ("held by another process", "timed out after 3000 ms", "Connection
// refused"). The record is per thread, so printers driven from different
// threads never read each other's reasons. The text stays valid until the
// thread's next failure.
const char* failure_text();

// What kind of failure that was, for callers that answer with a code.
enum class Cause : uint8_t {
  kOther,
  kTimeout,  // a deadline passed
  kClosed,   // the peer closed or reset the connection, the line hung up
  kBusy,     // held by another process
  kMissing,  // no such file, device or host
  kDenied,   // no permission
};
Cause failure_cause();

// --- Devices ------------------------------------------------------------------

// A printer node or serial port that is present.
struct Device {
  enum class Kind : uint8_t { kNode, kSerial } kind = Kind::kNode;
  std::string path;  // what opens it: "/dev/usb/lp0", "/dev/ttyUSB0"; "COM3" on Windows
  // The USB device behind it, where one is and the system tells.
  bool usb = false;
  uint16_t vendor_id = 0, product_id = 0;
  std::string usb_serial, manufacturer, product;
  // A USB printer node's IEEE 1284 device ID, as the kernel read it from the
  // printer ("MFG:EPSON;CMD:ESC/POS;MDL:TM-T20II;..."); "" where none is known.
  std::string device_id;
  // Whether it opened (checked when asked): when not, why and what to do, in
  // words; when it did, a remark where one is due ("it opens for writing
  // only").
  bool checked = false, can_open = false;
  std::string why;
};

// The printer nodes and serial ports present, nodes first, each kind in
// natural order (ttyUSB2 before ttyUSB10). POSIX: /dev/usb/lp* and /dev/lp*
// with the USB identity of sysfs (class usbmisc), then /dev/ttyUSB*,
// /dev/ttyACM* and those /dev/ttyS* that have a port behind them. Windows:
// the COM ports the system names. With `check`, each is opened for a moment
// (and closed again, sending nothing) to tell whether it can be.
// QUILLMAR_DEVICE_ROOT, for tests only, puts /dev and /sys under another
// directory. May throw std::bad_alloc.
std::vector<Device> list_devices(bool check);

// A printer announced over DNS-SD (multicast DNS).
struct NetworkPrinter {
  std::string name;     // the service's name, "Receipt printer"
  std::string type;     // "_pdl-datastream._tcp" (raw, port 9100) or "_printer._tcp" (LPD)
  std::string address;  // its IPv4 address, dotted
  uint16_t port = 0;
  std::string model;  // the make and model its TXT record gives (ty=), or ""
};

// Appends the printers announced as _pdl-datastream._tcp and _printer._tcp,
// browsed for at most `ms` through the Avahi daemon (its client library
// loaded when first asked for); done sooner once the daemon has told all it
// knows and each printer is resolved. False with failure_text() when Avahi's
// library or daemon is not there or the browse fails; on Windows always.
bool browse_network(int ms, std::vector<NetworkPrinter>* out);

// The directory /dev and /sys are looked for under: "" (the root), or
// QUILLMAR_DEVICE_ROOT's.
std::string device_root();

// For a device node or serial port that did not open (the last failure of
// this layer): what to do about it, in words ("it belongs to group lp: add
// yourself to it (sudo usermod -aG lp $USER, then log in again)"); "" when
// there is nothing to add or `path` is no device under /dev.
std::string device_advice(const char* path);

}  // namespace quillmar::platform
