// The printer object's printing calls: text and its styles, paper, drawer,
// stored images, pictures, barcodes and QR codes. Each builds its bytes and
// hands them to emit(): into the job, or out at once.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "escpos.h"
#include "printer.h"
#include "printer_options.h"
#include "models.h"
#include "raster.h"
#include "symbol_drawing.h"

namespace quillmar {

namespace {

// The bytes of one call, built in place: a frame of up to kInline bytes (a
// style, a barcode, a QR code of a receipt) needs no allocation; a longer
// one moves to the heap once. Only appends, as a frame is built.
class Frame {
 public:
  // The inline buffer is part of the object, so a Frame declared in a call takes a little over
  // this many bytes of stack. A call that builds both a body and an outer frame holds two of them.
  static constexpr size_t kInline = 512;
  Frame() = default;
  Frame(std::initializer_list<uint8_t> b) { append(b.begin(), b.size()); }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // An empty heap_ is the sign that the bytes still live in inline_. That holds because append()
  // ignores empty input and puts at least one byte in heap_ when it moves there. A pointer from
  // here goes stale once a later append moves or grows the storage.
  const uint8_t* data() const { return heap_.empty() ? inline_ : heap_.data(); }
  uint8_t* data() { return heap_.empty() ? inline_ : heap_.data(); }
  size_t size() const { return n_; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + n_; }
  // The index is not checked against size(), so the byte must have been appended already.
  uint8_t& operator[](size_t i) { return data()[i]; }

  void push_back(uint8_t b) { append(&b, 1); }
  void append(const uint8_t* b, size_t n) {
    // The early return lets a null pointer with length 0 through without reaching memcpy, and
    // keeps heap_ from being chosen for an empty append.
    if (n == 0) return;
    // The limit is inclusive: with 500 bytes held, 12 more still fit inline, and a 13th sends the
    // whole frame to the heap. Once heap_ holds bytes the first test fails, so the frame does not
    // go back to inline_.
    if (heap_.empty() && n_ + n <= kInline) {
      std::memcpy(inline_ + n_, b, n);
    } else {
      // The bytes gathered so far must move before the new ones are added, since data() switches
      // to heap_ as soon as it is not empty. A first append of more than 512 bytes copies nothing
      // here and goes straight to the heap.
      if (heap_.empty()) heap_.assign(inline_, inline_ + n_);
      heap_.insert(heap_.end(), b, b + n);
    }
    // n_ counts the bytes in either storage, so it must grow on both branches. size() and end()
    // depend on it.
    n_ += n;
  }
  // Appends at the end (the only place a frame grows).
  void insert(const uint8_t* at, std::initializer_list<uint8_t> b) {
    (void)at;
    append(b.begin(), b.size());
  }
  // Takes other iterator types in the shape of std::vector's insert. Pointers to one-byte
  // elements, such as the char data of a QR code, are copied in one block; other iterators, such
  // as those of a std::string, go byte by byte. The position is ignored, so passing anything but
  // end() still appends.
  template <typename It>
  void insert(const uint8_t* at, It first, It last) {
    (void)at;
    if constexpr (std::is_pointer_v<It> && sizeof(*first) == 1) {
      append(reinterpret_cast<const uint8_t*>(first), static_cast<size_t>(last - first));
    } else {
      for (; first != last; ++first) push_back(static_cast<uint8_t>(*first));
    }
  }
  // A non-template overload wins over the template when the arguments are plain uint8_t pointers,
  // so command arrays and frame bodies come here.
  void insert(const uint8_t* at, const uint8_t* first, const uint8_t* last) {
    (void)at;
    append(first, static_cast<size_t>(last - first));
  }

