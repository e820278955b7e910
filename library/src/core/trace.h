// The trace: with QUILLMAR_TRACE set (to 1 for standard error, or to a file
// path) every export writes one line: its name, its arguments in short, the
// bytes it sent in hex, the reply it read, its result, and for a failure the
// reason in words. No heap: the line is built in fixed buffers under the
// session lock. Unset, an export pays for one test of `mode` on entry (and
// the send rule for one more). The line being built belongs to the calling
// thread, so calls on different printers trace side by side.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quillmar::trace {

enum class Mode : uint8_t { kUnread, kOff, kOn };
// Read by every call, set when QUILLMAR_TRACE is read; atomic, as printer
// objects on several threads read it at once.
extern std::atomic<Mode> mode;

inline bool on() { return mode.load(std::memory_order_relaxed) == Mode::kOn; }
// False only when tracing is known to be off (the environment has been read).
inline bool maybe_on() { return mode.load(std::memory_order_relaxed) != Mode::kOff; }

// Arguments as the line shows them. A plain `const char*` is a name (a port,
// an address); a Text is a text the call may refuse for its length; a List a
// comma-separated number list, shown as it was before the call split it.
struct Text {
  const char* p;
  size_t max;
};
struct List {
  const char* p;
};
struct Bytes {
  const void* p;
  uint64_t n;
};

// Makes the next call read QUILLMAR_TRACE again (the open calls do, so that
// a change takes effect from the next session).
void reread();

// Begins a line for `name`; false when tracing is off.
bool begin(const char* name);
void arg(int v);
void arg(const char* name);
void arg(const Text& t);
void arg(const List& l);
void arg(const Bytes& b);
void arg(int* values);
void end(int result);
void end(const char* result);
void end(const unsigned char* result);

// What happened during the call, added to its line (only while on()).
void sent(const uint8_t* frame, size_t n);
void reply(const uint8_t* bytes, size_t n);
// The reason of a failure, in words: `subject: words`.
void reason(const char* subject, const char* words);
// A frame the builder refused: the reason comes from the Text or List
// argument the line shows.
void refused();

// Runs an export's body with its trace line around it.
template <typename Body, typename... Args>
auto traced(const char* name, Body& body, const Args&... args) {
  if (!begin(name)) return body();
  (arg(args), ...);
  auto result = body();
  end(result);
  return result;
}

}  // namespace quillmar::trace
