// Each sub-command checks what the command can check by itself (options,
// files, pictures) before it opens the printer, then builds its one job;
// what the library refuses inside the job (a barcode's data) is refused
// before anything is written.
#include "commands.h"
#include "models.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <iterator>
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

std::string joined(const std::vector<std::string>& words, const char* sep) {
  std::string s;
  for (size_t i = 0; i < words.size(); ++i) s += (i ? sep : "") + words[i];
  return s;
}

// "key=value" pairs for the library's option strings.
struct Keys {
  std::string s;
  Keys& add(const std::string& key, const std::string& value) {
    s += (s.empty() ? "" : ",") + key + "=" + value;
    return *this;
  }
};

std::string align_of(const Parsed& o) { return o.get("--align", "left"); }

// The data argument of a symbol command: its words, or standard input
// (without the line feed that ends it).
bool data_argument(const Parsed& o, const char* what, std::string* out, int* status) {
  if (!o.args.empty()) {
    *out = joined(o.args, " ");
  } else if (::isatty(0)) {
    *status =
        fail(kBadInput, std::string(what) + " needs its data as arguments or on standard input");
    return false;
  } else {
    out->assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (!out->empty() && out->back() == '\n') out->pop_back();
  }
  if (out->empty()) {
    *status = fail(kBadInput, std::string(what) + " needs data to encode");
    return false;
  }
  return true;
}

bool no_nul(const std::string& data, const char* what, int* status) {
  if (data.find('\0') == std::string::npos) return true;
  *status = fail(kBadInput, std::string(what) + " holds a NUL byte, which it cannot encode");
  return false;
}

bool fits(const std::string& data, size_t limit, const char* what, int* status) {
  if (data.size() <= limit) return true;
  *status = fail(kBadInput, std::string(what) + " data is " + std::to_string(data.size()) +
                                " bytes: at most " + std::to_string(limit) + " fit");
  return false;
}

int no_arguments(const Parsed& o, const char* name) {
  if (o.args.empty()) return 0;
  return fail(kBadInput, std::string(name) + " takes no arguments");
}

// One call in a fresh job, the printer's modes reset first when `reset`.
template <typename Call>
int one_call(Printer* pr, bool reset, const std::string& what, Call call) {
  if (const int s = pr->start(reset)) return s;
  if (const int s = pr->check(call(pr->get()), what)) return s;
  return pr->finish();
}

// --- text --------------------------------------------------------------------

// --spacing's steps in dots.
constexpr int kSpacingDots[] = {32, 40, 48, 53, 64, 69, 21};

std::string text_styles(const Parsed& o) {
  // --format's print modes first, then the options that name a style.
  std::map<std::string, std::string> s;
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
  s["spacing"] = std::to_string(kSpacingDots[o.number("--spacing", 0)]);
  Keys k;
  for (const auto& [key, value] : s) k.add(key, value);
  return k.s;
}