 private:
  uint8_t inline_[kInline];
  std::vector<uint8_t> heap_;  // in use once the frame outgrows inline_
  size_t n_ = 0;
};

using Bytes = Frame;

// The qualified name reaches the namespace's own emit(), which takes a pointer and a length,
// rather than this overload. The pointer stays good for the call because the frame is not changed
// meanwhile.
int emit(qm_printer* p, const Frame& f) { return quillmar::emit(p, f.data(), f.size()); }

// The option list of the call under way, kept per thread so that calls make
// no allocation for it (a call's body never runs another's).
std::vector<Option>& option_list() {
  // Clearing drops the last call's options but keeps the vector's capacity. The reference is
  // shared by the whole thread, so asking for the list again while an earlier one is still being
  // read would empty it.
  thread_local std::vector<Option> list;
  list.clear();
  return list;
}

void put(Bytes& b, std::initializer_list<uint8_t> bytes) { b.insert(b.end(), bytes); }

// The array's length comes from its type, so a command constant is sent whole, including any zero
// bytes in it.
template <size_t N>
void put(Bytes& b, const uint8_t (&bytes)[N]) {
  b.insert(b.end(), bytes, bytes + N);
}

// Sets one mode when it differs from what the printer is known to have.
void set_mode(Bytes& b, int& known, int value, std::initializer_list<uint8_t> command) {
  // A negative known value stands for a mode not yet known. It equals no value a caller may ask
  // for, so the command is then sent even if the printer happens to be in that mode already.
  if (known == value) return;
  put(b, command);
  b.push_back(static_cast<uint8_t>(value));
  // The record changes while the bytes are only in the frame, before they are sent. The caller
  // therefore has to put the old modes back if emit() fails, as qm_style does.
  known = value;
}

// Width and height share one command byte, so both must be given even when one alone changes. The
// text state keeps its own copy of the size and is updated in step with the modes.
void character_size(Bytes& b, qm_printer* p, int width, int height) {
  if (p->modes.width == width && p->modes.height == height) return;
  // The high four bits carry the width less one and the low four the height less one: width 2 and
  // height 3 give (1 << 4) | 2 = 0x12. Both must be 1 to 8, which qm_style checks.
  put(b, {escpos::GS, '!', static_cast<uint8_t>(((width - 1) << 4) | (height - 1))});
  p->modes.width = width;
  p->modes.height = height;
  p->text.width = width;
  p->text.height = height;
}

// Records the power-on state after a reset has been put in the frame: size 1 by 1, and -2 for the
// default line spacing. It sends nothing itself.
void forget_modes(qm_printer* p) {
  // The values follow the order in which Modes declares its members, so adding or moving a member
  // there means changing this list too.
  p->modes = qm_printer::Modes{0, 0, 0, 0, 1, 1, 0, 0, -2};
  p->text.table = -1;
  p->text.width = p->text.height = 1;
  p->text.font_b = false;
}

// An align= option's ESC a byte, or -1 without one.
bool align_option(qm_printer* p, const Option& o, int* out) {
  // A negative index means the word is not a known alignment. The reason is recorded here, so
  // callers return QM_EINVAL at once without setting another.
  const int a = align_index(o.value);
  if (a < 0) {
    fail(p, QM_EINVAL, "option align=" + o.value + ": give left, center or right");
    return false;
  }
  *out = a;
  return true;
}

// Wraps `body` in ESC a `align` when it differs from the printer's, and sets
// the alignment back after it.
void aligned(Bytes& out, qm_printer* p, int align, const Bytes& body) {
  // An align of -1 means the option was not given, and the body then prints under whatever
  // alignment is in force. With the printer at 2 and align 1, the frame is ESC a 1, the body, ESC
  // a 2, which leaves the recorded mode true without changing it.
  const int before = p->modes.align;
  if (align >= 0 && align != before) put(out, {escpos::ESC, 'a', static_cast<uint8_t>(align)});
  out.insert(out.end(), body.begin(), body.end());
  if (align >= 0 && align != before) {
    // An alignment not known before cannot be put back, so 0, left, is sent instead.
    put(out, {escpos::ESC, 'a', static_cast<uint8_t>(before < 0 ? 0 : before)});
    if (before < 0) p->modes.align = 0;
  }
}

// Callers stop on anything but QM_OK: the reason has been recorded by then, and the list may not
// be used.
int parse_or_fail(qm_printer* p, const char* options, std::vector<Option>* out) {
  std::string reason;
  if (!parse_options(options, out, &reason)) return fail(p, QM_EINVAL, reason);
  return QM_OK;
}

// GS Z t, ESC Z p1 p2 p3 nL nH data: the two-dimensional symbols of the
// ESC Z pair.
void two_dimensional(Bytes& b, uint8_t type, uint8_t p1, uint8_t p2, uint8_t p3, const void* data,
                     size_t n) {
  put(b, escpos::kSelectSymbolType);
  b.push_back(type);
  put(b, escpos::kPrintSymbol);
  // The length goes out in two bytes, low byte first: 300 bytes give 0x2C 0x01. Callers must keep
  // n to 65535 or less, or the high bits would be lost and the printer would take the rest of the
  // data as commands. What p1 to p3 mean depends on the symbol type.
  put(b, {p1, p2, p3, static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8)});
  const auto* d = static_cast<const uint8_t*>(data);
  b.insert(b.end(), d, d + n);
}

// --- Barcodes ---------------------------------------------------------------

struct Symbology {
  const char* name;
  uint8_t m;            // GS k m, the length-prefixed form
  // For the digit symbologies this is the very pointer kDigits, which check_barcode compares by
  // address to add "digits only" to its message.
  const char* charset;  // allowed bytes (nullptr: any 0-127)
  // The lengths count characters as sent. For Code 128 that includes the code set prefix and every
  // "{" escape.
  int min_length, max_length;
  bool even_length;    // ITF pairs
  // 0 means no check digit is verified. UPC-A takes 11 digits without one or 12 with one, and only
  // the 12-digit form is checked.
  int check_digit_at;  // a length at which the last digit is the check digit (UPC-A 12, ...)
  int other_check_at;
};

constexpr const char* kDigits = "0123456789";
constexpr Symbology kSymbologies[] = {
    {"upc-a", 65, kDigits, 11, 12, false, 12, 0},
    {"upc-e", 66, kDigits, 6, 12, false, 0, 0},
    {"ean13", 67, kDigits, 12, 13, false, 13, 0},
    {"ean8", 68, kDigits, 7, 8, false, 8, 0},
    {"code39", 69, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./", 1, 255, false, 0, 0},
    {"itf", 70, kDigits, 2, 254, true, 0, 0},
    {"codabar", 71, "0123456789ABCDabcd$+-./:", 2, 255, false, 0, 0},
    {"code93", 72, nullptr, 1, 255, false, 0, 0},
    {"code128", 73, nullptr, 2, 255, false, 0, 0},
};

// Symbology names compare without case and without '-' or '_' ("EAN13",
// "ean-13", "UPC_A" are ean13, ean13 and upc-a).
bool same_symbology(const char* name, const char* given) {
  // Skips separators before reading a character, so they count for nothing at the start, in the
  // middle or at the end of a name. A space is not a separator: "code 128" does not match code128.
  auto next = [](const char*& p) {
    while (*p == '-' || *p == '_') ++p;
    const char c = *p;
    // The pointer stays on the terminator, so a name that ends first keeps giving '\0' and is not
    // read past its end.
    if (c != '\0') ++p;
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (;;) {
    const char a = next(name), b = next(given);
    if (a != b) return false;
    // Both names ended together, as different characters have already returned false. A mere
    // prefix such as "ean" therefore does not match "ean13".
    if (a == '\0') return true;
  }
}

// The check digit of UPC/EAN data (all digits but the last).
int check_digit(std::string_view digits) {
  int sum = 0;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    const int d = digits[n - 1 - i] - '0';
    sum += (i % 2 == 0) ? d * 3 : d;
  }
  // The outer remainder turns 10 into 0 when the sum is already a multiple of ten.
  return (10 - sum % 10) % 10;
}

// Code 128 data as GS k 73 takes it: "{A", "{B" or "{C" first, then bytes
// of the code set in force (A 00-5F, B 20-7F, C 0-99, one byte a pair of
// digits); "{" and a letter switches the set ({A {B {C}, shifts ({S) or is a
// function character ({1 to {4); "{{" is "{" itself in sets A and B.
bool check_code128(const std::string& d, std::string* reason) {
  // strchr also finds the terminator of "ABC", so a zero byte in second place would pass without
  // the last test. The length test comes first because the others read d[0] and d[1].
  if (d.size() < 2 || d[0] != '{' || std::strchr("ABC", d[1]) == nullptr || d[1] == '\0') {
    *reason = "code128 data refused: it starts with {A, {B or {C (or with neither, for {B)";
    return false;
  }
  // The set in force starts from the prefix and is replaced at each switch, so a byte is judged by
  // the latest switch before it. The loop starts after the two prefix bytes.
  char set = d[1];
  for (size_t i = 2; i < d.size(); ++i) {
    // The unsigned type matters for bytes from 0x80 up: as a negative char they would pass the
    // upper limits below, and the message would print them with extra F digits.
    const auto c = static_cast<uint8_t>(d[i]);
    if (c == '{') {
      // Steps over the letter as well, so it is not checked again as data. A "{" at the very end
      // gives '\0', which matches no code and is refused.
      const char k = i + 1 < d.size() ? d[++i] : '\0';
      if (k == 'A' || k == 'B' || k == 'C') {
        set = k;
        continue;
      }
      // "{{" is refused in set C because a literal brace is byte 123, beyond that set's 99. The
      // test for '\0' is needed since strchr would find the terminator of "S1234".
      if ((k != '\0' && std::strchr("S1234", k) != nullptr) || (k == '{' && set != 'C')) continue;
      *reason = "code128 data refused: \"{" + std::string(k == '\0' ? "" : std::string(1, k)) +
                "\" at byte " + std::to_string(i) + " is no code (give {A, {B, {C, {S, {1 to {4" +
                (set != 'C' ? " or {{" : "") + ")";
      return false;
    }
    // In set C the digit pair 42 is the single byte 42, not the characters '4' and '2'. Text
    // digits there, bytes 48 to 57, would be accepted as the pairs 48 to 57.
    const bool ok = set == 'C' ? c <= 99 : set == 'A' ? c <= 0x5F : c >= 0x20 && c <= 0x7F;
    if (!ok) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "%02X", c);
      *reason = std::string("code128 data refused: the byte ") + byte + " at byte " +
                std::to_string(i) + " is no character of code set " + set +
                (set == 'C' ? " (one byte 0 to 99 a pair of digits)" : "");
      return false;
    }
  }
  return true;
}

