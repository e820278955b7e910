/*
 * Builds one fixed receipt and gives it out in several forms: as frames, through the exports,
 * through the printer object and as JSON. The forms draw on the same constants, so a change of
 * content belongs there. The frames come from each_frame, which builds them in print order and
 * shows each to a visitor. The senders make their calls in that same order and stop at the first
 * one that fails. Those that use the exports take no handle, so a connection must be open before
 * they run.
 */
#include "sample_receipt.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "frames.h"
#include "quillmar.h"
#include "quillmar_printer.h"

namespace fr = quillmar::frames;

namespace {

const char kHeader[] = "MERCADO QUILLMAR LTDA";  // centred, underlined (print mode 56)
const char kCompany[] = "CNPJ 00.000.000/0001-00  IE 000.000.000.000";    // centred, font B
const char kTitle[] = "DOCUMENTO AUXILIAR DA NOTA FISCAL DE CONSUMIDOR";  // and emphasised
// receipt_stream in bench_vp.cpp knows an item frame by the text " UN ", so every line here must
// contain it and no other text of the receipt may. The five prices add up to the total below:
// 22,90 + 15,80 + 7,49 + 18,90 + 14,07 = 79,16.
const char* const kItems[] = {
    // font B
    "001 7891000100103 ARROZ TIPO 1 5KG    1 UN  22,90",
    "002 7891000055120 FEIJAO CARIOCA 1KG  2 UN  15,80",
    "003 7891000315507 OLEO DE SOJA 900ML  1 UN   7,49",
    "004 7891000244104 CAFE TORRADO 500G   1 UN  18,90",
    "005 7891000100202 ACUCAR REFINADO 1KG 3 UN  14,07",
};
const char kTotal[] = "TOTAL R$                          79,16";  // emphasised, 2 lines fed
const char kEan13[] = "789123456789";                             // centred, HRI below
const char kPairs[] = "35,20,00,00,00,00,00,00,00,00,65,00,10,00,00,00,01,10,00,00,00,19";
const char kQr[] =  // model 2, module 4, level M, centred
    "https://www.sefaz.example/nfce/qrcode?p=35200000000000000000650010000000011000000019|2|1|1|"
    "0A1B2C3D4E5F";

// Visits each frame: its buffer and its length.
template <typename Visit>
size_t each_frame(Visit visit) {
  // Each text frame overwrites the one before, so a visitor must copy what it wants to keep. Being
  // static, the buffers also rule out a visitor that calls back in here with its own type, or two
  // threads using the same visitor type.
  static fr::TextBuffer text;
  static fr::SymbolBuffer symbol;
  uint8_t logo[9], cut[3], drawer[5];
  uint8_t bar[fr::kBarcodeFrameCapacity];
  uint8_t h1[fr::kCode128HalfFrameSize], h2[fr::kCode128HalfFrameSize];
  size_t total = 0;
  auto v = [&](const uint8_t* b, size_t n) {
    total += n;
    visit(b, n);
  };
  v(logo, fr::stored_logo(logo, 1, 1, 0));
  v(text, fr::formatted_text(text, kHeader, 1, 0, 56, 0));
  v(text, fr::text(text, kCompany, 1, 1, 0, 0));
  v(text, fr::text(text, kTitle, 1, 1, 0, 1));
  for (const char* item : kItems) v(text, fr::text(text, item, 0, 1, 0, 0));
  v(text, fr::text_lf(text, kTotal, 0, 0, 0, 1, 2));
  v(bar, fr::barcode(bar, 1, 2, 1, 1, 1, kEan13));
  char pairs[sizeof kPairs];
  std::memcpy(pairs, kPairs, sizeof kPairs);
  // Both halves have the same length, so one return value serves for the two frames. The list is
  // passed as a writable copy, which keeps kPairs intact for the next call.
  const size_t half = fr::code128_halves(h1, h2, pairs, 1, 1, 2);
  v(h1, half);
  v(h2, half);
  v(symbol, fr::qr_method2(symbol, 1, 2, 4, 1, kQr));
  v(drawer, fr::drawer_pulse(drawer));
  v(cut, fr::cut(cut));
  return total;
}

// The frames after the text: barcode, Code 128, QR code, drawer and cut.
bool send_codes_and_cut() {
  char pairs[sizeof kPairs];
  std::memcpy(pairs, kPairs, sizeof kPairs);
  return ImprimeCodigoBarras(1, 2, 1, 1, 1, kEan13) == 1 && ImprimeCode128_C(pairs, 1, 1, 2) == 1 &&
         ImprimeQRCODE_M2(1, 2, 4, 1, kQr) == 1 && Abre_Gaveta() == 1 && AcionaGuilhotina() == 1;
}

// Appends s in quotes, with a backslash before each quote or backslash: a"b becomes "a\"b".
// Control characters are copied as they are, so the text must hold none.
void json_string(std::string& out, const char* s) {
  out += '"';
  for (; *s != '\0'; ++s) {
    if (*s == '"' || *s == '\\') out += '\\';
    out += *s;
  }
  out += '"';
}

}  // namespace

