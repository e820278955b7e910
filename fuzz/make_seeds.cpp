// Writes the seed inputs of every fuzz target into <dir>/<target>/: the
// frames the library sends (for the virtual printer's stream), the lists the
// raw command and Code 128 exports read, and one argument set per printing
// command near its limits.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exports/frames.h"

namespace fr = quillmar::frames;
using Bytes = std::vector<uint8_t>;

namespace {

// Replaces whatever the path already holds. When the file cannot be opened nothing is written and
// the caller is not told, so the remaining seeds are still attempted.
void write_file(const std::string& path, const Bytes& bytes) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

// Puts the low 24 bits of chunk_seed in front of the bytes, lowest byte first: 0x010203 goes out
// as 03 02 01. The top 8 bits are dropped.
Bytes prefix(const Bytes& b, uint32_t chunk_seed) {
  Bytes out = {static_cast<uint8_t>(chunk_seed), static_cast<uint8_t>(chunk_seed >> 8),
               static_cast<uint8_t>(chunk_seed >> 16)};
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Taking the array by reference lets a builder call stand as the second argument: it fills buf and
// returns n before the body copies anything. n must not exceed N; a refused build (0) gives an
// empty vector.
template <size_t N>
Bytes bytes_of(const uint8_t (&buf)[N], size_t n) {
  return Bytes(buf, buf + n);
}

// The frames of a sample receipt, in the order a till sends them.
std::vector<Bytes> receipt_frames() {
  std::vector<Bytes> frames;
  // Static storage keeps these two large buffers off the stack. Reusing them is sound because
  // bytes_of copies each frame before the next builder overwrites it.
  static fr::TextBuffer text;
  static fr::SymbolBuffer symbol;
  uint8_t logo[9], cut[3], drawer[5], self[4];
  uint8_t bar[fr::kBarcodeFrameCapacity], bar_c[fr::kBarcodeCFrameCapacity];
  uint8_t qr1[fr::kQrMethod1FrameCapacity], raw[fr::kRawFrameCapacity];
  uint8_t c128[fr::kCode128FrameSize], h1[fr::kCode128HalfFrameSize], h2[fr::kCode128HalfFrameSize];
  frames.push_back(bytes_of(logo, fr::stored_logo(logo, 1, 1, 0)));
  frames.push_back(bytes_of(text, fr::formatted_text(text, "MERCADO QUILLMAR", 1, 0, 56, 0)));
  frames.push_back(bytes_of(text, fr::text(text, "CNPJ 00.000.000/0001-00", 1, 1, 0, 0)));
  frames.push_back(bytes_of(text, fr::text(text, "1 ARROZ 5KG          22,90", 0, 0, 0, 0)));
  frames.push_back(bytes_of(text, fr::text_lf(text, "TOTAL R$ 22,90", 2, 0, 1, 1, 2)));
  frames.push_back(bytes_of(text, fr::text_180(text, "invertido", 0, 0, 0, 0)));
  frames.push_back(bytes_of(text, fr::text_reverse(text, "reverso", 1, 0, 0)));
  frames.push_back(bytes_of(bar, fr::barcode(bar, 1, 2, 1, 1, 1, "789123456789")));
  frames.push_back(bytes_of(bar_c, fr::barcode_c(bar_c, 1, 8, 1, 1, 2, "{BQUILLMAR")));
  char pairs[] = "10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31";
  char pairs2[sizeof pairs];
  // The Code 128 builders split their list in place, so the second copy has to be taken before
  // code128c turns the commas into NULs. sizeof includes the final NUL.
  std::memcpy(pairs2, pairs, sizeof pairs);
  frames.push_back(bytes_of(c128, fr::code128c(c128, pairs, 1, 1)));
  // One length serves both halves: 22 pairs make two frames of 11 pairs each, equal in size.
  const size_t half = fr::code128_halves(h1, h2, pairs2, 1, 1, 2);
  frames.push_back(bytes_of(h1, half));
  frames.push_back(bytes_of(h2, half));
  frames.push_back(
      bytes_of(qr1, fr::qr_method1(qr1, 1, 2, 4, 1, "https://quillmar.example/nfce?p=1")));
  frames.push_back(bytes_of(symbol, fr::qr_method2(symbol, 1, 2, 4, 1, "QR pelo ESC Z")));
  frames.push_back(bytes_of(symbol, fr::pdf417(symbol, 1, 3, 2, 1, "PDF417 da nota")));
  frames.push_back(bytes_of(symbol, fr::datamatrix(symbol, 1, 2, 2, 3, "DataMatrix")));
  // The payload ends at the first zero, so this list gives 1B 40, then 1B 40 1D 56, then 0A: seven
  // bytes, with the closing 0 left out.
  char list[] = "27,64,29,86,0";
  frames.push_back(bytes_of(raw, fr::raw_command(raw, list)));
  frames.push_back(bytes_of(drawer, fr::drawer_pulse(drawer)));
  frames.push_back(bytes_of(self, fr::self_test(self)));
  frames.push_back(bytes_of(cut, fr::cut(cut)));
  return frames;
}

// Lays out an input as export_args reads it: command, shape, five 32-bit arguments with the high
// byte first, then the text from offset 22. Thus -5 becomes FF FF FF FB. args may hold at most
// five values; those not given stay 0.
Bytes export_seed(uint8_t which, uint8_t shape, std::initializer_list<int32_t> args,
                  const std::string& text) {
  Bytes out = {which, shape};
  int32_t a[5] = {};
  size_t i = 0;
  for (int32_t v : args) a[i++] = v;
  for (int32_t v : a) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int k = 3; k >= 0; --k) out.push_back(static_cast<uint8_t>(u >> (8 * k)));
  }
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "seeds";
  // The empty suffix comes first because mkdir makes one level only: dir must exist before its
  // subdirectories. A directory already there just makes mkdir fail, which is ignored, so the
  // program can be run again.
  for (const char* t : {"", "/vp_stream", "/list_parser", "/export_args", "/text_encoder"}) {
    ::mkdir((dir + t).c_str(), 0755);
  }
  const std::vector<Bytes> frames = receipt_frames();
  Bytes receipt;
  for (size_t i = 0; i < frames.size(); ++i) {
    write_file(dir + "/vp_stream/frame" + std::to_string(i),
               prefix(frames[i], 0x010203u * static_cast<uint32_t>(i + 1)));
    // Frames are joined without their prefixes; the whole receipt gets a single one below.
    receipt.insert(receipt.end(), frames[i].begin(), frames[i].end());
  }
  write_file(dir + "/vp_stream/receipt", prefix(receipt, 0x2A2A2A));