// Checks the data against its table row, cheapest rules first: characters, then length, then check
// digit, then codabar's end letters. The later steps lean on the earlier ones. The data may be
// changed: Code 128 without a prefix gets one, and the caller must send the changed string.
bool check_barcode(const Symbology& s, std::string& data, std::string* reason) {
  const bool code128 = std::strcmp(s.name, "code128") == 0;
  if (code128 && (data.empty() || data[0] != '{')) {
    // "ABC" becomes "{BABC", five bytes. The prefix counts towards the 255 limit, so data given
    // without one may hold at most 253 bytes.
    data = "{B" + data;  // code set B unless the data chooses
  }
  if (code128 && !check_code128(data, reason)) return false;
  // Code 128 has been checked by its own rules above, so it loops over an empty view here.
  for (char c : code128 ? std::string_view() : std::string_view(data)) {
    // strchr treats the terminator as part of the set, so a zero byte has to be refused by name.
    // Where there is no charset, the cast makes bytes from 0x80 up compare as 128 or more instead
    // of as negative numbers.
    const bool ok = s.charset != nullptr ? std::strchr(s.charset, c) != nullptr && c != '\0'
                                         : static_cast<unsigned char>(c) < 128;
    if (!ok) {
      *reason = std::string(s.name) + " data \"" + data + "\" refused: '" + std::string(1, c) +
                "' is no character of " + s.name + (s.charset == kDigits ? " (digits only)" : "");
      return false;
    }
  }
  const int n = static_cast<int>(data.size());
  // The even-length rule is for ITF, which encodes digits in pairs: 12 digits pass, 13 are
  // refused.
  if (n < s.min_length || n > s.max_length || (s.even_length && n % 2 != 0)) {
    *reason = std::string(s.name) + " data of " + std::to_string(n) +
              " characters refused: " + (s.even_length ? "an even number of digits, " : "") +
              std::to_string(s.min_length) + " to " + std::to_string(s.max_length);
    return false;
  }
  // A shorter length without the check digit passes unverified. By now the data is known to be
  // digits, so subtracting '0' gives their values.
  if (s.check_digit_at != 0 && n == s.check_digit_at) {
    const int want = check_digit(std::string_view(data).substr(0, data.size() - 1));
    if (data.back() - '0' != want) {
      *reason = std::string(s.name) + " data \"" + data + "\" refused: its check digit is " +
                std::string(1, data.back()) + ", the digits give " + std::to_string(want);
      return false;
    }
  }
  if (std::strcmp(s.name, "codabar") == 0) {
    // Zero bytes, which strchr would accept here, have already been refused by the charset check,
    // and the minimum length of 2 makes front() and back() valid.
    auto start_stop = [](char c) { return std::strchr("ABCDabcd", c) != nullptr; };
    if (!start_stop(data.front()) || !start_stop(data.back())) {
      *reason = "codabar data \"" + data + "\" refused: it starts and ends with A, B, C or D";
      return false;
    }
  }
  return true;
}

}  // namespace

}  // namespace quillmar

using namespace quillmar;

namespace quillmar {
namespace {

// A database model without the feature: the call sends nothing and fails
// with QM_ENOSUPPORT, the model and what it lacks in the reason.
bool lacks(qm_printer* p, uint32_t feature, const char* what) {
  // Returns true when the call must stop. The reason is recorded by then, and the caller only has
  // to return QM_ENOSUPPORT.
  if (has_feature(*p->profile, feature)) return false;
  fail(p, QM_ENOSUPPORT, p->target + ": " + profile_label(*p->profile) + " has no " + what);
  return true;
}

}  // namespace
}  // namespace quillmar

