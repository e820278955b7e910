// The trace line, built in fixed buffers and written whole at the end of the
// call, to standard error or to the file QUILLMAR_TRACE names.
#include "core/trace.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/number_list.h"
#include "platform/platform.h"

namespace quillmar::trace {

std::atomic<Mode> mode{Mode::kUnread};

namespace {

// Bytes of a frame shown in hex; a longer frame shows its length and these.
constexpr size_t kHexShown = 32;
// Characters of a text argument shown; a longer one is cut with "...".
constexpr size_t kTextShown = 40;

class Line {
 public:
  void clear() {
    n_ = 0;
    buf_[0] = '\0';
  }
  Line& put(const char* s) { return put(s, std::strlen(s)); }
  Line& put(const char* s, size_t n) {
    for (size_t i = 0; i < n && n_ + 1 < sizeof buf_; ++i) buf_[n_++] = s[i];
    buf_[n_] = '\0';
    return *this;
  }
  Line& ch(char c) { return put(&c, 1); }
  Line& num(long long v) {
    char digits[24];
    size_t k = 0;
    unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : v;
    do {
      digits[k++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (v < 0) ch('-');
    while (k > 0) ch(digits[--k]);
    return *this;
  }
  Line& hex(uint8_t b) {
    static constexpr char kDigits[] = "0123456789abcdef";
    ch(kDigits[b >> 4]);
    return ch(kDigits[b & 15]);
  }
  Line& bytes(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n && i < kHexShown; ++i) {
      if (i != 0) ch(' ');
      hex(p[i]);
    }
    return n > kHexShown ? put(" ...") : *this;
  }
  // A text in double quotes, escaped, cut after kTextShown characters.
  Line& quoted(const char* s) {
    if (s == nullptr) return put("NULL");
    ch('"');
    size_t i = 0;
    for (; s[i] != '\0' && i < kTextShown; ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c == '\n') {
        put("\\n");
      } else if (c == '"' || c == '\\') {
        ch('\\').ch(static_cast<char>(c));
      } else if (c < 0x20 || c >= 0x7F) {
        put("\\x").hex(c);
      } else {
        ch(static_cast<char>(c));
      }
    }
    ch('"');
    if (s[i] != '\0') put("...");
    return *this;
  }
  const char* c_str() const { return buf_; }
  bool empty() const { return n_ == 0; }