  // Besides plain lists, these cover empty pieces (",,1,,2," counts as two), blanks and signs, a
  // piece with no number, a value too big for 32 bits, and values whose low 8 bits are zero: 256
  // at the head leaves the raw command an empty payload.
  const char* lists[] = {"27,64,10",
                         "10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31",
                         ",,1,,2,", " -1, +2,300,abc,99999999999999999999,0,65", "256,257,-256"};
  int k = 0;
  for (const char* l : lists)
    write_file(dir + "/list_parser/list" + std::to_string(k++), Bytes(l, l + std::strlen(l)));
  std::string many;
  // 98 pieces, one more than a list may carry; the trailing comma adds none.
  for (int i = 0; i < 98; ++i) many += "65,";
  write_file(dir + "/list_parser/too_many", Bytes(many.begin(), many.end()));

  // One seed per command: short text, and the text grown to its limit + 1.
  const uint16_t limits[] = {
      static_cast<uint16_t>(fr::kTextMax),          static_cast<uint16_t>(fr::kTextLfMax),
      static_cast<uint16_t>(fr::kText180Max),       static_cast<uint16_t>(fr::kTextReverseMax),
      static_cast<uint16_t>(fr::kFormattedTextMax), static_cast<uint16_t>(fr::kBarcodeMax),
      static_cast<uint16_t>(fr::kBarcodeCMax),      static_cast<uint16_t>(fr::kQrMethod1Max),
      static_cast<uint16_t>(fr::kSymbolMax),        static_cast<uint16_t>(fr::kSymbolMax),
      static_cast<uint16_t>(fr::kSymbolMax),        9};
  // which indexes limits and also selects the case in export_args, so both must keep the same
  // order and count.
  for (uint8_t which = 0; which < 12; ++which) {
    const std::string base = dir + "/export_args/cmd" + std::to_string(which);
    write_file(base + "_short", export_seed(which, 0, {1, 2, 3, 1, 0}, "QUILLMAR 123"));
    // Shape 1 makes the target repeat the digits up to the length in the fifth argument, modulo
    // 8300. The limits and limit + 1 lie below 8300, so they pass unchanged: 8174 for command 0
    // here, 8175 in the next seed, which must be refused. Commands with a fifth argument also
    // receive that number as its value.
    write_file(base + "_limit",
               export_seed(which, 1, {-1, 7, 300, -5, limits[which]}, "0123456789"));
    write_file(base + "_over",
               export_seed(which, 1, {2, 1, 1, 1, limits[which] + 1}, "0123456789"));
  }
  // Text for qm_text's encoder: the first byte its mode (bit 0 drawing on,
  // bit 1 Windows-1252 in force), then UTF-8 in several scripts.
  const struct {
    uint8_t mode;
    const char* utf8;
  } texts[] = {
      {0, "Recebido de \xC5\x81ukasz, obrigado pela aten\xC3\xA7\xC3\xA3o\n"},
      {2, "Ti\xE1\xBA\xBFng Vi\xE1\xBB\x87t, \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"},
      {1, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D ok \xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1"},
      {0, "bad \xFF\xC3( \x1B@ \xC2\x81 end"}};
  // Numbering restarts for the new directory.
  k = 0;
  for (const auto& t : texts) {
    Bytes seed = {t.mode};
    seed.insert(seed.end(), t.utf8, t.utf8 + std::strlen(t.utf8));
    write_file(dir + "/text_encoder/text" + std::to_string(k++), seed);
  }
  std::printf("seeds written to %s\n", dir.c_str());
  return 0;
}
