// The serial line on Windows: CreateFileA, the device control block, the
// port's time-outs, EscapeCommFunction, WriteFile, ReadFile, CloseHandle.
// Printer-class nodes and capture files too (file_open): CreateFileA and
// LockFileEx, then the same reads and writes. A named pipe as the port (a
// virtual machine's serial port, \\.\pipe\NAME) has no time-outs of its
// own: it is opened for overlapped I/O, and each read and write waits on its
// event under the same deadlines, cancelled when they pass.
#include <string.h>

#include "shared_win32.h"

namespace quillmar::platform {

namespace {

HANDLE native(Handle h) { return reinterpret_cast<HANDLE>(h); }

// The port's time-outs: a read returns when its bytes have arrived or after
// 2000 ms (the status reply time-out); a write of n bytes gives up after
// 1000 + n ms (the send rule's write time-out).
constexpr DWORD kReadTotalConstantMs = 2000;
constexpr DWORD kWriteTotalMultiplierMs = 1;
constexpr DWORD kWriteTotalConstantMs = 1000;

// The flag word's fifteen low bits: binary mode and continue-on-XOFF on; no
// parity check, no CTS/DSR/DTR/RTS flow or line control, no XON/XOFF, no
// error-character replacement, no NUL discarding, no abort on error.
void set_line_flags(DCB& dcb) {
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  dcb.fAbortOnError = FALSE;
}

// Bytes waiting in the port's input queue.
DWORD queued_input(HANDLE port) {
  DWORD errors = 0;
  COMSTAT status{};
  if (!::ClearCommError(port, &errors, &status)) return 0;
  return status.cbInQue;
}

// Runs `io` with the port's time-outs replaced by `temporary`, then puts the
// configured ones back. False when the port refuses the time-outs.
template <typename Io>
bool with_timeouts(HANDLE port, COMMTIMEOUTS temporary, Io io) {
  COMMTIMEOUTS saved{};
  if (!::GetCommTimeouts(port, &saved) || !::SetCommTimeouts(port, &temporary)) return false;
  io();
  (void)::SetCommTimeouts(port, &saved);
  return true;
}

bool is_pipe(HANDLE h) { return ::GetFileType(h) == FILE_TYPE_PIPE; }

// A path that names a pipe: \\.\pipe\NAME, \\?\pipe\NAME or
// \\HOST\pipe\NAME, in any case.
bool names_pipe(const char* path) {
  if (path[0] != '\\' || path[1] != '\\') return false;
  const char* p = path + 2;
  while (*p != '\0' && *p != '\\') ++p;  // ".", "?" or the host
  if (p == path + 2 || *p != '\\') return false;
  return ::_strnicmp(p, "\\pipe\\", 6) == 0;
}

HANDLE open_port(const char* path, DWORD flags) {
  return ::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags,
                       nullptr);
}

// How one overlapped pipe transfer ended.
enum class PipeIo { kDone, kTimedOut, kError };

// Starts a read or write of up to n bytes on an overlapped pipe and waits
// for it at most ms (0: only what completes at once); past that it is
// cancelled. *moved is what was transferred either way; *error the Windows
// error of kError.
PipeIo pipe_transfer(HANDLE pipe, bool write, uint8_t* data, DWORD n, int ms, DWORD* moved,
                     DWORD* error) {
  *moved = 0;
  *error = 0;
  OVERLAPPED io{};
  io.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (io.hEvent == nullptr) {
    *error = ::GetLastError();
    return PipeIo::kError;
  }
  const BOOL started =
      write ? ::WriteFile(pipe, data, n, nullptr, &io) : ::ReadFile(pipe, data, n, nullptr, &io);
  DWORD err = started ? 0 : ::GetLastError();
  bool cancelled = false;
  if (!started && err == ERROR_IO_PENDING) {
    if (::WaitForSingleObject(io.hEvent, static_cast<DWORD>(ms > 0 ? ms : 0)) != WAIT_OBJECT_0) {
      (void)::CancelIoEx(pipe, &io);
      cancelled = true;
    }
    err = 0;
  }
  PipeIo result = PipeIo::kDone;
  if (err != 0) {
    *error = err;
    result = PipeIo::kError;
  } else if (!::GetOverlappedResult(pipe, &io, moved, TRUE)) {
    err = ::GetLastError();
    if (err == ERROR_OPERATION_ABORTED) {
      result = PipeIo::kTimedOut;
    } else if (err == ERROR_MORE_DATA) {
      result = PipeIo::kDone;  // a message longer than the buffer: the rest comes next
    } else {
      *error = err;
      result = PipeIo::kError;
    }
  } else if (cancelled && *moved < n && write) {
    result = PipeIo::kTimedOut;  // finished part of it just as it was cancelled
  }
  ::CloseHandle(io.hEvent);
  return result;
}

// The other end of the pipe went away: the server closed it, or was never
// there any more.
bool pipe_gone(DWORD err) {
  return err == ERROR_BROKEN_PIPE || err == ERROR_NO_DATA || err == ERROR_PIPE_NOT_CONNECTED;
}

bool pipe_write_all(HANDLE pipe, const uint8_t* data, size_t n, int timeout_ms, size_t* written) {
  Deadline deadline(timeout_ms);
  size_t& done = *written;
  done = 0;
  while (done < n) {
    const int left = deadline.remaining_ms();
    if (left == 0) return timed_out(timeout_ms);
    const DWORD want = n - done > MAXDWORD ? MAXDWORD : static_cast<DWORD>(n - done);
    DWORD moved = 0, err = 0;
    const PipeIo r =
        pipe_transfer(pipe, true, const_cast<uint8_t*>(data + done), want, left, &moved, &err);
    done += moved;
    if (r == PipeIo::kTimedOut) return timed_out(timeout_ms);
    if (r == PipeIo::kError) {
      return pipe_gone(err) ? refused("the pipe's other end is closed", Cause::kClosed)
                            : failed(err);
    }
  }
  return true;
}

ReadResult pipe_read(HANDLE pipe, uint8_t* buf, DWORD room, size_t* got, int timeout_ms) {
  DWORD moved = 0, err = 0;
  const PipeIo r = pipe_transfer(pipe, false, buf, room, timeout_ms, &moved, &err);
  *got = moved;
  if (moved > 0) return ReadResult::kData;
  if (r == PipeIo::kError) {
    if (pipe_gone(err)) {
      refused("the pipe's other end is closed", Cause::kClosed);
      return ReadResult::kClosed;
    }
    failed(err);
    return ReadResult::kError;
  }
  timed_out(timeout_ms);
  return ReadResult::kTimeout;
}

}  // namespace