extern "C" {

// Takes one of two routes: plain text goes straight from the caller's buffer to emit(), other text
// through encode_text() into a buffer of its own. Both work on a copy of the text state.
QM_API int qm_text(qm_printer* p, const char* utf8) {
  return call(p, "qm_text", [&]() -> int {
    if (utf8 == nullptr) return fail(p, QM_EINVAL, "NULL text refused");
    if (utf8[0] == '\0') return QM_OK;  // nothing to print, nothing sent
    // The length is that of the UTF-8 given, measured before encoding.
    const size_t n = std::strlen(utf8);
    if (n > QM_JOB_MAX) {
      return fail(p, QM_ETOOBIG,
                  "text of " + std::to_string(n) + " bytes refused: a job holds at most " +
                      std::to_string(QM_JOB_MAX));
    }
    // The encoder may change this state, for instance the code table in force. Working on a copy
    // and storing it once emit() succeeds keeps the record matching what the printer was sent.
    TextState state = p->text;
    if (sent_as_is(state, std::string_view(utf8, n))) {
      // Printable ASCII, LF, CR and HT go out as they are: no encoding, no
      // copy.
      const int r = emit(p, reinterpret_cast<const uint8_t*>(utf8), n);
      if (r == QM_OK) {
        as_is_sent(state);
        p->text = state;
      }
      return r;
    }
    std::vector<uint8_t> out;
    std::string note;
    encode_text(*p->profile, state, std::string_view(utf8, n), out, &note);
    const int r = emit(p, out);
    if (r == QM_OK) {
      p->text = state;
      // A successful call can leave a note in the error text. call() cleared it beforehand, so the
      // note belongs to this text, and it appears in the trace beside the QM_OK result.
      p->error = note;
    }
    return r;
  });
}

// Works in two passes over the options. The first fills `want` and refuses the whole call on any
// bad option; the second adds commands for the listed options whose value differs from the
// printer's.
QM_API int qm_style(qm_printer* p, const char* options) {
  return call(p, "qm_style", [&]() -> int {
    std::vector<Option>& list = option_list();
    if (parse_or_fail(p, options, &list) != QM_OK) return QM_EINVAL;
    // Checked whole before anything is sent: nothing half done.
    qm_printer::Modes want = p->modes;
    bool reset = false;
    int width = 0, height = 0;  // 0: not given
    bool size_given = false;
    std::string reason;
    for (const Option& o : list) {
      bool flag = false;
      int v = 0;
      bool ok = true;
      if (o.key == "reset") {
        // Only noted here: wherever it stands in the list, the reset goes out ahead of the other
        // styles, or it would undo them.
        reset = true;
      } else if (o.key == "bold") {
        ok = option_flag(o, &flag, &reason);
        want.bold = flag;
      } else if (o.key == "underline") {
        ok = option_int(o, 0, 2, &want.underline, &reason);
      } else if (o.key == "font") {
        // The result is the word's place in the list, so "a" is 0 and "b" is 1, and that number is
        // sent as the command's argument.
        ok = option_word(o, {"a", "b"}, &want.font, &reason);
      } else if (o.key == "align") {
        want.align = align_index(o.value);
        ok = want.align >= 0;
        if (!ok) reason = "option align=" + o.value + ": give left, center or right";
      } else if (o.key == "width") {
        ok = option_int(o, 1, 8, &width, &reason);
        size_given = true;
      } else if (o.key == "height") {
        ok = option_int(o, 1, 8, &height, &reason);
        size_given = true;
      } else if (o.key == "reverse") {
        ok = option_flag(o, &flag, &reason);
        want.reverse = flag;
      } else if (o.key == "upside_down") {
        ok = option_flag(o, &flag, &reason);
        want.upside_down = flag;
      } else if (o.key == "spacing") {
        if (o.value == "default") {
          // -2 stands for the printer's default spacing. It lies outside the 0 to 255 that can be
          // asked for, so it cannot be mistaken for a spacing in dots.
          want.spacing = -2;
        } else {
          ok = option_int(o, 0, 255, &v, &reason);
          want.spacing = v;
        }
      } else {
        return fail(p, QM_EINVAL,
                    unknown_option(o,
                                   "reset, bold, underline, font, align, width, height, "
                                   "reverse, upside_down, spacing"));
      }
      if (!ok) return fail(p, QM_EINVAL, reason);
    }
    // A size not given keeps the printer's, or the power-on 1 after a reset.
    if (width == 0) width = reset || p->modes.width < 0 ? 1 : p->modes.width;
    // A negative recorded height is unknown and counts as 1. Asking for width=2 alone on a printer
    // at height 3 thus sends 2 by 3, but together with reset it sends 2 by 1.
    if (height == 0) height = reset || p->modes.height < 0 ? 1 : p->modes.height;
    // Both copies must be taken before the reset and the loop below, which change the records
    // while building the frame.
    const qm_printer::Modes before = p->modes;
    const TextState text_before = p->text;
    Bytes out;
    if (reset) {
      put(out, escpos::kInitialize);
      // Later comparisons must be made against the power-on state. Without this, a reset together
      // with bold, on a printer already bold, would drop the ESC E and leave the text plain.
      forget_modes(p);
    }
    // Walks the options given and not all of `want`, which still holds the old modes: after a
    // reset, a mode not listed stays at its power-on value. Commands follow the caller's order. A
    // key listed twice sends its last value once, as the second comparison finds no change.
    for (const Option& o : list) {
      if (o.key == "bold") set_mode(out, p->modes.bold, want.bold, {escpos::ESC, 'E'});
      if (o.key == "underline")
        set_mode(out, p->modes.underline, want.underline, {escpos::ESC, '-'});
      if (o.key == "font") {
        set_mode(out, p->modes.font, want.font, {escpos::ESC, 'M'});
        // The text state needs the font as well, and gets it even when no command was necessary.
        p->text.font_b = want.font == 1;
      }
      if (o.key == "align") set_mode(out, p->modes.align, want.align, {escpos::ESC, 'a'});
      if (o.key == "reverse") set_mode(out, p->modes.reverse, want.reverse, {escpos::GS, 'B'});
      if (o.key == "upside_down") {
        set_mode(out, p->modes.upside_down, want.upside_down, {escpos::ESC, '{'});
      }
      // Handled apart from set_mode because the default spacing has its own command, ESC 2, which
      // takes no argument byte.
      if (o.key == "spacing" && want.spacing != p->modes.spacing) {
        if (want.spacing == -2) {
          put(out, {escpos::ESC, '2'});
        } else {
          put(out, {escpos::ESC, '3', static_cast<uint8_t>(want.spacing)});
        }
        p->modes.spacing = want.spacing;
      }
    }
    // Sent once after the loop because width and height are separate options but one command.
    if (size_given) character_size(out, p, width, height);
    const int r = emit(p, out);
    if (r != QM_OK) {  // the printer did not get them: it keeps what it had
      p->modes = before;
      p->text = text_before;
    }
    return r;
  });
}

QM_API int qm_cut(qm_printer* p, int partial) {
  return call(p, "qm_cut", [&]() -> int {
    // GS V 65/66 0: feed to the cutter, then cut (66 partial). A model
    // without a cutter is sent nothing; one with a single kind of cut makes
    // that cut whichever is asked.
    const Profile& pr = *p->profile;
    if (!has_feature(pr, model_database::kFullCut | model_database::kPartialCut)) {
      return fail(p, QM_ENOSUPPORT, p->target + ": " + profile_label(pr) + " has no cutter");
    }
    // A partial cut becomes a full one where the model has no partial cut, and the next line does
    // the opposite. The order works because a model with neither kind has already been turned
    // away.
    if (partial && !has_feature(pr, model_database::kPartialCut)) partial = 0;
    if (!partial && !has_feature(pr, model_database::kFullCut)) partial = 1;
    const uint8_t out[] = {escpos::GS, 'V', static_cast<uint8_t>(partial ? 66 : 65), 0};
    return emit(p, out, sizeof out);
  });
}

QM_API int qm_feed(qm_printer* p, int lines) {
  return call(p, "qm_feed", [&]() -> int {
    // The count travels in a single byte, so 256 would wrap round to 0.
    if (lines < 0 || lines > 255) {
      return fail(p, QM_EINVAL, "feed of " + std::to_string(lines) + " lines refused: 0 to 255");
    }
    const uint8_t out[] = {escpos::ESC, 'd', static_cast<uint8_t>(lines)};
    return emit(p, out, sizeof out);
  });
}

QM_API int qm_drawer(qm_printer* p, int pin) {
  return call(p, "qm_drawer", [&]() -> int {
    if (lacks(p, model_database::kPulse, "a drawer pulse")) return QM_ENOSUPPORT;
    if (pin != 0 && pin != 1)
      return fail(p, QM_EINVAL,
                  "drawer pin " + std::to_string(pin) + " refused: 0 (pin 2) or 1 (pin 5)");
    Bytes out;
    put(out, escpos::kDrawerPulse);
    // Overwrites the third byte of the pulse command, the pin selector of ESC p. The other bytes
    // go out as the constant has them, so its layout must keep the pin at this index.
    out[2] = static_cast<uint8_t>(pin);
    return emit(p, out);
  });
}

QM_API int qm_self_test(qm_printer* p) {
  return call(p, "qm_self_test", [&]() -> int {
    Bytes out;
    put(out, escpos::kSelfTest);
    return emit(p, out);
  });
}

QM_API int qm_logo(qm_printer* p, int number, const char* options) {
  return call(p, "qm_logo", [&]() -> int {
    if (number < 1 || number > 255) {
      return fail(p, QM_EINVAL, "stored image " + std::to_string(number) + " refused: 1 to 255");
    }
    std::vector<Option>& list = option_list();
    if (parse_or_fail(p, options, &list) != QM_OK) return QM_EINVAL;
    int mode = 0, align = -1;
    std::string reason;
    for (const Option& o : list) {
      if (o.key == "mode") {
        // The word's place in the list is the mode byte itself: normal 0, double-width 1,
        // double-height 2, quadruple 3. Reordering the words would change what is printed.
        if (!option_word(o, {"normal", "double-width", "double-height", "quadruple"}, &mode,
                         &reason)) {
          return fail(p, QM_EINVAL, reason);
        }
      } else if (o.key == "align") {
        if (!align_option(p, o, &align)) return QM_EINVAL;
      } else {
        return fail(p, QM_EINVAL, unknown_option(o, "mode, align"));
      }
    }
    Bytes body, out;
    put(body, escpos::kPrintStoredLogo);
    body.push_back(static_cast<uint8_t>(number));
    body.push_back(static_cast<uint8_t>(mode));
    // The body is complete before it is wrapped, since aligned() copies it between the two
    // alignment commands.
    aligned(out, p, align, body);
    return emit(p, out);
  });
}

}  // extern "C"

