// Each sub-command checks what the command can check by itself (options,
// files, pictures) before it opens the printer, then builds its one job;
// what the library refuses inside the job (a barcode's data) is refused
// before anything is written.
#include "commands.h"
#include "devices.h"
#include "models.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "picture.h"
#include "printer.h"
#include "quillmar.h"
#include "quillmar_printer.h"

namespace qcli {

namespace {
// The most data bytes a QR code, PDF417 or DataMatrix symbol carries here,
// and the most pairs of one Code 128 symbol (GS k 73 counts its data in one
// byte, the code set selector included).
constexpr size_t kSymbolDataMax = 7089;
constexpr size_t kCode128MaxPairs = 126;
}  // namespace
namespace {

// The separator goes before each word but the first: {"a", "b"} with "," gives "a,b", and no words
// give an empty string.
std::string joined(const std::vector<std::string>& words, const char* sep) {
  std::string s;
  for (size_t i = 0; i < words.size(); ++i) s += (i ? sep : "") + words[i];
  return s;
}

// "key=value" pairs for the library's option strings.
struct Keys {
  // Collects the pairs in the order they are added, the comma written before each one but the
  // first. Values go in as they are, so a comma inside one would read as the start of another
  // pair. add returns the object itself, which lets callers chain calls on a temporary and copy
  // `s` out before it is destroyed.
  std::string s;
  Keys& add(const std::string& key, const std::string& value) {
    s += (s.empty() ? "" : ",") + key + "=" + value;
    return *this;
  }
};

std::string align_of(const Parsed& o) { return o.get("--align", "left"); }

// The most bytes of a symbol's data read from standard input: more than
// any symbol holds, so that an endless input is refused, not held.
constexpr size_t kDataInputMax = 65536;

// The data argument of a symbol command: its words, or standard input
// (without the line feed that ends it); in a script, its words only.
bool data_argument(const Parsed& o, const char* what, std::string* out, int* status) {
  if (!o.args.empty()) {
    *out = joined(o.args, " ");
  } else if (in_script()) {
    *status = fail(kBadInput, std::string(what) + " needs its data on its line");
    return false;
  } else if (::isatty(0)) {
    *status =
        fail(kBadInput, std::string(what) + " needs its data as arguments or on standard input");
    return false;
  } else {
    char buf[8192];
    for (;;) {
      const ssize_t n = ::read(0, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out->append(buf, static_cast<size_t>(n));
      if (out->size() > kDataInputMax) {
        *status = fail(kBadInput, std::string(what) + " data on standard input is more than " +
                                      std::to_string(kDataInputMax) + " bytes");
        return false;
      }
    }
    if (!out->empty() && out->back() == '\n') out->pop_back();
  }
  if (out->empty()) {
    *status = fail(kBadInput, std::string(what) + " needs data to encode");
    return false;
  }
  return true;
}

// For data handed on as a C string without a length: a NUL would end it there and the rest would
// be lost.
bool no_nul(const std::string& data, const char* what, int* status) {
  if (data.find('\0') == std::string::npos) return true;
  *status = fail(kBadInput, std::string(what) + " holds a NUL byte, which it cannot encode");
  return false;
}

// The limit itself still fits; the first size refused is limit + 1.
bool fits(const std::string& data, size_t limit, const char* what, int* status) {
  if (data.size() <= limit) return true;
  *status = fail(kBadInput, std::string(what) + " data is " + std::to_string(data.size()) +
                                " bytes: at most " + std::to_string(limit) + " fit");
  return false;
}

// Returns 0 to go on, otherwise the exit status the command must return.
int no_arguments(const Parsed& o, const char* name) {
  if (o.args.empty()) return 0;
  return fail(kBadInput, std::string(name) + " takes no arguments");
}

// One call in a fresh job, the printer's modes reset first when `reset`.
template <typename Call>
int one_call(Printer* pr, bool reset, const std::string& what, Call call) {
  // start comes first because `call` works on the object get() returns for the started job. The
  // first non-zero status is returned at once, so finish is reached only when the call has passed
  // check. `call` runs before this function returns, which is why callers may capture their locals
  // by reference.
  if (const int s = pr->start(reset)) return s;
  if (const int s = pr->check(call(pr->get()), what)) return s;
  return pr->finish();
}

// --- text --------------------------------------------------------------------

// --spacing's steps in dots.
constexpr int kSpacingDots[] = {32, 40, 48, 53, 64, 69, 21};

// Gathers the styles in a map so that each key appears once and a later assignment replaces an
// earlier one. --format 5 sets width and height to 2; with --width 1 given as well, width becomes
// 1 and height stays 2.
std::string text_styles(const Parsed& o) {
  // --format's print modes first, then the options that name a style.
  std::map<std::string, std::string> s;
  // The value used when --format is absent, 2, has no case of its own and adds no style.
  switch (o.number("--format", 2)) {
    case 0: s["underline"] = "1"; break;
    case 1: s["font"] = "b"; break;
    case 3: s["bold"] = "1"; break;
    case 4: s["height"] = "2"; break;
    case 5: s["width"] = "2", s["height"] = "2"; break;
    default: break;
  }
  if (o.has("--font")) s["font"] = o.get("--font");
  if (o.has("--bold")) s["bold"] = "1";
  if (o.has("--underline")) s["underline"] = o.get("--underline");
  if (o.has("--width")) s["width"] = o.get("--width");
  if (o.has("--height")) s["height"] = o.get("--height");
  if (o.has("--reverse")) s["reverse"] = "1";
  if (o.has("--upside-down")) s["upside_down"] = "1";
  s["align"] = align_of(o);
  // The option is an index into the table, not a number of dots, and must stay within 0 to 6: 3
  // gives 53 dots, and an absent option gives 32.
  s["spacing"] = std::to_string(kSpacingDots[o.number("--spacing", 0)]);
  Keys k;
  for (const auto& [key, value] : s) k.add(key, value);
  return k.s;
}

// Standard input goes out as it arrives, in pieces of at most kTextPiece
// bytes: an endless input prints without end in bounded memory. Pieces go
// out over one connection while input keeps coming; once it pauses for
// kTextPauseMs, what arrived is sent and confirmed and the connection is
// closed (a printer may close an idle one), to be opened again for more.
constexpr size_t kTextPiece = 64 * 1024;
constexpr int kTextPauseMs = 200;

// How much of `pending` goes out now: every whole line, or when `all`
// everything; a piece of kTextPiece bytes without a line feed is cut
// where no UTF-8 character is split.
size_t sendable(const std::string& pending, bool all) {
  if (all) return pending.size();
  const size_t nl = pending.rfind('\n', kTextPiece - 1);
  if (nl != std::string::npos) return nl + 1;
  if (pending.size() < kTextPiece) return 0;
  size_t cut = kTextPiece;
  while (cut > kTextPiece - 4 && (static_cast<uint8_t>(pending[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

class TextStream {
 public:
  TextStream(const Parsed& o, Printer* pr) : o_(o), pr_(pr) {}

  // Sends `n` bytes of pending text (and with `last` the feed), as a job
  // on the open connection, or on a new one whose styles are set first.
  // With `confirm` the printer confirms it, and the connection is closed.
  int send(size_t n, bool last, bool confirm) {
    const std::string piece = pending_.substr(0, n);
    pending_.erase(0, n);
    const bool fresh = !pr_->is_open();
    if (const int s = pr_->start(fresh && !reset_done_)) return s;
    reset_done_ = true;
    qm_printer* p = pr_->get();
    if (fresh) {
      if (const int s = pr_->check(qm_style(p, text_styles(o_).c_str()), "the styles were refused"))
        return s;
    }
    if (!piece.empty()) {
      if (const int s = pr_->check(qm_text(p, piece.c_str()), "the text was refused")) return s;
    }
    if (last && o_.has("--feed")) {
      if (const int s = pr_->check(qm_feed(p, o_.number("--feed", 0)), "the feed was refused"))
        return s;
    }
    if (const int s = pr_->finish(confirm)) return s;
    sent_ += piece.size();
    if (confirm && !last) pr_->close();
    return 0;
  }

  int run() {
    bool any = false;
    char buf[16384];
    for (;;) {
      pollfd in{0, POLLIN, 0};
      const int waited = ::poll(&in, 1, pr_->is_open() || !pending_.empty() ? kTextPauseMs : -1);
      if (waited < 0 && errno == EINTR) continue;
      if (waited == 0) {
        // A pause: the whole lines go out, confirmed.
        const size_t n = sendable(pending_, false);
        if (n > 0 || pr_->is_open()) {
          if (const int s = send(n, false, true)) return s;
        }
        continue;
      }
      const ssize_t got = ::read(0, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0)
        return fail(kFailed, std::string("cannot read the text: ") + std::strerror(errno));
      if (got == 0) break;
      any = true;
      if (std::memchr(buf, '\0', static_cast<size_t>(got)) != nullptr) {
        if (pr_->is_open()) pr_->close();  // what was sent but not confirmed stays so
        return fail(kBadInput, "the text holds a NUL byte, which cannot be printed (" +
                                   std::to_string(sent_) + " bytes before it were sent)");
      }
      pending_.append(buf, static_cast<size_t>(got));
      while (pending_.size() >= kTextPiece) {
        if (const int s = send(sendable(pending_, false), false, false)) return s;
      }
    }
    // The last line prints when its line feed arrives.
    if (!any || (!pending_.empty() && pending_.back() != '\n')) pending_.push_back('\n');
    return send(pending_.size(), true, true);
  }

 private:
  const Parsed& o_;
  Printer* pr_;
  std::string pending_;  // read, not sent
  size_t sent_ = 0;
  bool reset_done_ = false;
};

int text(const Parsed& o, Printer* pr) {
  // A script's text is on its line (none: an empty line).
  if (o.args.empty() && !in_script()) return TextStream(o, pr).run();
  std::string input = joined(o.args, " ");
  // The last line prints when its line feed arrives.
  if (input.empty() || input.back() != '\n') input.push_back('\n');
  if (const int s = pr->start(true)) return s;
  qm_printer* p = pr->get();
  if (const int s = pr->check(qm_style(p, text_styles(o).c_str()), "the styles were refused"))
    return s;
  if (const int s = pr->check(qm_text(p, input.c_str()), "the text was refused")) return s;
  if (o.has("--feed")) {
    if (const int s = pr->check(qm_feed(p, o.number("--feed", 0)), "the feed was refused"))
      return s;
  }
  return pr->finish();
}

// --- symbols -------------------------------------------------------------------

int qr(const Parsed& o, Printer* pr) {
  std::string data;
  int status = 0;
  // The size is tested only once there is data. Whichever test fails has already reported the
  // reason and set `status`.
  if (!data_argument(o, "qr", &data, &status) || !fits(data, kSymbolDataMax, "qr", &status))
    return status;
  const int size = o.number("--size", 4);
  const std::string level = o.get("--level", "M"), model = o.get("--model", "2");
  const bool escz = o.get("--method", "1") == "2";
  // Refused here, before the printer is started; the default size of 4 is good for both methods.
  if (escz && size > 7) return fail(kBadInput, "qr --method 2 takes --size 1 to 7");
  const std::string keys = Keys()
                               .add("size", std::to_string(size))
                               .add("level", level)
                               .add("model", model)
                               .add("dialect", escz ? "escz" : "gs")
                               .add("align", align_of(o))
                               .s;
  // The data goes with its length, so NUL bytes in it are encoded like any others.
  return one_call(pr, true, "the QR code was refused",
                  [&](qm_printer* p) { return qm_qr(p, data.data(), data.size(), keys.c_str()); });
}

// The bar heights --height 0, 1 and 2 give, in dots.
constexpr int kBarHeights[] = {32, 50, 80};

int barcode(const Parsed& o, Printer* pr) {
  if (!o.has("--type")) {
    return fail(kBadInput,
                "barcode needs --type (upca, upce, ean13, ean8, code39, itf, codabar, "
                "code93 or code128)");
  }
  std::string data;
  int status = 0;
  // The order matters: the NUL test needs the data that data_argument has fetched. qm_barcode gets
  // no length, which is why this command makes the test and qr does not.
  if (!data_argument(o, "barcode", &data, &status) || !no_nul(data, "the barcode data", &status))
    return status;
  // The library's names of the symbologies: UPC's with a hyphen.
  std::string type = o.get("--type");
  // The hyphen goes in after the third letter: "upca" becomes "upc-a".
  if (type == "upca" || type == "upce") type.insert(3, "-");
  // --height picks an entry of kBarHeights and must be 0 to 2; when absent it is 2, giving 80
  // dots.
  const std::string keys = Keys()
                               .add("height", std::to_string(kBarHeights[o.number("--height", 2)]))
                               .add("width", o.get("--width", "2"))
                               .add("hri", o.get("--hri", "below"))
                               .add("align", align_of(o))
                               .s;
  return one_call(pr, true, "the barcode was refused", [&](qm_printer* p) {
    return qm_barcode(p, type.c_str(), data.c_str(), keys.c_str());
  });
}

int code128(const Parsed& o, Printer* pr) {
  std::string data;
  int status = 0;
  if (!data_argument(o, "code128", &data, &status)) return status;
  // Digits alone are read two at a time; otherwise a list of pairs.
  std::vector<uint8_t> pairs;
  // "1011" has digits alone and gives the pairs 10 and 11; "10,11" gives the same two through the
  // list branch.
  if (data.find_first_not_of("0123456789") == std::string::npos) {
    // An odd digit would be left without a partner, and the loop below reads two characters at
    // each step.
    if (data.size() % 2 != 0) return fail(kBadInput, "code128 takes an even number of digits");
    for (size_t i = 0; i < data.size(); i += 2)
      pairs.push_back(static_cast<uint8_t>((data[i] - '0') * 10 + (data[i + 1] - '0')));
  } else {
    std::stringstream pieces(data);
    // A comma at the very end yields no further piece, so "10," is the one pair 10.
    for (std::string piece; std::getline(pieces, piece, ',');) {
      int v = 0;
      if (!to_int(piece, 0, 99, &v)) {
        return fail(kBadInput, "code128 takes pairs of digits (00 to 99), comma-separated: \"" +
                                   piece + "\" is none");
      }
      // to_int has limited the value to 99, so it fits the byte unchanged.
      pairs.push_back(static_cast<uint8_t>(v));
    }
  }
  // Both forms meet here, so the limit counts pairs and not characters: 252 digits are exactly 126
  // pairs.
  if (pairs.empty() || pairs.size() > kCode128MaxPairs) {
    return fail(kBadInput, "code128 takes 1 to " + std::to_string(kCode128MaxPairs) +
                               " pairs of digits, not " + std::to_string(pairs.size()));
  }
  // Code set C: "{C", then one byte 0 to 99 for each pair; no digits printed.
  std::string symbol = "{C";
  // Each pair becomes a byte of that value, not two digit characters: "1000" gives '{', 'C', 10,
  // 0. A pair 00 is therefore a NUL byte, and the symbol must be passed with its size.
  symbol.append(pairs.begin(), pairs.end());
  // A --width below 2 is raised to 2 without a message.
  const std::string keys = Keys()
                               .add("height", std::to_string(kBarHeights[o.number("--height", 2)]))
                               .add("width", std::to_string(std::max(2, o.number("--width", 2))))
                               .add("hri", "none")
                               .add("align", align_of(o))
                               .s;
  return one_call(pr, true, "the Code 128 symbol was refused", [&](qm_printer* p) {
    return qm_barcode_data(p, "code128", symbol.data(), symbol.size(), keys.c_str());
  });
}

// PDF417 and DataMatrix: the GS Z / ESC Z symbols.
int escz(const Parsed& o, Printer* pr, const char* name, bool pdf417) {
  std::string data;
  int status = 0;
  if (!data_argument(o, name, &data, &status) || !fits(data, kSymbolDataMax, name, &status))
    return status;
  // `pdf417` chooses the keys here and the library call below, and the two choices must agree
  // because the two symbols take different keys. "size" belongs to DataMatrix alone, "columns",
  // "ratio" and "level" to PDF417. Options not given are passed with the defaults written here.
  const std::string keys = pdf417 ? Keys()
                                        .add("columns", std::to_string(o.number("--columns", 4)))
                                        .add("ratio", std::to_string(o.number("--ratio", 3)))
                                        .add("level", std::to_string(o.number("--level", 1)))
                                        .add("align", align_of(o))
                                        .s
                                  : Keys()
                                        .add("height", std::to_string(o.number("--height", 0)))
                                        .add("width", std::to_string(o.number("--width", 0)))
                                        .add("size", std::to_string(o.number("--size", 4)))
                                        .add("align", align_of(o))
                                        .s;
  return one_call(pr, true, std::string("the ") + name + " symbol was refused", [&](qm_printer* p) {
    return pdf417 ? qm_pdf417(p, data.data(), data.size(), keys.c_str())
                  : qm_datamatrix(p, data.data(), data.size(), keys.c_str());
  });
}

int pdf417(const Parsed& o, Printer* pr) { return escz(o, pr, "pdf417", true); }
int datamatrix(const Parsed& o, Printer* pr) { return escz(o, pr, "datamatrix", false); }

// --- device --------------------------------------------------------------------

int logo(const Parsed& o, Printer* pr) {
  int n = 0;
  // The count is tested first, so args[0] is read only when it exists. 0 and 256 are both refused.
  if (o.args.size() != 1 || !to_int(o.args[0], 1, 255, &n)) {
    return fail(kBadInput, "logo takes the number of a stored image, 1 to 255");
  }
  const std::string keys =
      Keys().add("mode", o.get("--mode", "normal")).add("align", align_of(o)).s;
  return one_call(pr, true, "the stored logo was refused",
                  [&](qm_printer* p) { return qm_logo(p, n, keys.c_str()); });
}

int cut(const Parsed& o, Printer* pr) {
  if (const int s = no_arguments(o, "cut")) return s;
  const int partial = o.has("--partial") ? 1 : 0;
  // No reset is asked for, so a cut leaves the modes set earlier as they are.
  return one_call(pr, false, "the cut was refused",
                  [&](qm_printer* p) { return qm_cut(p, partial); });
}

int drawer(const Parsed& o, Printer* pr) {
  if (const int s = no_arguments(o, "drawer")) return s;
  // The library is given an index, not the pin's number: pin 2 is 0 and pin 5 is 1.
  const int pin = o.get("--pin", "2") == "5" ? 1 : 0;
  return one_call(pr, false, "the drawer pulse was refused",
                  [&](qm_printer* p) { return qm_drawer(p, pin); });
}

int selftest(const Parsed& o, Printer* pr) {
  if (const int s = no_arguments(o, "selftest")) return s;
  return one_call(pr, false, "the self-test was refused",
                  [](qm_printer* p) { return qm_self_test(p); });
}

// One byte value: decimal (27) or hexadecimal (0x1b).
bool to_byte(const std::string& s, uint8_t* out) {
  int v = 0;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    if (s.size() > 4 || s.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos)
      return false;
    v = static_cast<int>(std::strtol(s.c_str() + 2, nullptr, 16));
  } else if (!to_int(s, 0, 255, &v)) {
    return false;
  }
  *out = static_cast<uint8_t>(v);
  return true;
}

// Reads a file ("-": standard input) whole, at most QM_JOB_MAX bytes: the
// most one job sends.
bool read_bytes(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
  const bool in = path == "-";
  if (in && script_reads_standard_input()) {
    *error = "raw - in a script read from standard input: give the file's name";
    return false;
  }
  const int fd = in ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  const std::string name = in ? "standard input" : path;
  bool ok = true;
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot read " + name + ": " + std::strerror(errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    if (out->size() + static_cast<size_t>(n) > QM_JOB_MAX) {
      *error = name + " holds more than " + std::to_string(QM_JOB_MAX) +
               " bytes, the most one job sends";
      ok = false;
      break;
    }
    out->insert(out->end(), chunk, chunk + n);
  }
  if (!in) ::close(fd);
  return ok;
}

// Byte values (commas or spaces between them), or files of prepared bytes:
// an argument that is no list of numbers is a file's name, "-" standard
// input.
int raw(const Parsed& o, Printer* pr) {
  std::vector<uint8_t> bytes;
  if (o.args.empty())
    return fail(kBadInput, "raw needs byte values (27,105 or 0x1b,0x69), a file or -");
  for (const std::string& arg : o.args) {
    const bool numbers = arg.find_first_not_of("0123456789abcdefABCDEFxX, ") == std::string::npos;
    if (arg == "-" || !numbers) {
      std::string error;
      if (!read_bytes(arg, &bytes, &error)) return fail(kBadInput, error);
      continue;
    }
    std::string list = arg;
    std::replace(list.begin(), list.end(), ' ', ',');
    std::stringstream pieces(list);
    for (std::string piece; std::getline(pieces, piece, ',');) {
      if (piece.empty()) continue;
      uint8_t b = 0;
      if (!to_byte(piece, &b))
        return fail(kBadInput,
                    "raw takes numbers from 0 to 255 (or 0x00 to 0xff): \"" + piece + "\" is none");
      bytes.push_back(b);
    }
  }
  if (bytes.empty()) return fail(kBadInput, "raw has no bytes to send");
  return one_call(pr, false, "the bytes were refused",
                  [&](qm_printer* p) { return qm_raw(p, bytes.data(), bytes.size()); });
}

int version(const Parsed& o, Printer*) {
  if (const int s = no_arguments(o, "version")) return s;
  std::printf("quillmar %s\n", qm_version());
  return 0;
}

int status(const Parsed& o, Printer* pr) {
  if (const int s = no_arguments(o, "status")) return s;
  if (const int s = pr->open()) return s;
  // DLE EOT 1, 2 and 4 whatever the profile: ESC v (profile 2's request)
  // tells the paper only and would call an offline printer online.
  qm_state st{};
  const int r = qm_status_ask(pr->get(), &st, "ask=real-time");
  if (r == QM_ENOREPLY) {
    std::printf("no reply\n");
    std::fflush(stdout);
    pr->check(r, "no status reply");
    return kNoReply;
  }
  if (const int s = pr->check(r, "cannot ask the status")) return s;
  int state = kOnline;
  std::string words = "online";
  if (st.paper_out == 1 && st.online != 1)
    state = kPaperOut, words = "paper out";
  else if (st.online == 0 && st.cover_open == 1)
    state = kCoverOpen, words = "cover open";
  else if (st.online == 0)
    state = kOffline, words = "offline";
  if (st.paper_near_end == 1 && state != kPaperOut) words += ", paper near its end";
  if (st.drawer_open >= 0) words += st.drawer_open ? ", drawer open" : ", drawer closed";
  std::printf("%s\n", words.c_str());
  // An open drawer is no failure: it is said, and the state is the status.
  return state;
}

// --- pictures ------------------------------------------------------------------

std::string dither_keys(const Parsed& o) {
  Keys k;
  k.add("dither", o.get("--dither", "floyd"));
  // Passed only when given, which leaves the choice of a default to the library.
  if (o.has("--threshold")) k.add("threshold", o.get("--threshold"));
  return k.s;
}

int image(const Parsed& o, Printer* pr) {
  if (o.args.size() != 1) return fail(kBadInput, "image takes one PNG or JPEG file (or -)");
  if (o.args[0] == "-" && script_reads_standard_input())
    return fail(kBadInput, "image - in a script read from standard input: give the file's name");
  Picture pic;
  std::string error;
  if (!open_picture(o.args[0], &pic, &error)) return fail(kBadInput, error);
  const int paper = pr->target().paper_dots;
  // A picture prints at its own size unless --width asks another; one wider
  // than the paper is scaled down to it.
  const int width = o.has("--width") ? o.number("--width", paper) : std::min(pic.width, paper);
  if (width > paper) {
    return fail(kBadInput, "--width " + std::to_string(width) + " is wider than the paper's " +
                               std::to_string(paper) + " dots");
  }
  const long rows = (static_cast<long>(pic.height) * width + pic.width / 2) / pic.width;
  if (rows > kMaxPrintedRows) {
    return fail(kBadInput, (pic.path == "-" ? std::string("the picture") : pic.path) +
                               " would print " + std::to_string(rows) + " dots long: at most " +
                               std::to_string(kMaxPrintedRows));
  }
  Grey g;
  if (!decode_picture(pic, &g, &error)) return fail(kBadInput, error);
  Keys k;
  k.s = dither_keys(o);
  k.add("width", std::to_string(width)).add("align", align_of(o));
  return one_call(pr, true, "the picture was refused", [&](qm_printer* p) {
    return qm_image(p, g.px.data(), g.width, g.height, g.width, k.s.c_str());
  });
}

// What FS q holds: images of at most 8184 x 2304 dots, and the whole
// command within what one call sends.
constexpr int kStoredMaxWidth = 8184, kStoredMaxHeight = 2304;

int store_logos(const Parsed& o, Printer* pr) {
  if (o.args.empty()) return fail(kBadInput, "store-logos takes one PNG or JPEG file a logo");
  if (o.args.size() > 255) return fail(kBadInput, "store-logos takes 1 to 255 pictures");
  // Every picture's size from its header first: nothing is decoded until
  // all of them are known to fit.
  std::vector<Picture> pics(o.args.size());
  const int paper = pr->target().paper_dots;
  size_t frame = 3;  // FS q n
  for (size_t i = 0; i < o.args.size(); ++i) {
    std::string error;
    if (!open_picture(o.args[i], &pics[i], &error)) return fail(kBadInput, error);
    const Picture& p = pics[i];
    const std::string name = p.path == "-" ? "standard input" : p.path;
    const std::string size = std::to_string(p.width) + " x " + std::to_string(p.height);
    // Stored images print as they are: one wider than the paper would be cut.
    if (p.width > paper) {
      return fail(kBadInput, name + " is " + std::to_string(p.width) +
                                 " pixels wide: the paper holds " + std::to_string(paper) +
                                 " dots (scale it down first)");
    }
    if (p.width > kStoredMaxWidth || p.height > kStoredMaxHeight) {
      return fail(kBadInput, name + " is " + size + " pixels: a stored image holds at most " +
                                 std::to_string(kStoredMaxWidth) + " x " +
                                 std::to_string(kStoredMaxHeight));
    }
    frame +=
        4 + static_cast<size_t>((p.width + 7) / 8) * 8 * static_cast<size_t>((p.height + 7) / 8);
    if (frame > QM_JOB_MAX) {
      return fail(kBadInput, "the pictures up to " + name + " make " + std::to_string(frame) +
                                 " bytes of stored images: at most " + std::to_string(QM_JOB_MAX) +
                                 " go in one command");
    }
  }
  if (!o.has("--yes")) {
    return fail(kBadInput,
                "store-logos rewrites the printer's flash memory, replacing every stored image: "
                "give --yes to go ahead");
  }
  std::vector<Grey> logos(pics.size());
  for (size_t i = 0; i < pics.size(); ++i) {
    std::string error;
    if (!decode_picture(pics[i], &logos[i], &error)) return fail(kBadInput, error);
    pics[i].bytes = std::vector<uint8_t>();  // a stream's file, decoded
  }
  std::vector<qm_picture> pictures;
  for (const Grey& g : logos) pictures.push_back({g.px.data(), g.width, g.height, g.width});
  const std::string keys = dither_keys(o);
  const int n = static_cast<int>(pictures.size());
  if (const int s = one_call(pr, false, "the logos were refused", [&](qm_printer* p) {
        return qm_store_logos(p, pictures.data(), n, keys.c_str());
      }))
    return s;
  std::printf("stored %d logo%s: \"quillmar logo N\" prints logo N\n", n, n == 1 ? "" : "s");
  return 0;
}

const std::vector<Command> kCommands = {
    {"text", "[TEXT...]", "print text (arguments or standard input, UTF-8)",
     "Prints TEXT, or standard input when there is none, in the printer's code table\n"
     "(Windows-1252; \"?\" for a character it cannot hold), ending with a line feed.\n"
     "Standard input goes out as it arrives, whole lines in pieces of at most 64 KiB,\n"
     "so an endless input (tail -f) prints as it comes in bounded memory; when it\n"
     "pauses for 0.2 s what came is confirmed by the printer and the connection is\n"
     "closed until more comes. A NUL byte is refused (what came before it is sent).\n"
     "The styles combine; the printer's modes are reset first.\n"
     "Exit status: 0 printed and confirmed, 1 the printer failed or did not answer,\n"
     "2 bad input, 3 the printer has the text but cannot print it (offline, cover\n"
     "open, paper out: said on standard error).\n",
     true, text},
    {"qr", "DATA", "print a QR code", "Encodes DATA (or standard input) as given, byte for byte.\n",
     true, qr},
    {"barcode", "DATA", "print a linear barcode",
     "The library checks DATA against the symbology before anything is sent.\n", true, barcode},
    {"code128", "PAIRS", "print Code 128 set C from pairs of digits",
     "PAIRS is an even number of digits, or a list of pairs (\"10,11,...,31\"),\n"
     "1 to 126 pairs.\n",
     true, code128},
    {"pdf417", "DATA", "print a PDF417 symbol", "", true, pdf417},
    {"datamatrix", "DATA", "print a DataMatrix symbol", "", true, datamatrix},
    {"logo", "N", "print stored image N",
     "Prints the image stored as number N (see store-logos).\n", true, logo},
    {"cut", "", "feed and cut the paper", "", true, cut},
    {"drawer", "", "open the cash drawer", "", true, drawer},
    {"selftest", "", "print the self-test page", "", true, selftest},
    {"raw", "LIST|FILE|-...", "send bytes as they are: numbers, or a file of them",
     "Sends bytes as they are, NUL bytes included: a LIST of numbers 0 to 255,\n"
     "decimal or hexadecimal, separated by commas or spaces (27,112,0,25,250 or\n"
     "0x1b,0x70), or a FILE of prepared ESC/POS bytes (\"-\": standard input),\n"
     "at most 4194304 bytes in all. (A file named like a number: ./27.)\n",
     true, raw},
    {"version", "", "print the library's version", "", false, version},
    {"models", "", "list the printer database's models (--model NAME)",
     "One line a model: its name for --model, maker, paper, columns of fonts A and B,\n"
     "and features; --tables adds its code tables by their ESC t numbers.\n",
     false, list_models},
    {"devices", "", "list the printer nodes and serial ports present",
     "One line a device: the target that opens it (for --file, --serial or\n"
     "QUILLMAR_PRINTER) and what it is; a USB printer's usb:VENDOR:PRODUCT[:SERIAL]\n"
     "name, which finds it on whatever port it is plugged into; and, for one that\n"
     "cannot be opened, why and what to do. Each is opened for a moment (nothing is\n"
     "sent) to tell. --network MS adds the network printers announced over DNS-SD\n"
     "(_pdl-datastream._tcp, _printer._tcp) that the Avahi daemon finds within MS ms.\n",
     false, list_devices},
    {"identify", "", "ask the printer who it is (GS I) and match the database",
     "Prints the maker, model and firmware the printer gives, the database model\n"
     "that matches, and what the invocation prints with (--model auto takes the\n"
     "match). Exits 6 when the printer does not answer.\n",
     true, identify},
    {"status", "", "ask the printer's state and the drawer's",
     "Asks DLE EOT 1, 2 and 4 whatever the profile, prints one line (\"online,\n"
     "drawer closed\"; \"paper near its end\" and \"drawer open\" are said when so)\n"
     "and exits with the state:\n"
     "  0 online (the drawer open or the paper near its end included),\n"
     "  3 offline, 4 paper out, 5 cover open, 6 no reply,\n"
     "  1 when the printer cannot be reached, 2 for bad input.\n",
     true, status},
    {"image", "FILE", "print a PNG or JPEG picture",
     "Prints FILE (\"-\": standard input; a pipe or FIFO will do) one dot a pixel,\n"
     "scaled down to the paper's width (576 dots for 80 mm, 384 for 58 mm) when\n"
     "wider, or scaled to --width; dithers it and prints it as raster bands.\n"
     "Grey, RGB, palette and CMYK pictures print as grey.\n",
     true, image},
    {"store-logos", "FILE...", "store pictures as the printer's images 1..n",
     "Defines the printer's stored images 1, 2, ... from the pictures, in order,\n"
     "replacing every image stored before (logo N and ImprimeLogoNV print them).\n"
     "A picture may be as wide as the paper. The printer writes them to its flash\n"
     "memory, which takes a limited number of rewrites: --yes says that is meant.\n",
     true, store_logos},
};

}  // namespace

const std::vector<Command>& commands() { return kCommands; }

// The name must match exactly, case included. The pointer leads into kCommands, which is constant
// and lasts as long as the program, so the caller does not own it; null means there is no such
// command.
const Command* find_command(const std::string& name) {
  for (const Command& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

}  // namespace qcli