Handle serial_open(const char* path) {
  // No sharing: exclusive use of the port. No flags: synchronous reads and
  // writes, each bounded by the port's time-outs; a pipe (which has none)
  // for overlapped I/O.
  HANDLE port = open_port(path, names_pipe(path) ? FILE_FLAG_OVERLAPPED : 0);
  if (port != INVALID_HANDLE_VALUE && !names_pipe(path) && is_pipe(port)) {
    // A pipe under another name (a device name that leads to one): opened
    // again, for overlapped I/O.
    ::CloseHandle(port);
    port = open_port(path, FILE_FLAG_OVERLAPPED);
  }
  if (port == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION || err == ERROR_PIPE_BUSY) {
      refused("held by another process", Cause::kBusy);
    } else {
      failed(err);
    }
    return kNoHandle;
  }
  if (::GetFileType(port) == FILE_TYPE_DISK) {
    // A capture file grows: each session adds to its end, and a status query
    // finds no reply at once instead of the file's own bytes.
    (void)::SetFilePointer(port, 0, nullptr, FILE_END);
  }
  return reinterpret_cast<Handle>(port);
}

Handle file_open(const char* path) {
  // Appended to: with FILE_APPEND_DATA and no FILE_WRITE_DATA every write
  // goes to the end of a file, wherever another writer left it. Shared for
  // reading and writing, so that the capture file can be watched while it
  // grows; the lock below keeps a second holder out.
  HANDLE file =
      ::CreateFileA(path, GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      refused("a directory, refused");
    } else if (err == ERROR_SHARING_VIOLATION) {
      refused("held by another process", Cause::kBusy);
    } else {
      failed(err);
    }
    return kNoHandle;
  }
  const DWORD type = ::GetFileType(file);
  if (type == FILE_TYPE_PIPE) {
    // A pipe has no end of file to find: a status query there would wait
    // for its writer without bound.
    ::CloseHandle(file);
    refused("a pipe, refused");
    return kNoHandle;
  }
  if (type == FILE_TYPE_DISK) {
    // One byte locked far past any data, as the advisory flock of the POSIX
    // layer: a second holder that asks for it is refused, while the bytes
    // themselves stay readable by others (a Windows byte-range lock forbids
    // every other handle the I/O on the range it covers).
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFE;
    at.OffsetHigh = 0x7FFFFFFF;
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      const DWORD err = ::GetLastError();
      ::CloseHandle(file);
      if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) {
        refused("held by another process", Cause::kBusy);
      } else {
        failed(err);
      }
      return kNoHandle;
    }
    // Reads start at the end, so a status query finds no reply at once
    // instead of the file's own bytes.
    (void)::SetFilePointer(file, 0, nullptr, FILE_END);
  }
  return reinterpret_cast<Handle>(file);
}