namespace quillmar {
namespace {

// Holds the defaults used when an option is absent. picture_options() writes over the fields whose
// options are given.
struct PictureOptions {
  raster::Dither dither = raster::Dither::kFloydSteinberg;
  int threshold = 128;
  int width = 0;  // scale to; 0 none
  bool fit = false;
  int align = -1;
};

// With scaling false, the size and alignment options are refused as unknown and only dither and
// threshold are taken. On failure `out` may be partly filled and is not to be used.
int picture_options(qm_printer* p, const char* options, bool scaling, PictureOptions* out) {
  std::vector<Option>& list = option_list();
  if (parse_or_fail(p, options, &list) != QM_OK) return QM_EINVAL;
  std::string reason;
  for (const Option& o : list) {
    int v = 0;
    bool ok = true;
    if (o.key == "dither") {
      ok = option_word(o, {"floyd", "threshold", "ordered"}, &v, &reason);
      // The cast relies on the order of the words matching the numbering of the Dither
      // enumerators. A failed word returns just below, before the value is used.
      out->dither = static_cast<raster::Dither>(v);
    } else if (o.key == "threshold") {
      ok = option_int(o, 0, 255, &out->threshold, &reason);
    } else if (scaling && o.key == "width") {
      // The upper bound is the paper's width, so a width asked for cannot exceed what the printer
      // can print across.
      ok = option_int(o, 1, p->paper_dots, &out->width, &reason);
    } else if (scaling && o.key == "fit") {
      out->fit = true;
    } else if (scaling && o.key == "align") {
      if (!align_option(p, o, &out->align)) return QM_EINVAL;
    } else {
      return fail(p, QM_EINVAL,
                  unknown_option(
                      o, scaling ? "dither, threshold, width, fit, align" : "dither, threshold"));
    }
    if (!ok) return fail(p, QM_EINVAL, reason);
  }
  return QM_OK;
}

// The most pixels a picture may have, before and after scaling.
constexpr long kMaxPixels = 64L * 1024 * 1024;

int check_picture(qm_printer* p, const unsigned char* gray, int width, int height, int stride,
                  const char* what) {
  if (gray == nullptr) return fail(p, QM_EINVAL, std::string("NULL pixels refused (") + what + ")");
  // Dividing the limit avoids overflow in width times height, and height is known to be positive
  // by then. At 8192 rows the quotient is 8192, so 8192 x 8192 passes and 8193 x 8192 is refused.
  if (width <= 0 || height <= 0 || stride < width || width > kMaxPixels / height) {
    return fail(p, QM_EINVAL,
                std::string(what) + " of " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels, stride " + std::to_string(stride) +
                    " refused: sizes from 1, a stride of at least the width, at most " +
                    std::to_string(kMaxPixels) + " pixels");
  }
  return QM_OK;
}

}  // namespace
}  // namespace quillmar

