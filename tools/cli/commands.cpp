// Each subcommand checks all of its input first and connects only when there
// is something to send, so that bad input sends nothing.
#include "commands.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <sstream>

#include "cli.h"
#include "link.h"
#include "picture.h"
#include "quillmar.h"
#include "text.h"

namespace qcli {
namespace {

const OptionSpec kAlignOnly{{"--align"}, {}};

// Parses the options or says why; the usage status on failure.
bool parsed(const std::vector<std::string>& argv, const OptionSpec& known, Parsed* p, int* status) {
  std::string error;
  if (parse(argv, known, p, &error)) return true;
  *status = fail(kBadInput, error);
  return false;
}

std::string joined(const std::vector<std::string>& words, const char* sep) {
  std::string s;
  for (size_t i = 0; i < words.size(); ++i) s += (i ? sep : "") + words[i];
  return s;
}

// The data argument of a symbol command: its words, or standard input.
bool data_argument(const Parsed& p, const char* what, std::string* out, int* status) {
  if (!p.args.empty()) {
    *out = joined(p.args, " ");
  } else if (::isatty(0)) {
    *status =
        fail(kBadInput, std::string(what) + " needs its data as arguments or on standard input");
    return false;
  } else {
    out->assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (!out->empty() && out->back() == '\n') out->pop_back();
  }
  if (out->find('\0') != std::string::npos) {
    *status = fail(kBadInput, std::string(what) + " data holds a NUL byte, which cannot be sent");
    return false;
  }
  if (out->empty()) {
    *status = fail(kBadInput, std::string(what) + " needs data to encode");
    return false;
  }
  return true;
}

bool fits(const std::string& data, size_t limit, const char* what, int* status) {
  if (data.size() <= limit) return true;
  *status = fail(kBadInput, std::string(what) + " data is " + std::to_string(data.size()) +
                                " bytes: at most " + std::to_string(limit) + " fit");
  return false;
}

// Connects, makes the call, disconnects; a zero result is a failure.
template <typename Call>
int send(const char* what, Call call) {
  if (!connect_printer()) return kFailed;
  if (call() == 0) return fail(kFailed, std::string("the printer did not take the ") + what);
  return 0;
}

// --- text --------------------------------------------------------------------

int text(const std::vector<std::string>& argv) {
  Parsed p;
  int status = 0;
  if (!parsed(argv,
              {{"--align", "--font", "--format", "--feed", "--spacing"},
               {"--bold", "--upside-down", "--reverse"}},
              &p, &status)) {
    return status;
  }
  std::string error;
  int align = 0, font = 0, spacing = 0, format = 0, feed = 0;
  if (!align_option(p, &align, &error)) return fail(kBadInput, error);
  font = word_index(p.get("--font", "a"), {"a", "b"});
  if (font < 0) return fail(kBadInput, "--font takes a or b");
  if (!int_option(p, "--spacing", 0, 6, 0, &spacing, &error) ||
      !int_option(p, "--format", 0, 5, 0, &format, &error) ||
      !int_option(p, "--feed", 0, 255, 0, &feed, &error)) {
    return fail(kBadInput, error);
  }
  const int styles =
      p.has("--upside-down") + p.has("--reverse") + p.has("--format") + p.has("--feed");
  if (styles > 1) {
    return fail(kBadInput, "give one of --upside-down, --reverse, --format and --feed");
  }
  if ((p.has("--reverse") || p.has("--format")) && p.has("--bold")) {
    return fail(kBadInput, "--bold does not go with --reverse or --format (use --format 3)");
  }
  if (p.has("--format") && p.has("--font")) {
    return fail(kBadInput, "--font does not go with --format (use --format 1 for font B)");
  }
  const int bold = p.has("--bold") ? 1 : 0;
  std::string input;
  if (!p.args.empty()) {
    input = joined(p.args, " ");
  } else {
    input.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  const std::string bytes = to_cp1252(input);
  if (bytes.find('\0') != std::string::npos) {
    return fail(kBadInput, "the text holds a NUL byte, which cannot be printed");
  }
  size_t limit = QUILLMAR_MAX_TEXTO;
  if (p.has("--upside-down")) limit = QUILLMAR_MAX_TEXTO_180;
  if (p.has("--format")) limit = QUILLMAR_MAX_TX_FORMATADO;
  if (p.has("--feed")) limit = QUILLMAR_MAX_TEXTO_LF;
  std::vector<size_t> cut;
  const std::vector<std::string> pieces = split_lines(bytes, limit, &cut);
  if (!connect_printer()) return kFailed;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const char* t = pieces[i].c_str();
    int r;
    if (p.has("--upside-down"))
      r = ImprimeTexto180(t, align, font, spacing, bold);
    else if (p.has("--reverse"))
      r = ImprimeTextoInvertido(t, align, font, spacing);
    else if (p.has("--format"))
      r = ImprimeTxFormatado(t, align, spacing, format);
    else if (p.has("--feed") && i + 1 == pieces.size()) {
      r = ImprimeTextoLF(t, align, font, spacing, bold, feed);
    } else
      r = ImprimeTexto(t, align, font, spacing, bold);
    if (r == 0) {
      return fail(kFailed, "the printer stopped taking the text after part " + std::to_string(i) +
                               " of " + std::to_string(pieces.size()));
    }
  }
  for (size_t line : cut) {
    fail(0, "line " + std::to_string(line) + " is longer than " + std::to_string(limit) +
                " bytes: printed in parts of " + std::to_string(limit));
  }
  return 0;
}

// --- symbols -------------------------------------------------------------------

int qr(const std::vector<std::string>& argv) {
  Parsed p;
  int status = 0;
  if (!parsed(argv, {{"--align", "--size", "--level", "--model", "--method"}, {}}, &p, &status)) {
    return status;
  }
  std::string error, data;
  int align = 0, size = 0, model = 0, method = 0;
  if (!align_option(p, &align, &error) || !int_option(p, "--size", 1, 7, 4, &size, &error) ||
      !int_option(p, "--model", 1, 2, 2, &model, &error) ||
      !int_option(p, "--method", 1, 2, 1, &method, &error)) {
    return fail(kBadInput, error);
  }
  const int level = word_index(p.get("--level", "M"), {"L", "M", "Q", "H"});
  if (level < 0) return fail(kBadInput, "--level takes L, M, Q or H");
  if (!data_argument(p, "qr", &data, &status)) return status;
  const size_t limit = method == 1 ? QUILLMAR_MAX_QRCODE_M1 : QUILLMAR_MAX_SIMBOLO_M2;
  if (!fits(data, limit, "qr", &status)) return status;
  return send("QR code", [&] {
    return method == 1 ? ImprimeQRCODE_M1(align, model, size, level, data.c_str())
                       : ImprimeQRCODE_M2(align, model, size, level, data.c_str());
  });
}

// The symbologies of GS k's length-prefixed form, in the library's order.
const std::vector<std::string> kBarcodeTypes = {"upca", "upce",    "ean13",  "ean8",   "code39",
                                                "itf",  "codabar", "code93", "code128"};

bool barcode_data_ok(int type, const std::string& d, std::string* error) {
  const bool digits = d.find_first_not_of("0123456789") == std::string::npos;
  const auto need = [&](bool ok, const char* what) {
    if (!ok) *error = kBarcodeTypes[static_cast<size_t>(type)] + " takes " + what;
    return ok;
  };
  switch (type) {
    case 0: return need(digits && (d.size() == 11 || d.size() == 12), "11 or 12 digits");
    case 1: return need(digits && d.size() >= 6 && d.size() <= 12, "6 to 12 digits");
    case 2: return need(digits && (d.size() == 12 || d.size() == 13), "12 or 13 digits");
    case 3: return need(digits && (d.size() == 7 || d.size() == 8), "7 or 8 digits");
    case 4:
      return need(
          d.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ -.$/+%*") == std::string::npos,
          "digits, capitals, space and - . $ / + % *");
    case 5: return need(digits && d.size() % 2 == 0, "an even number of digits");
    case 6:
      return need(d.find_first_not_of("0123456789-$:/.+ABCDabcd") == std::string::npos,
                  "digits, - $ : / . + and the start and stop letters A to D");
    default: {
      bool ascii = true;
      for (char c : d) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
      return need(ascii, "ASCII characters");
    }
  }
}

int barcode(const std::vector<std::string>& argv) {
  Parsed p;
  int status = 0;
  if (!parsed(argv, {{"--type", "--align", "--height", "--width", "--hri"}, {}}, &p, &status)) {
    return status;
  }
  if (!p.has("--type"))
    return fail(kBadInput, "barcode needs --type (" + joined(kBarcodeTypes, ", ") + ")");
  const int type = word_index(p.get("--type"), kBarcodeTypes);
  if (type < 0) {
    return fail(kBadInput, "unknown barcode type " + p.get("--type") + " (one of " +
                               joined(kBarcodeTypes, ", ") + ")");
  }
  std::string error, data;
  int align = 0, height = 0, width = 0;
  if (!align_option(p, &align, &error) || !int_option(p, "--height", 0, 2, 2, &height, &error) ||
      !int_option(p, "--width", 1, 3, 2, &width, &error)) {
    return fail(kBadInput, error);
  }
  const int hri = word_index(p.get("--hri", "below"), {"none", "above", "below", "both"});
  if (hri < 0) return fail(kBadInput, "--hri takes none, above, below or both");
  if (!data_argument(p, "barcode", &data, &status)) return status;
  if (!fits(data, QUILLMAR_MAX_CODIGO_BARRAS_C, "barcode", &status)) return status;
  if (!barcode_data_ok(type, data, &error)) return fail(kBadInput, error);
  return send("barcode",
              [&] { return ImprimeCodigoBarras_C(align, type, height, width, hri, data.c_str()); });
}

int code128(const std::vector<std::string>& argv) {
  Parsed p;
  int status = 0;
  if (!parsed(argv, {{"--align", "--height", "--width"}, {}}, &p, &status)) return status;
  std::string error, data;
  int align = 0, height = 0, width = 0;
  if (!align_option(p, &align, &error) || !int_option(p, "--height", 0, 2, 2, &height, &error) ||
      !int_option(p, "--width", 1, 3, 2, &width, &error)) {
    return fail(kBadInput, error);
  }
  if (!data_argument(p, "code128", &data, &status)) return status;
  // Digits alone are read two at a time; otherwise a list of pairs.
  if (data.find_first_not_of("0123456789") == std::string::npos) {
    if (data.size() % 2 != 0) return fail(kBadInput, "code128 takes an even number of digits");
    std::string list;
    for (size_t i = 0; i < data.size(); i += 2) list += (i ? "," : "") + data.substr(i, 2);
    data = list;
  }
  size_t count = 0;
  std::stringstream pieces(data);
  for (std::string piece; std::getline(pieces, piece, ',');) {
    int v = 0;
    if (!to_int(piece, 0, 99, &v)) {
      return fail(kBadInput, "code128 takes pairs of digits (00 to 99), comma-separated: \"" +
                                 piece + "\" is none");
    }
    ++count;
  }
  // The library's Code 128 frames hold 22 pairs, no more and no fewer.
  if (count != 22) {
    return fail(kBadInput, "code128 takes 22 pairs of digits, not " + std::to_string(count));
  }
  std::vector<char> writable(data.begin(), data.end());
  writable.push_back('\0');
  return send("Code 128 symbol",
              [&] { return ImprimeCode128_C(writable.data(), align, height, width); });
}

int pdf417(const std::vector<std::string>& argv) {
  Parsed p;
  int status = 0;
  if (!parsed(argv, {{"--align", "--columns", "--ratio", "--level"}, {}}, &p, &status))
    return status;
  std::string error, data;
  int align = 0, columns = 0, ratio = 0, level = 0;
  if (!align_option(p, &align, &error) || !int_option(p, "--columns", 1, 30, 4, &columns, &error) ||
      !int_option(p, "--ratio", 1, 6, 3, &ratio, &error) ||
      !int_option(p, "--level", 0, 8, 1, &level, &error)) {
    return fail(kBadInput, error);
  }
  if (!data_argument(p, "pdf417", &data, &status)) return status;
  if (!fits(data, QUILLMAR_MAX_SIMBOLO_M2, "pdf417", &status)) return status;
  return send("PDF417 symbol",
              [&] { return ImprimePDF417_M2(align, columns, ratio, level, data.c_str()); });
}

int datamatrix(const std::vector<std::string>& argv) {
  Parsed p;
  int status = 0;
  if (!parsed(argv, {{"--align", "--height", "--width", "--size"}, {}}, &p, &status)) return status;
  std::string error, data;
  int align = 0, height = 0, width = 0, size = 0;
  if (!align_option(p, &align, &error) || !int_option(p, "--height", 0, 4, 0, &height, &error) ||
      !int_option(p, "--width", 0, 4, 0, &width, &error) ||
      !int_option(p, "--size", 1, 7, 4, &size, &error)) {
    return fail(kBadInput, error);
  }
  if (!data_argument(p, "datamatrix", &data, &status)) return status;
  if (!fits(data, QUILLMAR_MAX_SIMBOLO_M2, "datamatrix", &status)) return status;
  return send("DataMatrix symbol",
              [&] { return ImprimeDataMatrix_M2(align, height, width, size, data.c_str()); });
}

// --- device --------------------------------------------------------------------

int logo(const std::vector<std::string>& argv) {
  Parsed p;
  int status = 0;
  if (!parsed(argv, {{"--align", "--mode"}, {}}, &p, &status)) return status;
  std::string error;
  int align = 0, n = 0;
  if (!align_option(p, &align, &error)) return fail(kBadInput, error);
  const int mode = word_index(p.get("--mode", "normal"),
                              {"normal", "double-width", "double-height", "quadruple"});
  if (mode < 0)
    return fail(kBadInput, "--mode takes normal, double-width, double-height or quadruple");
  if (p.args.size() != 1 || !to_int(p.args[0], 1, 255, &n)) {
    return fail(kBadInput, "logo takes the number of a stored image, 1 to 255");
  }
  return send("stored logo", [&] { return ImprimeLogoNV(n, align, mode); });
}

int no_arguments(const std::vector<std::string>& argv, const char* name) {
  if (argv.empty()) return 0;
  return fail(kBadInput, std::string(name) + " takes no arguments");
}

int cut(const std::vector<std::string>& argv) {
  if (const int s = no_arguments(argv, "cut")) return s;
  return send("cut", [] { return AcionaGuilhotina(); });
}

int drawer(const std::vector<std::string>& argv) {
  if (const int s = no_arguments(argv, "drawer")) return s;
  return send("drawer pulse", [] { return Abre_Gaveta(); });
}

int selftest(const std::vector<std::string>& argv) {
  if (const int s = no_arguments(argv, "selftest")) return s;
  return send("self-test", [] { return ImprimeAutoTeste(); });
}

int raw(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail(kBadInput, "raw needs a list of byte values, such as 27,105");
  const std::string list = joined(argv, ",");
  size_t count = 0;
  std::stringstream pieces(list);
  for (std::string piece; std::getline(pieces, piece, ',');) {
    if (piece.empty()) continue;
    int v = 0;
    if (!to_int(piece, 1, 255, &v)) {
      return fail(kBadInput, "raw takes numbers from 1 to 255 (a 0 would end the command): \"" +
                                 piece + "\" is none");
    }
    ++count;
  }
  if (count == 0) return fail(kBadInput, "raw needs a list of byte values, such as 27,105");
  if (count > QUILLMAR_MAX_NUMEROS) {
    return fail(kBadInput,
                "raw takes at most " + std::to_string(QUILLMAR_MAX_NUMEROS) + " numbers");
  }
  std::vector<char> writable(list.begin(), list.end());
  writable.push_back('\0');
  return send("command", [&] { return ComandoTx(writable.data()); });
}

int version(const std::vector<std::string>& argv) {
  if (const int s = no_arguments(argv, "version")) return s;
  std::printf("quillmar %s\n", Le_VersaoDLL());
  return 0;
}

int status(const std::vector<std::string>& argv) {
  if (const int s = no_arguments(argv, "status")) return s;
  if (!connect_printer()) return kFailed;
  // Each query waits up to 2 s for its reply: no second one after silence.
  const int code = Le_Status();
  const int drawer_code = code == 1 ? 0 : Le_Status_Gaveta();
  if (drawer_code == 0) {
    std::printf("no reply\n");
    return kNoReply;
  }
  int state = code == 24 || code == 32 ? kOnline : kOffline;
  const char* name = state == kOnline ? "online" : "offline";
  uint8_t cause = 0;
  if (state == kOffline && ask("DLE EOT 2", kOfflineCause, &cause)) {
    // DLE EOT 2: bit 2 cover open, bit 5 stopped at the paper end.
    if (cause & 0x20)
      state = kPaperOut, name = "paper out";
    else if (cause & 0x04)
      state = kCoverOpen, name = "cover open";
  }
  const bool open = drawer_code == 1;
  std::printf("%s, drawer %s\n", name, open ? "open" : "closed");
  return state + (open ? kDrawerOpen : 0);
}

// --- pictures ------------------------------------------------------------------

// Raster bands hold at most this many bytes of image data: what the input
// buffer of a common receipt printer takes at once.
constexpr size_t kBandBytes = 4096;

bool paper_dots(const Parsed& p, int* dots, int* status) {
  const int paper = word_index(p.get("--paper", "80"), {"80", "58"});
  if (paper < 0) {
    *status = fail(kBadInput, "--paper takes 80 or 58");
    return false;
  }
  *dots = paper == 0 ? 576 : 384;
  return true;
}

int image(const std::vector<std::string>& argv) {
  Parsed p;
  int status = 0, width = 0;
  if (!parsed(argv, {{"--paper"}, {}}, &p, &status) || !paper_dots(p, &width, &status))
    return status;
  if (p.args.size() != 1) return fail(kBadInput, "image takes one PNG or JPEG file");
  Grey g;
  std::string error;
  if (!read_picture(p.args[0], &g, &error)) return fail(kBadInput, error);
  const Grey scaled = scale_to_width(g, width);
  if (scaled.height > kMaxPrintedRows) {
    return fail(kBadInput, p.args[0] + " would print " + std::to_string(scaled.height) +
                               " dots long: at most " + std::to_string(kMaxPrintedRows));
  }
  const auto bands = raster_bands(dither(scaled), kBandBytes);
  if (!connect_printer()) return kFailed;
  for (size_t i = 0; i < bands.size(); ++i) {
    if (!send_frame("GS v 0", bands[i])) {
      return fail(kFailed, "the printer stopped taking the picture after band " +
                               std::to_string(i) + " of " + std::to_string(bands.size()));
    }
  }
  return 0;
}

int store_logos(const std::vector<std::string>& argv) {
  Parsed p;
  int status = 0, width = 0;
  if (!parsed(argv, {{"--paper"}, {"--yes"}}, &p, &status) || !paper_dots(p, &width, &status)) {
    return status;
  }
  if (p.args.empty()) return fail(kBadInput, "store-logos takes one PNG or JPEG file a logo");
  std::vector<Dots> logos;
  for (const std::string& file : p.args) {
    Grey g;
    std::string error;
    if (!read_picture(file, &g, &error)) return fail(kBadInput, error);
    logos.push_back(dither(g.width > width ? scale_to_width(g, width) : g));
  }
  std::vector<uint8_t> frame;
  std::string error;
  if (!stored_images_frame(logos, &frame, &error)) return fail(kBadInput, error);
  if (!p.has("--yes")) {
    return fail(kBadInput,
                "store-logos rewrites the printer's flash memory, replacing every stored image: "
                "give --yes to go ahead");
  }
  if (!connect_printer()) return kFailed;
  if (!send_frame("FS q", frame)) return fail(kFailed, "the printer did not take the logos");
  std::printf("stored %zu logo%s: \"quillmar logo N\" prints logo N\n", logos.size(),
              logos.size() == 1 ? "" : "s");
  return 0;
}

const std::vector<Command> kCommands = {
    {"text", "print text (arguments or standard input, UTF-8)",
     "text [--align left|center|right] [--font a|b] [--bold] [--spacing 0-6]\n"
     "       [--upside-down | --reverse | --format 0-5 | --feed N] [TEXT...]\n"
     "Prints TEXT, or standard input when there is none, converted from UTF-8 to\n"
     "Windows-1252 (\"?\" for what it cannot hold). Long input goes out in several\n"
     "calls, split at line ends; a line longer than one call holds is printed in\n"
     "parts, and said.\n"
     "  --spacing N     line spacing: 0 32 dots (default), 1 40, 2 48, 3 53, 4 64,\n"
     "                  5 69, 6 21\n"
     "  --format N      print mode: 1 font B, 2 plain, 3 bold, 4 double height,\n"
     "                  5 double height and width, 0 underlined\n"
     "  --feed N        feed N lines after the text\n",
     true, text},
    {"qr", "print a QR code",
     "qr [--align A] [--size 1-7] [--level L|M|Q|H] [--model 1|2] [--method 1|2] DATA\n"
     "Encodes DATA (or standard input) as given, byte for byte. --method 1 is GS ( k,\n"
     "2 the ESC Z dialect. Defaults: size 4, level M, model 2, method 1.\n",
     true, qr},
    {"barcode", "print a linear barcode",
     "barcode --type upca|upce|ean13|ean8|code39|itf|codabar|code93|code128\n"
     "        [--align A] [--height 0-2] [--width 1-3] [--hri none|above|below|both] DATA\n"
     "  --height  0 short (32 dots), 1 medium (50), 2 tall (80, the default)\n"
     "  --width   module width 1 to 3 dots (default 2)\n"
     "  --hri     where the digits are printed (default below)\n",
     true, barcode},
    {"code128", "print Code 128 set C from pairs of digits",
     "code128 [--align A] [--height 0-2] [--width 1-3] PAIRS\n"
     "PAIRS is 22 pairs of digits: 44 digits, or a list (\"10,11,...,31\").\n",
     true, code128},
    {"pdf417", "print a PDF417 symbol",
     "pdf417 [--align A] [--columns 1-30] [--ratio 1-6] [--level 0-8] DATA\n", true, pdf417},
    {"datamatrix", "print a DataMatrix symbol",
     "datamatrix [--align A] [--height 0-4] [--width 0-4] [--size 1-7] DATA\n", true, datamatrix},
    {"logo", "print stored image N",
     "logo [--align A] [--mode normal|double-width|double-height|quadruple] N\n"
     "Prints the image stored as number N (see store-logos).\n",
     true, logo},
    {"cut", "cut the paper", "cut\n", true, cut},
    {"drawer", "open the cash drawer", "drawer\n", true, drawer},
    {"selftest", "print the self-test page", "selftest\n", true, selftest},
    {"raw", "send bytes given as decimal numbers",
     "raw LIST...\nSends ESC @, the bytes (1 to 255, at most 97, such as 27,105) and a line "
     "feed.\n",
     true, raw},
    {"version", "print the library's version", "version\n", false, version},
    {"status", "ask the printer's state and the drawer's",
     "status\n"
     "Prints one line (\"online, drawer closed\") and exits with the state:\n"
     "  0 online, 3 offline, 4 paper out, 5 cover open, 6 no reply,\n"
     "  plus 8 when the drawer is open (8 online with the drawer open, 11, 12, 13);\n"
     "  1 when the printer cannot be reached, 2 for bad input.\n",
     true, status},
    {"image", "print a PNG or JPEG picture",
     "image [--paper 80|58] FILE\n"
     "Scales FILE to the paper's width (576 dots for 80 mm, 384 for 58 mm), dithers\n"
     "it (Floyd-Steinberg) and prints it as raster bands of at most 4 kB.\n",
     true, image},
    {"store-logos", "store pictures as the printer's images 1..n",
     "store-logos --yes [--paper 80|58] FILE...\n"
     "Defines the printer's stored images 1, 2, ... from the pictures, in order,\n"
     "replacing every image stored before (logo N and ImprimeLogoNV print them).\n"
     "Pictures wider than the paper are scaled to its width. The printer writes\n"
     "them to its flash memory, which takes a limited number of rewrites: --yes\n"
     "says that is meant.\n",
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