int text(const Parsed& o, Printer* pr) {
  std::string input;
  if (!o.args.empty()) {
    input = joined(o.args, " ");
  } else {
    input.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  if (input.find('\0') != std::string::npos) {
    return fail(kBadInput, "the text holds a NUL byte, which cannot be printed");
  }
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
  if (!data_argument(o, "qr", &data, &status) || !fits(data, kSymbolDataMax, "qr", &status))
    return status;
  const int size = o.number("--size", 4);
  const std::string level = o.get("--level", "M"), model = o.get("--model", "2");
  const bool escz = o.get("--method", "1") == "2";
  if (escz && size > 7) return fail(kBadInput, "qr --method 2 takes --size 1 to 7");
  const std::string keys = Keys()
                               .add("size", std::to_string(size))
                               .add("level", level)
                               .add("model", model)
                               .add("dialect", escz ? "escz" : "gs")
                               .add("align", align_of(o))
                               .s;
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
  if (!data_argument(o, "barcode", &data, &status) || !no_nul(data, "the barcode data", &status))
    return status;
  // The library's names of the symbologies: UPC's with a hyphen.
  std::string type = o.get("--type");
  if (type == "upca" || type == "upce") type.insert(3, "-");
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
  if (data.find_first_not_of("0123456789") == std::string::npos) {
    if (data.size() % 2 != 0) return fail(kBadInput, "code128 takes an even number of digits");
    for (size_t i = 0; i < data.size(); i += 2)
      pairs.push_back(static_cast<uint8_t>((data[i] - '0') * 10 + (data[i + 1] - '0')));
  } else {
    std::stringstream pieces(data);
    for (std::string piece; std::getline(pieces, piece, ',');) {
      int v = 0;
      if (!to_int(piece, 0, 99, &v)) {
        return fail(kBadInput, "code128 takes pairs of digits (00 to 99), comma-separated: \"" +
                                   piece + "\" is none");
      }
      pairs.push_back(static_cast<uint8_t>(v));
    }
  }
  if (pairs.empty() || pairs.size() > kCode128MaxPairs) {
    return fail(kBadInput, "code128 takes 1 to " + std::to_string(kCode128MaxPairs) +
                               " pairs of digits, not " + std::to_string(pairs.size()));
  }
  // Code set C: "{C", then one byte 0 to 99 for each pair; no digits printed.
  std::string symbol = "{C";
  symbol.append(pairs.begin(), pairs.end());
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
  return one_call(pr, false, "the cut was refused",
                  [&](qm_printer* p) { return qm_cut(p, partial); });
}

int drawer(const Parsed& o, Printer* pr) {
  if (const int s = no_arguments(o, "drawer")) return s;
  const int pin = o.get("--pin", "2") == "5" ? 1 : 0;
  return one_call(pr, false, "the drawer pulse was refused",
                  [&](qm_printer* p) { return qm_drawer(p, pin); });
}

int selftest(const Parsed& o, Printer* pr) {
  if (const int s = no_arguments(o, "selftest")) return s;
  return one_call(pr, false, "the self-test was refused",
                  [](qm_printer* p) { return qm_self_test(p); });
}

int raw(const Parsed& o, Printer* pr) {
  std::vector<uint8_t> bytes;
  std::stringstream pieces(joined(o.args, ","));
  for (std::string piece; std::getline(pieces, piece, ',');) {
    if (piece.empty()) continue;
    int v = 0;
    if (!to_int(piece, 0, 255, &v))
      return fail(kBadInput, "raw takes numbers from 0 to 255: \"" + piece + "\" is none");
    bytes.push_back(static_cast<uint8_t>(v));
  }
  if (bytes.empty()) return fail(kBadInput, "raw needs a list of byte values, such as 27,105");
  return one_call(pr, false, "the bytes were refused",
                  [&](qm_printer* p) { return qm_raw(p, bytes.data(), bytes.size()); });
}

int version(const Parsed& o, Printer*) {
  if (const int s = no_arguments(o, "version")) return s;
  std::printf("quillmar %s\n", Le_VersaoDLL());
  return 0;
}

int status(const Parsed& o, Printer* pr) {
  if (const int s = no_arguments(o, "status")) return s;
  if (const int s = pr->open()) return s;
  qm_state st{};
  const int r = qm_status(pr->get(), &st);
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
  return state + (st.drawer_open == 1 ? kDrawerOpen : 0);
}

// --- pictures ------------------------------------------------------------------

std::string dither_keys(const Parsed& o) {
  Keys k;
  k.add("dither", o.get("--dither", "floyd"));
  if (o.has("--threshold")) k.add("threshold", o.get("--threshold"));
  return k.s;
}

int image(const Parsed& o, Printer* pr) {
  if (o.args.size() != 1) return fail(kBadInput, "image takes one PNG or JPEG file");
  Grey g;
  std::string error;
  if (!read_picture(o.args[0], &g, &error)) return fail(kBadInput, error);
  const int width = o.number("--width", pr->target().paper_dots);
  if (width > pr->target().paper_dots) {
    return fail(kBadInput, "--width " + std::to_string(width) + " is wider than the paper's " +
                               std::to_string(pr->target().paper_dots) + " dots");
  }
  const long rows = (static_cast<long>(g.height) * width + g.width / 2) / g.width;
  if (rows > kMaxPrintedRows) {
    return fail(kBadInput, o.args[0] + " would print " + std::to_string(rows) +
                               " dots long: at most " + std::to_string(kMaxPrintedRows));
  }
  Keys k;
  k.s = dither_keys(o);
  k.add("width", std::to_string(width)).add("align", align_of(o));
  return one_call(pr, true, "the picture was refused", [&](qm_printer* p) {
    return qm_image(p, g.px.data(), g.width, g.height, g.width, k.s.c_str());
  });
}

int store_logos(const Parsed& o, Printer* pr) {
  if (o.args.empty()) return fail(kBadInput, "store-logos takes one PNG or JPEG file a logo");
  if (o.args.size() > 255) return fail(kBadInput, "store-logos takes 1 to 255 pictures");
  std::vector<Grey> logos(o.args.size());
  for (size_t i = 0; i < o.args.size(); ++i) {
    std::string error;
    if (!read_picture(o.args[i], &logos[i], &error)) return fail(kBadInput, error);
    // Stored images print as they are: one wider than the paper would be cut.
    if (logos[i].width > pr->target().paper_dots) {
      return fail(kBadInput, o.args[i] + " is " + std::to_string(logos[i].width) +
                                 " pixels wide: the paper holds " +
                                 std::to_string(pr->target().paper_dots) +
                                 " dots (scale it down first)");
    }
  }
  if (!o.has("--yes")) {
    return fail(kBadInput,
                "store-logos rewrites the printer's flash memory, replacing every stored image: "
                "give --yes to go ahead");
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
     "The styles combine; the printer's modes are reset first.\n",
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
    {"raw", "LIST...", "send bytes given as decimal numbers",
     "Sends the bytes of LIST (numbers 0 to 255 separated by commas, such as\n"
     "27,112,0,25,250) as they are.\n",
     true, raw},
    {"version", "", "print the library's version", "", false, version},
    {"models", "", "list the printer database's models (--model NAME)",
     "One line a model: its name for --model, maker, paper, columns of fonts A and B,\n"
     "and features; --tables adds its code tables by their ESC t numbers.\n",
     false, list_models},
    {"identify", "", "ask the printer who it is (GS I) and match the database",
     "Prints the maker, model and firmware the printer gives, the database model\n"
     "that matches, and what the invocation prints with (--model auto takes the\n"
     "match). Exits 6 when the printer does not answer.\n",
     true, identify},
    {"status", "", "ask the printer's state and the drawer's",
     "Prints one line (\"online, drawer closed\") and exits with the state:\n"
     "  0 online, 3 offline, 4 paper out, 5 cover open, 6 no reply,\n"
     "  plus 8 when the drawer is open (8 online with the drawer open, 11, 12, 13);\n"
     "  1 when the printer cannot be reached, 2 for bad input.\n",
     true, status},
    {"image", "FILE", "print a PNG or JPEG picture",
     "Scales FILE to the paper's width (576 dots for 80 mm, 384 for 58 mm) or to\n"
     "--width, dithers it and prints it as raster bands the printer takes.\n",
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

const Command* find_command(const std::string& name) {
  for (const Command& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

}  // namespace qcli