extern "C" {

QM_API int qm_image(qm_printer* p, const unsigned char* gray, int width, int height, int stride,
                    const char* options) {
  return call(p, "qm_image", [&]() -> int {
    if (lacks(p, model_database::kRaster, "raster pictures (GS v 0)")) return QM_ENOSUPPORT;
    PictureOptions o;
    if (picture_options(p, options, true, &o) != QM_OK) return QM_EINVAL;
    if (check_picture(p, gray, width, height, stride, "picture") != QM_OK) return QM_EINVAL;
    // 0 means no scaling. An explicit width wins over fit and may enlarge the picture; fit applies
    // only to one wider than the paper and so only shrinks.
    int target = o.width;
    if (target == 0 && o.fit && width > p->paper_dots) target = p->paper_dots;
    if (target == 0 && width > p->paper_dots) {
      return fail(p, QM_EINVAL,
                  "picture of " + std::to_string(width) + " dots is wider than the paper's " +
                      std::to_string(p->paper_dots) + ": give width= or fit");
    }
    // The pixel buffers can run to many megabytes. Running out of memory is turned into a return
    // code here so that the exception does not leave through the C interface.
    try {
      raster::Grey g = raster::copy(gray, width, height, stride);
      if (target != 0 && target != width) {
        // Compares the scaled height with the rows allowed at the new width. A picture of 100 x
        // 100000 scaled to 576 would be 576000 rows high, against about 116508 allowed. Doubles
        // keep the product from overflowing an int.
        if (static_cast<double>(height) * target / width >
            static_cast<double>(kMaxPixels) / target) {
          return fail(
              p, QM_EINVAL,
              "picture refused: scaled, it would pass " + std::to_string(kMaxPixels) + " pixels");
        }
        g = raster::scale_to_width(g, target);
      }
      const raster::Dots d = raster::dither(g, o.dither, o.threshold);
      std::vector<uint8_t> bands;
      // Splits the picture into bands of at most the rows the model's profile gives.
      raster::append_bands(d, p->profile->max_band_rows, bands);
      Bytes body, out;
      body.append(bands.data(), bands.size());
      aligned(out, p, o.align, body);
      return emit(p, out);
    } catch (const std::bad_alloc&) {
      return fail(p, QM_ENOMEM, "out of memory for the picture");
    }
  });
}

QM_API int qm_store_logos(qm_printer* p, const qm_picture* pictures, int count,
                          const char* options) {
  return call(p, "qm_store_logos", [&]() -> int {
    PictureOptions o;
    if (picture_options(p, options, true, &o) != QM_OK) return QM_EINVAL;
    if (o.align >= 0) return fail(p, QM_EINVAL, "option align is for printing, not storing");
    if (pictures == nullptr || count < 1 || count > 255) {
      return fail(p, QM_EINVAL, "store 1 to 255 pictures (" + std::to_string(count) + " given)");
    }
    try {
      // All pictures are checked, scaled and dithered before the frame is built, so one bad
      // picture means that none is sent.
      std::vector<raster::Dots> images;
      for (int i = 0; i < count; ++i) {
        const qm_picture& pic = pictures[i];
        // Counted from 1 in messages, while the array is indexed from 0.
        const std::string what = "picture " + std::to_string(i + 1);
        if (check_picture(p, pic.gray, pic.width, pic.height, pic.stride, what.c_str()) != QM_OK) {
          return QM_EINVAL;
        }
        raster::Grey g = raster::copy(pic.gray, pic.width, pic.height, pic.stride);
        int target = o.width;
        if (target == 0 && o.fit && g.width > p->paper_dots) target = p->paper_dots;
        if (target != 0 && target != g.width) {
          if (static_cast<double>(g.height) * target / g.width >
              static_cast<double>(kMaxPixels) / target) {
            return fail(
                p, QM_EINVAL,
                what + " refused: scaled, it would pass " + std::to_string(kMaxPixels) + " pixels");
          }
          g = raster::scale_to_width(g, target);
        }
        images.push_back(raster::dither(g, o.dither, o.threshold));
      }
      std::vector<uint8_t> frame;
      std::string reason;
      // A failure here is reported as QM_ETOOBIG with the reason the builder gives. Nothing has
      // been sent at that point.
      if (!raster::stored_images_frame(images, &frame, &reason)) {
        return fail(p, QM_ETOOBIG, reason);
      }
      return emit(p, frame);
    } catch (const std::bad_alloc&) {
      return fail(p, QM_ENOMEM, "out of memory for the pictures");
    }
  });
}

QM_API int qm_barcode(qm_printer* p, const char* symbology, const char* data, const char* options) {
  if (data == nullptr) {
    return call(p, "qm_barcode",
                [&]() -> int { return fail(p, QM_EINVAL, "NULL barcode refused"); });
  }
  // Hands over without going through call() first: the printer's lock is a std::mutex, which the
  // same thread must not take twice, and qm_barcode_data takes it itself.
  return qm_barcode_data(p, symbology, data, std::strlen(data), options);
}

// Takes a length instead of a terminator, so Code 128 data may contain zero bytes, as set C needs
// for the pair 00. It is traced under the name qm_barcode, like the call above.
QM_API int qm_barcode_data(qm_printer* p, const char* symbology, const void* data, size_t n,
                           const char* options) {
  return call(p, "qm_barcode", [&]() -> int {
    if (symbology == nullptr || data == nullptr) return fail(p, QM_EINVAL, "NULL barcode refused");
    if (lacks(p, model_database::kBarcodeB, "a barcode command (GS k)")) return QM_ENOSUPPORT;
    // GS k carries the length in one byte. This first test also bounds the copy made below;
    // check_barcode() later applies the limits of the symbology itself.
    if (n > 255) {
      return fail(p, QM_EINVAL,
                  "barcode data of " + std::to_string(n) + " bytes refused: at most 255");
    }
    const Symbology* s = nullptr;
    for (const Symbology& k : kSymbologies) {
      // The table's names stay distinct once separators and case are ignored, so at most one row
      // matches and the loop needs no early exit.
      if (same_symbology(k.name, symbology)) s = &k;
    }
    if (s == nullptr) {
      std::string names;
      for (const Symbology& k : kSymbologies) names += (names.empty() ? "" : ", ") + std::string(k.name);
      return fail(p, QM_EINVAL,
                  "symbology \"" + std::string(symbology) + "\" refused (known: " + names + ")");
    }
    std::vector<Option>& list = option_list();
    if (parse_or_fail(p, options, &list) != QM_OK) return QM_EINVAL;
    int height = 80, width = 3, hri = 2, align = -1;
    std::string reason;
    for (const Option& o : list) {
      bool ok = true;
      if (o.key == "height") {
        ok = option_int(o, 1, 255, &height, &reason);
      } else if (o.key == "width") {
        ok = option_int(o, 2, 6, &width, &reason);
      } else if (o.key == "hri") {
        ok = option_word(o, {"none", "above", "below", "both"}, &hri, &reason);
      } else if (o.key == "align") {
        if (!align_option(p, o, &align)) return QM_EINVAL;
      } else {
        return fail(p, QM_EINVAL, unknown_option(o, "height, width, hri, align"));
      }
      if (!ok) return fail(p, QM_EINVAL, reason);
    }
    // Kept per thread, like the option list: no allocation for the data.
    thread_local std::string d;
    // A copy is needed because check_barcode() may put a code set prefix in front. assign() with a
    // length keeps zero bytes in the data.
    d.assign(static_cast<const char*>(data), n);
    if (!check_barcode(*s, d, &reason)) return fail(p, QM_EINVAL, reason);
    Bytes body, out;
    // Height, module width and text position must come before GS k, which prints with the settings
    // in force. They are sent with every barcode, as the printer's recorded modes do not track
    // them.
    put(body, {escpos::GS, 'h', static_cast<uint8_t>(height)});
    put(body, {escpos::GS, 'w', static_cast<uint8_t>(width)});
    put(body, {escpos::GS, 'H', static_cast<uint8_t>(hri)});
    // The length is taken after the check, so it includes an added "{B". The check has kept it
    // within 255, and the byte cannot wrap.
    put(body, {escpos::GS, 'k', s->m, static_cast<uint8_t>(d.size())});
    body.insert(body.end(), d.begin(), d.end());
    aligned(out, p, align, body);
    return emit(p, out);
  });
}

QM_API int qm_qr(qm_printer* p, const char* data, size_t n, const char* options) {
  return call(p, "qm_qr", [&]() -> int {
    if (data == nullptr) return fail(p, QM_EINVAL, "NULL QR data refused");
    // 7089 is the most digits a QR code can hold; letters and bytes fit fewer, which is not
    // checked here.
    if (n == 0 || n > 7089) {
      return fail(p, QM_EINVAL, "QR data of " + std::to_string(n) + " bytes refused: 1 to 7089");
    }
    std::vector<Option>& list = option_list();
    if (parse_or_fail(p, options, &list) != QM_OK) return QM_EINVAL;
    // The level is an index into L, M, Q, H, so the default of 1 is M. Dialect 0 is the GS ( k
    // form and 1 the ESC Z form.
    int size = 4, level = 1, model = 2, align = -1, dialect = 0;
    std::string reason;
    for (const Option& o : list) {
      bool ok = true;
      if (o.key == "dialect") {
        ok = option_word(o, {"gs", "escz"}, &dialect, &reason);
      } else if (o.key == "size") {
        ok = option_int(o, 1, 16, &size, &reason);
      } else if (o.key == "level") {
        ok = option_word(o, {"L", "M", "Q", "H"}, &level, &reason);
      } else if (o.key == "model") {
        ok = option_int(o, 1, 2, &model, &reason);
      } else if (o.key == "align") {
        if (!align_option(p, o, &align)) return QM_EINVAL;
      } else {
        return fail(p, QM_EINVAL, unknown_option(o, "size, level, model, dialect, align"));
      }
      if (!ok) return fail(p, QM_EINVAL, reason);
    }
    Bytes body, out;
    if (!has_feature(*p->profile, model_database::kQr)) {
      // No QR command on this model: the code drawn, module for module, as
      // a raster picture.
      if (!has_feature(*p->profile, model_database::kRaster)) {
        return fail(p, QM_ENOSUPPORT,
                    p->target + ": " + profile_label(*p->profile) +
                        " has neither a QR command nor raster pictures");
      }
      // Only level and size shape a drawn code: the model and dialect options are still checked
      // above but have no effect on this path.
      raster::Dots d;
      if (!draw_qr(data, n, level, size, &d, &reason)) {
        // Tells two failures apart: where symbol drawing is not available the feature is missing,
        // otherwise the data or options could not be drawn.
        return fail(p, symbol_drawing_available() ? QM_EINVAL : QM_ENOSUPPORT,
                    p->target + ": " + profile_label(*p->profile) + " has no QR command, and " +
                        reason);
      }
      // The drawn width depends on the data as well as on size=, so it can be compared with the
      // paper only after drawing.
      if (d.width > p->paper_dots) {
        return fail(p, QM_EINVAL,
                    "QR code of " + std::to_string(d.width) + " dots refused: the paper holds " +
                        std::to_string(p->paper_dots) + "; give a smaller size=");
      }
      std::vector<uint8_t> bands;
      raster::append_bands(d, p->profile->max_band_rows, bands);
      body.append(bands.data(), bands.size());
      aligned(out, p, align, body);
      return emit(p, out);
    }
    if (dialect == 1) {
      // GS Z 2, then ESC Z model (the digits '1' '2'), level (the letters
      // L M Q H), module size.
      const uint8_t letters[] = {'L', 'M', 'Q', 'H'};
      // The model goes as a digit character, so model 2 is sent as '2', byte 50, while the module
      // size goes as a plain number.
      two_dimensional(body, escpos::kSymbolQr, static_cast<uint8_t>('0' + model), letters[level],
                      static_cast<uint8_t>(size), data, n);
      aligned(out, p, align, body);
      return emit(p, out);
    }
    // Adds one QR function after the common prefix. The first two bytes of `rest` are the count of
    // what follows them, low byte first, and must be kept in step with the arguments.
    auto function = [&](std::initializer_list<uint8_t> rest) {
      put(body, escpos::kQrFunction);
      body.insert(body.end(), rest);
    };
    // The count of 4 covers the two function bytes, the model and the closing zero. Model, size
    // and level are set before the data is stored, and printing comes last.
    function({0x04, 0x00, 0x31, 0x41, static_cast<uint8_t>(48 + model), 0x00});
    function({0x03, 0x00, 0x31, 0x43, static_cast<uint8_t>(size)});
    // Levels are numbered from 48: L 48, M 49, Q 50, H 51.
    function({0x03, 0x00, 0x31, 0x45, static_cast<uint8_t>(48 + level)});
    // The count includes the three bytes 0x31 0x50 0x30 ahead of the data. For 300 bytes it is
    // 303, sent as 0x2F 0x01.
    const size_t len = n + 3;
    function({static_cast<uint8_t>(len & 0xFF), static_cast<uint8_t>(len >> 8), 0x31, 0x50, 0x30});
    body.insert(body.end(), data, data + n);
    // Prints the symbol stored just before, so it must follow the data directly; a wrong count
    // above would make the printer swallow it as data.
    function({0x03, 0x00, 0x31, 0x51, 0x30});
    aligned(out, p, align, body);
    return emit(p, out);
  });
}

QM_API int qm_pdf417(qm_printer* p, const void* data, size_t n, const char* options) {
  return call(p, "qm_pdf417", [&]() -> int {
    if (lacks(p, model_database::kPdf417, "a PDF417 command")) return QM_ENOSUPPORT;
    if (data == nullptr) return fail(p, QM_EINVAL, "NULL PDF417 data refused");
    // The upper bound is what the two length bytes of ESC Z can state. Whether the data fits a
    // symbol with the chosen columns and level is not checked here.
    if (n == 0 || n > 65535) {
      return fail(p, QM_EINVAL,
                  "PDF417 data of " + std::to_string(n) + " bytes refused: 1 to 65535");
    }
    std::vector<Option>& list = option_list();
    if (parse_or_fail(p, options, &list) != QM_OK) return QM_EINVAL;
    // These defaults are sent when an option is absent, as the command has a place for all three
    // values.
    int columns = 4, ratio = 3, level = 2, align = -1;
    std::string reason;
    for (const Option& o : list) {
      bool ok = true;
      if (o.key == "columns") {
        ok = option_int(o, 1, 30, &columns, &reason);
      } else if (o.key == "ratio") {
        ok = option_int(o, 1, 6, &ratio, &reason);
      } else if (o.key == "level") {
        ok = option_int(o, 0, 8, &level, &reason);
      } else if (o.key == "align") {
        if (!align_option(p, o, &align)) return QM_EINVAL;
      } else {
        return fail(p, QM_EINVAL, unknown_option(o, "columns, ratio, level, align"));
      }
      if (!ok) return fail(p, QM_EINVAL, reason);
    }
    Bytes body, out;
    // ESC Z takes columns, level, ratio: the level before the ratio.
    two_dimensional(body, escpos::kSymbolPdf417, static_cast<uint8_t>(columns),
                    static_cast<uint8_t>(level), static_cast<uint8_t>(ratio), data, n);
    aligned(out, p, align, body);
    return emit(p, out);
  });
}

QM_API int qm_datamatrix(qm_printer* p, const void* data, size_t n, const char* options) {
  return call(p, "qm_datamatrix", [&]() -> int {
    if (data == nullptr) return fail(p, QM_EINVAL, "NULL DataMatrix data refused");
    // The same two-byte length as for PDF417 sets the upper bound here, not the capacity of a
    // DataMatrix symbol.
    if (n == 0 || n > 65535) {
      return fail(p, QM_EINVAL,
                  "DataMatrix data of " + std::to_string(n) + " bytes refused: 1 to 65535");
    }
    std::vector<Option>& list = option_list();
    if (parse_or_fail(p, options, &list) != QM_OK) return QM_EINVAL;
    int height = 0, width = 0, size = 3, align = -1;
    std::string reason;
    for (const Option& o : list) {
      bool ok = true;
      if (o.key == "height") {
        ok = option_int(o, 0, 144, &height, &reason);
      } else if (o.key == "width") {
        ok = option_int(o, 0, 144, &width, &reason);
      } else if (o.key == "size") {
        ok = option_int(o, 1, 7, &size, &reason);
      } else if (o.key == "align") {
        if (!align_option(p, o, &align)) return QM_EINVAL;
      } else {
        return fail(p, QM_EINVAL, unknown_option(o, "height, width, size, align"));
      }
      if (!ok) return fail(p, QM_EINVAL, reason);
    }
    Bytes body, out;
    // For this symbol the three parameters are height, width and module size, in that order. A
    // height or width not given goes out as 0.
    two_dimensional(body, escpos::kSymbolDataMatrix, static_cast<uint8_t>(height),
                    static_cast<uint8_t>(width), static_cast<uint8_t>(size), data, n);
    aligned(out, p, align, body);
    return emit(p, out);
  });
}

}  // extern "C"
