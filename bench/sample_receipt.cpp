#include "sample_receipt.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "exports/frames.h"
#include "quillmar.h"
#include "quillmar_printer.h"

namespace fr = quillmar::frames;

namespace {

// Every line fits 48 columns, so that no sender folds one, and the text is
// left-aligned: a sender that centres with spaces (in font A's columns, and
// before a stored logo sent with the line) would put it elsewhere than ESC a
// does. The Code 128 is in code set B, which every sender can send, and fits
// the paper at module width 2. The codes are centred (ESC a).
const char kHeader[] = "MERCADINHO QUILLMAR LTDA";                        // underlined (ESC ! 80)
const char kCompany[] = "CNPJ 00.000.000/0001-00  IE 000.000.000.000";    // font B
const char kTitle[] = "DOCUMENTO AUXILIAR DA NOTA FISCAL DE CONSUMIDOR";  // and emphasised
const char* const kItems[] = {
    // font B
    "001 7891000100103 ARROZ TIPO 1 5KG   1 UN  22,90",
    "002 7891000055120 FEIJAO CARIOCA 1KG 2 UN  15,80",
    "003 7891000315507 OLEO DE SOJA 900ML 1 UN   7,49",
    "004 7891000244104 CAFE TORRADO 500G  1 UN  18,90",
    "005 7891000100202 ACUCAR REFINADO 1K 3 UN  14,07",
};
const char kTotal[] = "TOTAL R$                          79,16";  // emphasised, 2 lines fed
const char kEan13[] = "789123456789";        // centred, 50 dots high, module 2, HRI below
const char kCode128[] = "{BNFCE 0042 2026";  // code set B, centred, 50 dots high, module 2
const char kQr[] =                           // model 2, module 4, level M, centred
    "https://www.sefaz.example/nfce/qrcode?p=35200000000000000000650010000000011000000019|2|1|1|"
    "0A1B2C3D4E5F";
constexpr int kCode128Tipo = 8;  // GS k 73 in the length-prefixed form
// Three lines fed after the QR code, before the cut: two LF, and the one
// that ends every ComandoTx frame.
const char kFeed[] = "10,10";

// Visits each frame: its buffer and its length.
template <typename Visit>
size_t each_frame(Visit visit) {
  static fr::TextBuffer text;
  static fr::SymbolBuffer symbol;
  uint8_t logo[9], cut[3], drawer[5];
  uint8_t bar[fr::kBarcodeFrameCapacity], bar_c[fr::kBarcodeCFrameCapacity];
  uint8_t feed[fr::kRawFrameCapacity];
  size_t total = 0;
  auto v = [&](const uint8_t* b, size_t n) {
    total += n;
    visit(b, n);
  };
  v(logo, fr::stored_logo(logo, 1, 0, 0));
  v(text, fr::formatted_text(text, kHeader, 0, 0, 0, 0));
  v(text, fr::text(text, kCompany, 0, 1, 0, 0));
  v(text, fr::text(text, kTitle, 0, 1, 0, 1));
  for (const char* item : kItems) v(text, fr::text(text, item, 0, 1, 0, 0));
  v(text, fr::text_lf(text, kTotal, 0, 0, 0, 1, 2));
  v(bar, fr::barcode(bar, 1, 2, 1, 2, 2, kEan13));
  v(bar_c, fr::barcode_c(bar_c, 1, kCode128Tipo, 1, 2, 0, kCode128));
  v(symbol, fr::qr_method2(symbol, 1, 2, 4, 1, kQr));
  char feed_list[sizeof kFeed];
  std::memcpy(feed_list, kFeed, sizeof kFeed);
  v(feed, fr::raw_command(feed, feed_list));
  v(drawer, fr::drawer_pulse(drawer));
  v(cut, fr::cut(cut));
  return total;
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
  const auto feed = [] {
    char list[sizeof kFeed];
    std::memcpy(list, kFeed, sizeof kFeed);
    return ComandoTx(list) == 1;
  };
  bool ok = ImprimeLogoNV(1, 0, 0) == 1 && ImprimeTxFormatado(kHeader, 0, 0, 0) == 1 &&
            ImprimeTexto(kCompany, 0, 1, 0, 0) == 1 && ImprimeTexto(kTitle, 0, 1, 0, 1) == 1;
  for (const char* item : kItems) ok = ok && ImprimeTexto(item, 0, 1, 0, 0) == 1;
  return ok && ImprimeTextoLF(kTotal, 0, 0, 0, 1, 2) == 1 &&
         ImprimeCodigoBarras(1, 2, 1, 2, 2, kEan13) == 1 &&
         ImprimeCodigoBarras_C(1, kCode128Tipo, 1, 2, 0, kCode128) == 1 &&
         ImprimeQRCODE_M2(1, 2, 4, 1, kQr) == 1 && feed() && Abre_Gaveta() == 1 &&
         AcionaGuilhotina() == 1;
}

bool send_sample_receipt_job(qm_printer* p, bool confirm) {
  // The same receipt through the printer object: one job, one write. The
  // line spacing of the exports' text frames (ESC 3 32) is set once.
  bool ok = qm_begin(p) == 0 && qm_logo(p, 1, "align=left") == 0 &&
            qm_style(p, "underline=1,spacing=32") == 0 && qm_text(p, kHeader) == 0 &&
            qm_text(p, "\n") == 0 && qm_style(p, "underline=0,font=b") == 0 &&
            qm_text(p, kCompany) == 0 && qm_text(p, "\n") == 0 && qm_style(p, "bold=1") == 0 &&
            qm_text(p, kTitle) == 0 && qm_text(p, "\n") == 0 && qm_style(p, "bold=0") == 0;
  for (const char* item : kItems) ok = ok && qm_text(p, item) == 0 && qm_text(p, "\n") == 0;
  // The exports' barcode frames reset the printer (ESC @) and end with LF:
  // the default line spacing, and a line fed after each.
  ok = ok && qm_style(p, "font=a,bold=1") == 0 && qm_text(p, kTotal) == 0 && qm_feed(p, 2) == 0 &&
       qm_style(p, "bold=0,spacing=default") == 0 &&
       qm_barcode(p, "ean13", kEan13, "align=center,height=50,width=2,hri=below") == 0 &&
       qm_text(p, "\n") == 0 &&
       qm_barcode(p, "code128", kCode128, "align=center,height=50,width=2,hri=none") == 0 &&
       qm_text(p, "\n") == 0 && qm_qr(p, kQr, sizeof kQr - 1, "align=center,size=4,level=M") == 0 &&
       qm_text(p, "\n\n\n") == 0 && qm_drawer(p, 0) == 0 && qm_cut(p, 0) == 0;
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
    if (item != kItems[0]) j += ", ";
    json_string(j, item);
  }
  j += "], \"total\": ";
  json_string(j, kTotal);
  j += ", \"ean13\": ";
  json_string(j, kEan13);
  j += ", \"code128\": ";
  json_string(j, kCode128 + 2);  // the senders choose code set B themselves
  j += ", \"qr\": ";
  json_string(j, kQr);
  return j + "}\n";
}