std::string serial_device_path(const std::string& name) {
  // COM1 to COM9 open either way; COM10 and above only by their device path.
  if (name.size() > 3 && (name.rfind("COM", 0) == 0 || name.rfind("com", 0) == 0) &&
      name.find_first_not_of("0123456789", 3) == std::string::npos) {
    return "\\\\.\\" + name;
  }
  return name;
}

bool serial_is_line(Handle h) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  return ::GetCommState(native(h), &dcb) != 0;
}

namespace {

// 8N1 at `baud` with the flags above and the flow control given, then the
// port's time-outs. False when the port refuses either.
bool set_line(HANDLE port, DWORD baud, Flow flow) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  static_assert(sizeof(DCB) == 28);
  if (!::GetCommState(port, &dcb)) return failed(::GetLastError());
  dcb.BaudRate = baud;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  set_line_flags(dcb);
  if (flow == Flow::kRtsCts) {
    // Output waits for CTS; RTS is raised while the input queue has room.
    dcb.fOutxCtsFlow = TRUE;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  } else if (flow == Flow::kXonXoff) {
    // Output stops at XOFF (DC3) and resumes at XON (DC1). The driver's own
    // limits for sending them are kept (they fit its input queue); a driver
    // that has none gets those of the default 4096-byte queue: XOFF at 512
    // bytes of room left, XON once it holds 2048 or fewer.
    dcb.fOutX = TRUE;
    dcb.fInX = TRUE;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    if (dcb.XonLim == 0 && dcb.XoffLim == 0) {
      dcb.XonLim = 2048;
      dcb.XoffLim = 512;
    }
  }
  if (!::SetCommState(port, &dcb)) return failed(::GetLastError());

  COMMTIMEOUTS timeouts{};
  if (!::GetCommTimeouts(port, &timeouts)) return failed(::GetLastError());
  timeouts.ReadIntervalTimeout = 0;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = kReadTotalConstantMs;
  timeouts.WriteTotalTimeoutMultiplier = kWriteTotalMultiplierMs;
  timeouts.WriteTotalTimeoutConstant = kWriteTotalConstantMs;
  return ::SetCommTimeouts(port, &timeouts) != 0 || failed(::GetLastError());
}

}  // namespace

bool serial_configure(Handle h, unsigned baud) {
  return set_line(native(h), baud == 9600 ? CBR_9600 : CBR_115200, Flow::kNone);
}

bool serial_configure_line(Handle h, unsigned baud, Flow flow) {
  // Any speed the driver takes: the DCB holds the rate itself, not a code.
  if (baud == 0) return refused("no such serial speed (0 bit/s)");
  return set_line(native(h), baud, flow);
}