std::vector<std::vector<uint8_t>> sample_receipt_frames() {
  std::vector<std::vector<uint8_t>> frames;
  each_frame([&](const uint8_t* b, size_t n) { frames.emplace_back(b, b + n); });
  return frames;
}

size_t build_sample_receipt() {
  // The visitor ignores the bytes, so a caller that times this measures the building of the frames
  // without any copying.
  return each_frame([](const uint8_t* b, size_t n) {
    (void)b;
    (void)n;
  });
}

bool send_sample_receipt_by_line() {
  bool ok = ImprimeLogoNV(1, 1, 0) == 1 && ImprimeTxFormatado(kHeader, 1, 0, 56) == 1 &&
            ImprimeTexto(kCompany, 1, 1, 0, 0) == 1 && ImprimeTexto(kTitle, 1, 1, 0, 1) == 1;
  // Once ok is false the && skips the remaining calls, so nothing more is sent after a failure.
  for (const char* item : kItems) ok = ok && ImprimeTexto(item, 0, 1, 0, 0) == 1;
  return ok && ImprimeTextoLF(kTotal, 0, 0, 0, 1, 2) == 1 && send_codes_and_cut();
}

bool send_sample_receipt_joined() {
  static const std::string joined = [] {
    // Joined on the first call and kept, so later calls only send it. One ImprimeTexto means one
    // setting for all lines: the centring and emphasis that the line by line sender gives to
    // single lines are not applied here.
    std::string s = std::string(kCompany) + "\n" + kTitle + "\n";
    for (const char* item : kItems) s += std::string(item) + "\n";
    return s + kTotal + "\n\n";
  }();
  return ImprimeLogoNV(1, 1, 0) == 1 && ImprimeTxFormatado(kHeader, 1, 0, 56) == 1 &&
         ImprimeTexto(joined.c_str(), 0, 1, 0, 0) == 1 && send_codes_and_cut();
}

bool send_sample_receipt_job(qm_printer* p, bool confirm) {
  // The same receipt through the printer object: one job, one write.
  static const std::string code128 = [] {
    std::string s = "{C";
    char pairs[sizeof kPairs];
    std::memcpy(pairs, kPairs, sizeof kPairs);
    for (char* t = std::strtok(pairs, ","); t != nullptr; t = std::strtok(nullptr, ",")) {
      s += static_cast<char>(std::atoi(t));
    }
    return s;
  }();
  bool ok = qm_begin(p) == 0 && qm_logo(p, 1, "align=center") == 0 &&
            qm_style(p, "align=center,underline=1,bold=1,height=2,width=2") == 0 &&
            qm_text(p, kHeader) == 0 && qm_text(p, "\n") == 0 &&
            qm_style(p, "underline=0,bold=0,height=1,width=1,font=b") == 0 &&
            qm_text(p, kCompany) == 0 && qm_text(p, "\n") == 0 && qm_style(p, "bold=1") == 0 &&
            qm_text(p, kTitle) == 0 && qm_text(p, "\n") == 0 &&
            qm_style(p, "bold=0,align=left") == 0;
  for (const char* item : kItems) ok = ok && qm_text(p, item) == 0 && qm_text(p, "\n") == 0;
  ok = ok && qm_style(p, "font=a,bold=1") == 0 && qm_text(p, kTotal) == 0 &&
       qm_feed(p, 2) == 0 && qm_style(p, "bold=0") == 0 &&
       qm_barcode(p, "ean13", kEan13, "align=center,height=80,width=2,hri=below") == 0 &&
       qm_barcode(p, "code128", code128.c_str(), "align=center,height=80,width=2,hri=none") == 0 &&
       qm_qr(p, kQr, sizeof kQr - 1, "align=center,size=4,level=M") == 0 && qm_drawer(p, 0) == 0 &&
       qm_cut(p, 0) == 0;
  // A job that failed part way is given up with qm_abort; only a complete one reaches qm_end.
  if (!ok) {
    qm_abort(p);
    return false;
  }
  return qm_end(p, confirm ? 1 : 0) == 0;
}

std::string sample_receipt_json() {
  std::string j = "{\"logo\": 1, \"header\": ";
  json_string(j, kHeader);
  j += ", \"company\": ";
  json_string(j, kCompany);
  j += ", \"title\": ";
  json_string(j, kTitle);
  j += ", \"items\": [";
  for (const char* item : kItems) {
    // Compares pointers, not text: an item that repeated the first one's text could share its
    // address and lose its comma.
    if (item != kItems[0]) j += ", ";
    json_string(j, item);
  }
  j += "], \"total\": ";
  json_string(j, kTotal);
  j += ", \"ean13\": ";
  json_string(j, kEan13);
  std::string digits;
  // Leaves out the commas: "35,20,00" becomes "352000", and the 22 pairs give 44 digits.
  for (const char* p = kPairs; *p != '\0'; ++p) {
    if (*p != ',') digits += *p;
  }
  j += ", \"code128\": ";
  json_string(j, digits.c_str());
  j += ", \"qr\": ";
  json_string(j, kQr);
  return j + "}\n";
}
