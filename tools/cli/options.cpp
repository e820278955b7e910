// The option table: every option of the command line, the printer's and each
// sub-command's, with what its value may be and its help line. The parser
// checks values against it, and the help is written from it.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <sstream>

#include "cli.h"
#include "quillmar_printer.h"

namespace qcli {
namespace {

// Short names that keep each row of the table below to a line or two.
constexpr Kind F = Kind::kFlag, N = Kind::kNumber, W = Kind::kWord, T = Kind::kText;

// The sub-commands that place what they print.
#define ALIGNED "text qr barcode code128 pdf417 datamatrix logo image"

// A row holds the name, the sub-commands it belongs to (separated by spaces, "" for the printer's
// own), the kind, the lowest and highest number, the words and the help. A name may recur with
// different meanings, as --width does, so long as no command is listed in two rows of that name;
// the first match would win. A row left at 0, 0 and "" needs an entry in kFromLibrary: without one
// a number accepts only 0 and a word accepts nothing. The table is not const because options()
// fills in those rows.
std::vector<Option> kOptions = {
    // The printer, before the sub-command's name.
    {"--tcp", "", T, 0, 0, "HOST[:PORT]",
     "the printer on the network: a name, an IPv4 address or [IPv6], port 9100 unless given"},
    {"--serial", "", T, 0, 0, "PATH", "the printer on the serial line PATH (/dev/ttyUSB0)"},
    {"--file", "", T, 0, 0, "PATH",
     "a printer device node (/dev/usb/lp0) or a file the bytes are appended to"},
    {"--usb", "", T, 0, 0, "VENDOR:PRODUCT[:SERIAL]",
     "the USB printer of that identity (04b8:0202; quillmar devices lists them) on\n"
     "whatever node it is now"},
    {"--model", "", T, 0, 0, "NAME",
     "the printer model (Models: below, or one of the database's: quillmar models), which\n"
     "sets the model profile for the connection, or the model's code tables, paper and\n"
     "features; auto asks the printer (see identify)"},
    {"--profile", "", N, 0, 0, "N", "the model profile (default 0)"},
    {"--paper", "", W, 0, 0, "", "the paper width in mm: 576 or 384 dots (default 80)"},
    {"--baud", "", N, 0, 0, "N", "the serial speed (default the profile's)"},
    {"--flow", "", W, 0, 0, "", "serial flow control (default none)"},
    {"--timeout", "", N, 0, 0, "MS",
     "the connect and reply deadline in ms (default 3000 and 2000)"},
    {"--no-confirm", "", F, 0, 0, "",
     "do not ask the printer's status after the job (done once the job is written)"},
    {"--confirm", "", F, 0, 0, "",
     "ask the status after the job on a --file node too (a USB printer's answers)"},
    {"--trace", "", F, 0, 0, "", "trace the library's traffic on standard error"},
    {"--version", "", F, 0, 0, "", "print the library's version and exit"},

    {"--align", ALIGNED, W, 0, 0, "", "where it prints (default left)"},

    {"--font", "text", W, 0, 0, "", "font A (12 x 24 dots, the default) or B (9 x 17)"},
    {"--bold", "text", F, 0, 0, "", "bold"},
    {"--underline", "text", N, 0, 0, "", "underlined, 1 or 2 dots thick"},
    {"--width", "text", N, 0, 0, "", "characters N times as wide"},
    {"--height", "text", N, 0, 0, "", "characters N times as tall"},
    {"--spacing", "text", N, 0, 6, "0-6",
     "line spacing: 0 32 dots (default), 1 40, 2 48, 3 53, 4 64, 5 69, 6 21"},
    {"--upside-down", "text", F, 0, 0, "", "printed upside down"},
    {"--reverse", "text", F, 0, 0, "", "white on black"},
    {"--format", "text", N, 0, 5, "0-5",
     "a print mode: 0 underlined, 1 font B, 2 plain, 3 bold, 4 double height, "
     "5 double height and width"},
    {"--feed", "text", N, 0, 255, "N", "feed N lines after the text"},

    {"--size", "qr", N, 0, 0, "", "module size in dots (default 4; method 2: 1 to 7)"},
    {"--level", "qr", W, 0, 0, "", "error correction level (default M)"},
    {"--model", "qr", W, 0, 0, "", "QR model (default 2)"},
    {"--method", "qr", W, 0, 0, "1|2", "1 GS ( k (the default), 2 the GS Z / ESC Z dialect"},

    {"--type", "barcode", W, 0, 0, "upca|upce|ean13|ean8|code39|itf|codabar|code93|code128",
     "the symbology (needed)"},
    {"--height", "barcode code128", N, 0, 2, "0-2",
     "bar height: 0 short (32 dots), 1 medium (50), 2 tall (80, the default)"},
    {"--width", "barcode code128", N, 0, 0, "", "module width in dots (default 2)"},
    {"--hri", "barcode", W, 0, 0, "", "where the digits are printed (default below)"},

    {"--columns", "pdf417", N, 0, 0, "", "data columns (default 4)"},
    {"--ratio", "pdf417", N, 0, 0, "", "module height to width (default 3)"},
    {"--level", "pdf417", N, 0, 0, "", "error correction level (default 1)"},

    {"--height", "datamatrix", N, 0, 4, "0-4", "symbol rows (default 0: automatic)"},
    {"--width", "datamatrix", N, 0, 4, "0-4", "symbol columns (default 0: automatic)"},
    {"--size", "datamatrix", N, 0, 0, "", "module size in dots (default 4)"},

    {"--mode", "logo", W, 0, 0, "", "the image's size (default normal)"},

    {"--partial", "cut", F, 0, 0, "", "leave a point uncut (default a full cut)"},

    {"--pin", "drawer", W, 0, 0, "2|5", "the drawer connector pin (default 2)"},

    {"--tables", "models", F, 0, 0, "", "list each model's code tables by its ESC t numbers"},
    {"--kind", "devices", W, 0, 0, "all|node|serial",
     "printer nodes (/dev/usb/lp0), serial ports, or both (the default)"},
    {"--no-check", "devices", F, 0, 0, "", "open none of them to tell whether it can be"},
    {"--network", "devices", N, 0, 30000, "MS",
     "also the network printers announced over DNS-SD (through Avahi), browsed for up to MS ms"},
    {"--paper", "image store-logos", W, 0, 0, "", "as the printer option --paper"},
    {"--width", "image", N, 1, 4096, "DOTS",
     "scale to DOTS wide (default the picture's own width, no wider than the paper)"},
    {"--dither", "image store-logos", W, 0, 0, "",
     "how grey becomes dots (default floyd: Floyd-Steinberg)"},
    {"--threshold", "image store-logos", N, 0, 0, "",
     "the grey below which a dot is black (default 128)"},
    {"--yes", "store-logos", F, 0, 0, "", "rewrite the printer's flash memory"},
};

// The options whose values are a library call's option: their ranges and
// words come from the library's tables (qm_option_at), said once there.
// The rows above leave them 0 and "".
const struct {
  const char* option;
  // Compared as a whole string with the row's own list, so the two must be spelled alike, in the
  // same order. Changing the commands of a row above means changing them here too, or the row
  // silently loses its range.
  const char* commands;
  const char* call;
  const char* key;
} kFromLibrary[] = {
    {"--profile", "", "qm_open", "profile"},
    {"--paper", "", "qm_open", "paper"},
    {"--baud", "", "qm_open", "baud"},
    {"--flow", "", "qm_open", "flow"},
    {"--timeout", "", "qm_open", "timeout"},
    {"--align", ALIGNED, "qm_style", "align"},
    {"--font", "text", "qm_style", "font"},
    {"--underline", "text", "qm_style", "underline"},
    {"--width", "text", "qm_style", "width"},
    {"--height", "text", "qm_style", "height"},
    {"--size", "qr", "qm_qr", "size"},
    {"--level", "qr", "qm_qr", "level"},
    {"--model", "qr", "qm_qr", "model"},
    {"--hri", "barcode", "qm_barcode", "hri"},
    {"--width", "barcode code128", "qm_barcode", "width"},
    {"--columns", "pdf417", "qm_pdf417", "columns"},
    {"--ratio", "pdf417", "qm_pdf417", "ratio"},
    {"--level", "pdf417", "qm_pdf417", "level"},
    {"--size", "datamatrix", "qm_datamatrix", "size"},
    {"--mode", "logo", "qm_logo", "mode"},
    {"--paper", "image store-logos", "qm_open", "paper"},
    {"--dither", "image store-logos", "qm_image", "dither"},
    {"--threshold", "image store-logos", "qm_image", "threshold"},
};

#undef ALIGNED

// Returns the library's facts for a row, or null when the row has no entry in kFromLibrary or the
// library does not list the key. Each entry is looked up on first use and kept in `found`, which
// never changes size, so the returned pointers stay valid. A key that was not found is looked up
// again at the next call.
const qm_option_info* library_option(const Option& o) {
  static std::vector<qm_option_info> found(std::size(kFromLibrary));
  for (size_t i = 0; i < std::size(kFromLibrary); ++i) {
    const auto& r = kFromLibrary[i];
    if (std::strcmp(o.name, r.option) != 0 || std::strcmp(o.commands, r.commands) != 0) continue;
    if (found[i].key == nullptr) {
      qm_option_info info{};
      for (int k = 0; qm_option_at(r.call, k, &info) == QM_OK; ++k) {
        if (std::strcmp(info.key, r.key) == 0) found[i] = info;
      }
    }
    return found[i].key != nullptr ? &found[i] : nullptr;
  }
  return nullptr;
}

// A printer option's number whose range the help names: "the serial speed,
// 1200 to 921600 (default the profile's)".
bool range_in_help(const Option& o) {
  // Such an option shows a placeholder like "MS" beside its name, so the range has to go into the
  // help text. A sub-command's number from the library shows the range itself there.
  return *o.commands == '\0' && o.kind == Kind::kNumber && library_option(o) != nullptr;
}

// Every reader of the table goes through here, so nobody sees a row before its range and words are
// filled in. The static initializer does that once, at the first call.
const std::vector<Option>& options() {
  // The words the help shows, kept for the table's life.
  static std::deque<std::string> shown;
  // The rows keep bare pointers into `shown`. A deque does not move its elements when one is added
  // at the end; in a vector, growth would move the strings and leave earlier pointers dangling.
  static const bool filled = [] {
    for (Option& o : kOptions) {
      const qm_option_info* info = library_option(o);
      if (info == nullptr) continue;
      if (o.kind == Kind::kNumber) {
        o.lo = info->lo;
        o.hi = info->hi;
        // The limits come from the library in either case, but a row's own placeholder stays:
        // --baud still shows "N". An empty one becomes the range, so limits of 1 and 8 show as
        // "1-8".
        if (*o.words == '\0') {
          std::string range = std::to_string(o.lo);
          range += '-';
          range += std::to_string(o.hi);
          o.words = shown.emplace_back(std::move(range)).c_str();
        }
      } else if (o.kind == Kind::kWord && info->kind == QM_OPTION_INTEGER) {
        // A few numbers, given as words: "1|2".
        std::string words;
        for (long n = info->lo; n <= info->hi; ++n) {
          // Appended piece by piece: GCC 12 at -O3 (the package build) warns
          // of an overlapping copy in `"|" + std::to_string(n)`.
          if (!words.empty()) words += '|';
          words += std::to_string(n);
        }
        o.words = shown.emplace_back(words).c_str();
      } else if (o.kind == Kind::kWord) {
        // A word's other spellings ("center/centre") are the library's to
        // read; the command lists each word once.
        std::string words;
        // With "left|center/centre|right" the scan copies up to the slash, then skips until the
        // next character is a bar or the end. The loop's own step lands on that bar, which is
        // copied, giving "left|center|right". Looking at w[1] rather than *w keeps the step from
        // running past the terminator when the last word has a second spelling.
        for (const char* w = info->words; *w != '\0'; ++w) {
          if (*w == '/') {
            while (w[1] != '\0' && w[1] != '|') ++w;
            continue;
          }
          words += *w;
        }
        o.words = shown.emplace_back(words).c_str();
      }
    }
    return true;
  }();
  (void)filled;
  return kOptions;
}

// Names are compared whole: a row for "barcode code128" serves code128 but not "code". An empty
// command selects only the printer's rows, so a printer option after the sub-command's name is
// unknown unless that command has a row of its own for it, as image has for --paper.
bool for_command(const Option& o, const std::string& command) {
  if (command.empty()) return *o.commands == '\0';
  std::istringstream names(o.commands);
  for (std::string n; names >> n;) {
    if (n == command) return true;
  }
  return false;
}

const Option* find(const std::string& name, const std::string& command) {
  for (const Option& o : options()) {
    if (name == o.name && for_command(o, command)) return &o;
  }
  return nullptr;
}

// An empty string gives no words at all, not one empty word.
std::vector<std::string> words_of(const char* words) {
  std::vector<std::string> out;
  std::string w;
  std::istringstream s(words);
  while (std::getline(s, w, '|')) out.push_back(w);
  return out;
}

// "left, center or right".
std::string listed(const char* words) {
  const std::vector<std::string> w = words_of(words);
  std::string s;
  for (size_t i = 0; i < w.size(); ++i) {
    // Three words come out as "a, b or c": nothing before the first, a comma before the second,
    // "or" before the last. The test for the first word comes first, so a single word gets no
    // "or".
    s += (i == 0 ? "" : i + 1 == w.size() ? " or " : ", ") + w[i];
  }
  return s;
}

// Tests a value against its row and fills `error` only when it refuses. The value may be
// rewritten, so a caller must store it after this call and not before.
bool check(const Option& o, std::string* value, std::string* error) {
  if (o.kind == Kind::kNumber) {
    int ignored = 0;
    // Only the range matters here. The option is kept as text, and Parsed::number converts it
    // again when a command asks for it.
    if (to_int(*value, o.lo, o.hi, &ignored)) return true;
    *error = std::string(o.name) + " takes a number from " + std::to_string(o.lo) + " to " +
             std::to_string(o.hi) + ", not \"" + *value + "\"";
    return false;
  }
  if (o.kind == Kind::kWord) {
    // The table lists only the first spelling of each word, so the other one is turned into it
    // before the comparison, and the commands see a single form.
    if (std::strcmp(o.name, "--align") == 0 && *value == "centre") *value = "center";
    for (const std::string& w : words_of(o.words)) {
      if (*value == w) return true;
    }
    *error = std::string(o.name) + " takes " + listed(o.words) + ", not \"" + *value + "\"";
    return false;
  }
  // Reached by "--tcp=" or by an empty quoted argument, as an unset shell variable produces.
  if (o.kind == Kind::kText && value->empty()) {
    *error = std::string(o.name) + " needs a value";
    return false;
  }
  return true;
}

}  // namespace

const std::vector<Option>& option_table() { return options(); }

// The fallback is for an option that was not given. A flag that was given is stored with an empty
// value, so this returns "" for it; ask has() about flags.
std::string Parsed::get(const std::string& name, const std::string& otherwise) const {
  const auto it = values.find(name);
  return it == values.end() ? otherwise : it->second;
}

int Parsed::number(const std::string& name, int otherwise) const {
  int v = otherwise;
  // to_int leaves `v` alone when it fails, so text that is no number also yields the fallback. The
  // option's own range was already checked by parse.
  if (has(name)) to_int(get(name), -2147483647L, 2147483647L, &v);
  return v;
}

// Sorts words into options, checked against the table, and plain arguments. It stops at the first
// error with false and a message, and `out` then holds whatever was read before it. An option
// given twice keeps its last value. With stop_at_argument the first plain word ends the parse, and
// `used` tells the caller where to go on.
bool parse(const std::vector<std::string>& argv, const std::string& command, bool stop_at_argument,
           Parsed* out, size_t* used, std::string* error) {
  bool options = true;
  size_t i = 0;
  for (; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    // A lone "-" is an argument, which lets it name standard input as a script, and so is a dash
    // followed by a digit, such as "-5". "--" passes this test and is dealt with below.
    const bool is_option = options && a.size() >= 2 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9');
    if (!is_option) {
      // `i` stays on the word, so `used` is the index of the command's name.
      if (stop_at_argument) break;
      out->args.push_back(a);
      continue;
    }
    if (a == "--") {
      if (stop_at_argument) {
        // Steps over the "--" itself, so that `used` points at the word after it.
        ++i;
        break;
      }
      // Everything after it is an argument: "text -- --bold" prints the word --bold.
      options = false;
      continue;
    }
    // Taken before the table is consulted, so it needs no row and works for every command. Parsing
    // goes on, and a later mistake is still reported.
    if (a == "--help" || a == "-h") {
      out->values["--help"] = "";
      continue;
    }
    // --name=value is --name value.
    const size_t eq = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
    // In "--feed=3" the sign is at 6, so the name is the first 6 characters and the value starts
    // at 7. Without a sign `eq` is npos and substr takes the whole word. Only the first sign
    // splits, so a value may contain others.
    const std::string name = a.substr(0, eq);
    const Option* o = find(name, command);
    if (o == nullptr) {
      *error = "unknown option " + name + (command.empty() ? "" : " for " + command) +
               " (see quillmar " + (command.empty() ? "" : command + " ") + "--help)";
      return false;
    }
    if (o->kind == Kind::kFlag) {
      if (eq != std::string::npos) {
        *error = name + " takes no value";
        return false;
      }
      out->values[name] = "";
      continue;
    }
    std::string value;
    if (eq != std::string::npos) {
      value = a.substr(eq + 1);
    } else if (i + 1 >= argv.size()) {
      *error = a + " needs a value";
      return false;
    } else {
      // The next word is the value whatever it looks like, even with a leading dash, and the
      // increment keeps the loop from reading it again as an option.
      value = argv[++i];
    }
    if (!check(*o, &value, error)) return false;
    out->values[name] = value;
  }
  // A caller that parses to the end passes null, as there is nothing left to go on with.
  if (used) *used = i;
  return true;
}

// Returns "" for a command without options, which print_command_help relies on to leave out the
// options heading.
std::string option_help(const std::string& command) {
  // Two columns: the option and its value, then the help wrapped at 80.
  constexpr size_t kColumn = 24, kWidth = 80;
  std::string help;
  for (const Option& o : options()) {
    if (!for_command(o, command)) continue;
    std::string line = std::string("  ") + o.name;
    if (o.kind != Kind::kFlag) line += std::string(" ") + o.words;
    // At least two spaces must separate the columns, so an option longer than 22 characters gets a
    // line to itself. "  --usb VENDOR:PRODUCT[:SERIAL]" is 31 long, and its help starts on the
    // next line.
    if (line.size() + 2 > kColumn) {
      help += line + "\n";
      line.clear();
    }
    // A library range goes before "(default ...)": "the serial speed, 1200
    // to 921600 (default the profile's)".
    std::string text = o.help;
    if (range_in_help(o)) {
      const std::string range = ", " + std::to_string(o.lo) + " to " + std::to_string(o.hi);
      const size_t at = text.find(" (default");
      // A help text without a default gets the range at its end.
      text.insert(at == std::string::npos ? text.size() : at, range);
    }
    // Reading word by word treats the line breaks inside the help strings as plain spaces, so the
    // wrapping depends on the width alone.
    std::istringstream words(text);
    bool first = true;
    for (std::string w; words >> w; first = false) {
      // `first` marks a line that has no help word yet. Such a line always takes the next word,
      // however long, so an overlong word cannot leave an empty line before it. After a wrap the
      // cleared line is padded to column 24 again by the resize below.
      if (!first && line.size() + 1 + w.size() > kWidth) {
        help += line + "\n";
        line.clear();
        first = true;
      }
      if (first)
        line.resize(kColumn, ' ');
      else
        line += ' ';
      line += w;
    }
    help += line + "\n";
  }
  return help;
}

// Accepts a decimal number only if it fills the string: "12x" stops at the x and is refused. `out`
// is written on success alone. Since the result is narrowed to int, `lo` and `hi` must themselves
// fit in one.
bool to_int(const std::string& s, long lo, long hi, int* out) {
  // strtol would read an empty string as 0 with `end` at the terminator, which would pass the
  // tests below.
  if (s.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an older error would
  // otherwise refuse a good number.
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace qcli