void serial_drop_dtr_rts(Handle h) {
  (void)::EscapeCommFunction(native(h), CLRDTR);
  (void)::EscapeCommFunction(native(h), CLRRTS);
}

bool serial_close(Handle h) { return ::CloseHandle(native(h)) != 0; }

bool serial_write_all(Handle h, const uint8_t* data, size_t n, int timeout_ms, size_t* written) {
  HANDLE port = native(h);
  if (is_pipe(port)) return pipe_write_all(port, data, n, timeout_ms, written);
  Deadline deadline(timeout_ms);
  size_t& done = *written;
  done = 0;
  bool first = true;
  while (done < n) {
    const DWORD want = n - done > MAXDWORD ? MAXDWORD : static_cast<DWORD>(n - done);
    DWORD wrote = 0;
    bool ok = true;
    if (first) {
      // The port's own write time-out is 1000 + n ms, the caller's deadline.
      ok = ::WriteFile(port, data + done, want, &wrote, nullptr) != 0;
    } else {
      // A write that timed out reports success with fewer bytes: go on only
      // while the deadline lasts, and no longer than it.
      const int left = deadline.remaining_ms();
      if (left == 0) return timed_out(timeout_ms);
      COMMTIMEOUTS rest{};
      ::GetCommTimeouts(port, &rest);
      rest.WriteTotalTimeoutMultiplier = 0;
      rest.WriteTotalTimeoutConstant = static_cast<DWORD>(left);
      if (!with_timeouts(port, rest, [&] {
            ok = ::WriteFile(port, data + done, want, &wrote, nullptr) != 0;
          })) {
        return failed(::GetLastError());
      }
    }
    if (!ok) return failed(::GetLastError());
    done += wrote;
    if (wrote == 0 && deadline.remaining_ms() == 0) return timed_out(timeout_ms);
    first = false;
  }
  return true;
}

ReadResult serial_read(Handle h, uint8_t* buf, size_t cap, size_t* got, int timeout_ms) {
  HANDLE port = native(h);
  *got = 0;
  const DWORD room = cap > MAXDWORD ? MAXDWORD : static_cast<DWORD>(cap);
  if (room == 0) return ReadResult::kTimeout;
  if (is_pipe(port)) return pipe_read(port, buf, room, got, timeout_ms);
  if (!serial_is_line(h)) {
    // A node that is no line (NUL, a file) has nothing to say: its end of
    // file, at once.
    DWORD n = 0;
    if (!::ReadFile(port, buf, room, &n, nullptr)) {
      failed(::GetLastError());
      return ReadResult::kError;
    }
    *got = n;
    if (n > 0) return ReadResult::kData;
    refused("end of file", Cause::kClosed);
    return ReadResult::kClosed;
  }
  // One byte with (0, 0, T): the read returns as soon as the first byte is
  // there, or after T. Then the rest of what has arrived, without waiting.
  DWORD first = 0;
  bool ok = true;
  if (timeout_ms == static_cast<int>(kReadTotalConstantMs)) {
    ok = ::ReadFile(port, buf, 1, &first, nullptr) != 0;
  } else {
    COMMTIMEOUTS once{};
    once.ReadTotalTimeoutConstant = timeout_ms > 0 ? static_cast<DWORD>(timeout_ms) : 1;
    if (!with_timeouts(port, once, [&] { ok = ::ReadFile(port, buf, 1, &first, nullptr) != 0; })) {
      failed(::GetLastError());
      return ReadResult::kError;
    }
  }
  if (!ok) {
    failed(::GetLastError());
    return ReadResult::kError;
  }
  if (first == 0) {
    timed_out(timeout_ms);
    return ReadResult::kTimeout;
  }
  DWORD more = 0;
  const DWORD queued = queued_input(port);
  if (room > 1 && queued > 0) {
    (void)::ReadFile(port, buf + 1, queued < room - 1 ? queued : room - 1, &more, nullptr);
  }
  *got = size_t{first} + more;
  return ReadResult::kData;
}

}  // namespace quillmar::platform