 private:
  char buf_[768] = {};
  size_t n_ = 0;
};

thread_local Line line;
thread_local Line why;
thread_local size_t args = 0;  // arguments shown so far
// The file is opened by the first call that reads the environment; the lock
// keeps two printers' first calls from opening it twice.
std::mutex file_lock;
platform::Handle file = platform::kNoHandle;

// What a refused frame's argument says about the refusal.
enum class Refusal { kNone, kText, kList };
thread_local Refusal refusal = Refusal::kNone;
thread_local long long refused_length = 0;
thread_local long long refused_limit = 0;
thread_local bool refused_null = false;

constexpr size_t kArgumentsClosed = static_cast<size_t>(-1);

void close_arguments() {
  if (args != kArgumentsClosed) line.ch(')');
  args = kArgumentsClosed;
}

void separate() { line.put(args++ == 0 ? "" : ", "); }

// With file_lock held: the file is never closed (by an open call on
// another thread reading the environment again) while a line goes to it.
void write_line_locked() {
  line.ch('\n');
  if (file != platform::kNoHandle) {
    platform::log_write(file, line.c_str());
  } else {
    platform::write_error(line.c_str());
  }
}

void write_line() {
  const std::lock_guard<std::mutex> hold(file_lock);
  write_line_locked();
}

void close_file() {
  if (file != platform::kNoHandle) platform::log_close(file);
  file = platform::kNoHandle;
}

void read_environment() {
  const std::lock_guard<std::mutex> hold(file_lock);
  if (mode.load() != Mode::kUnread) return;  // another thread read it first
  close_file();
  const char* value = platform::trusted_environment("QUILLMAR_TRACE");
  if (value == nullptr || value[0] == '\0' || std::strcmp(value, "0") == 0) {
    mode = Mode::kOff;
    return;
  }
  if (std::strcmp(value, "1") == 0) {
    mode = Mode::kOn;
    return;
  }
  file = platform::log_open(value);
  if (file == platform::kNoHandle) {
    // The lines go to standard error instead, after a word on why.
    line.clear();
    line.put("quillmar: QUILLMAR_TRACE file ").quoted(value).put(" cannot be opened: ");
    line.put(platform::failure_text()).put("; tracing to standard error");
    write_line_locked();
  }
  mode = Mode::kOn;
}

}  // namespace

void reread() { mode = Mode::kUnread; }

bool begin(const char* name) {
  if (mode == Mode::kUnread) read_environment();
  if (mode != Mode::kOn) return false;
  line.clear();
  why.clear();
  args = 0;
  refusal = Refusal::kNone;
  line.put("quillmar: ").put(name).ch('(');
  return true;
}

void arg(int v) {
  separate();
  line.num(v);
}

void arg(const char* name) {
  separate();
  line.quoted(name);
}

void arg(const Text& t) {
  separate();
  line.quoted(t.p);
  refusal = Refusal::kText;
  refused_null = t.p == nullptr;
  refused_length = t.p == nullptr ? 0 : static_cast<long long>(std::strlen(t.p));
  refused_limit = static_cast<long long>(t.max);
  if (refused_length > static_cast<long long>(kTextShown)) {
    line.put(" (").num(refused_length).put(" bytes)");
  }
}

void arg(const List& l) {
  separate();
  line.quoted(l.p);
  refusal = Refusal::kList;
  refused_null = l.p == nullptr;
  refused_length = l.p == nullptr ? 0 : static_cast<long long>(count_pieces(l.p));
  refused_limit = static_cast<long long>(kMaxListPieces);
}

void arg(const Bytes& b) {
  separate();
  line.put(b.p == nullptr ? "NULL" : "bytes").put(" (").num(static_cast<long long>(b.n)).put(")");
}

void arg(int* values) {
  separate();
  line.put(values == nullptr ? "NULL" : "values");
}

void sent(const uint8_t* frame, size_t n) {
  if (line.empty()) return;
  close_arguments();
  line.put(" sent ").num(static_cast<long long>(n)).put(": ").bytes(frame, n);
}

void reply(const uint8_t* bytes, size_t n) {
  if (line.empty()) return;
  close_arguments();
  line.put(" reply ").bytes(bytes, n);
}

void reason(const char* subject, const char* words) {
  if (!on()) return;
  why.clear();
  if (subject != nullptr) why.put(subject).put(": ");
  why.put(words);
}

void refused() {
  if (!on()) return;
  why.clear();
  switch (refusal) {
    case Refusal::kText:
      if (refused_null) {
        why.put("null text refused");
      } else {
        why.put("text of ").num(refused_length).put(" bytes refused: at most ").num(refused_limit);
      }
      return;
    case Refusal::kList:
      if (refused_null) {
        why.put("null list refused");
      } else {
        why.put("list of ")
            .num(refused_length)
            .put(" numbers refused: at most ")
            .num(refused_limit);
      }
      return;
    case Refusal::kNone: why.put("input refused"); return;
  }
}

void end(int result) {
  close_arguments();
  line.put(" -> ").num(result);
  if (!why.empty()) line.put(": ").put(why.c_str());
  write_line();
}

void end(const char* result) {
  close_arguments();
  line.put(" -> ").quoted(result);
  write_line();
}

void end(const unsigned char* result) {
  close_arguments();
  line.put(result == nullptr ? " -> NULL" : " -> the destination");
  write_line();
}

}  // namespace quillmar::trace
