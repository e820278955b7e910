// Sentences in twenty-two languages printed to the virtual printer: the
// text of every run the printer holds comes back from its transcript as
// written, and runs it does not hold are drawn (bit images), never "?".
// Through qm_text where the printer has the common tables; through the
// encoder with a profile of its own where it has a double-byte mode (no
// model profile has one yet).
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bytes.h"
#include "core/code_tables.h"
#include "core/profiles.h"
#include "core/text_encoding.h"
#include "quillmar_printer.h"
#include "virtual_printer.h"

namespace {

using qtest::Bytes;

struct Sentence {
  const char* language;
  const char* text;
  const char* printed;  // what the printer prints as text; null: all of it
  bool drawn;           // a part is drawn
  const char* printer;  // the double-byte mode of the printer it goes to, or ""
};

const Sentence kSentences[] = {
    {"Portuguese", "Açúcar, café e pão: três reais.", nullptr, false, ""},
    {"Spanish", "¿Dónde está el baño? ¡Gracias, señor!", nullptr, false, ""},
    {"French", "Noël à l'hôtel : crème brûlée, œufs, 5 €", nullptr, false, ""},
    {"German", "Größe: übermäßig süß, Straße", nullptr, false, ""},
    {"Polish", "Zażółć gęślą jaźń", nullptr, false, ""},
    {"Czech", "Příliš žluťoučký kůň úpěl ďábelské ódy", nullptr, false, ""},
    {"Hungarian", "Árvíztűrő tükörfúrógép", nullptr, false, ""},
    {"Turkish", "Çok güzel, İstanbul'da şişe ığdır", nullptr, false, ""},
    {"Greek", "Καλημέρα κόσμε, ευχαριστώ", nullptr, false, ""},
    {"Russian", "Съешь же ещё этих мягких французских булок", nullptr, false, ""},
    {"Ukrainian", "Їжак, ґава і європейський сир", nullptr, false, ""},
    {"Bulgarian", "Жълтата дюля беше щастлива", nullptr, false, ""},
    {"Vietnamese", "Tiếng Việt có dấu: phở bò, bánh mì", nullptr, false, ""},
    {"Hebrew", "שלום עולם", "", true, ""},
    {"Arabic", "مرحبا بالعالم", "", true, ""},
    {"Persian", "سلام دنیا", "", true, ""},
    {"Hindi", "नमस्ते दुनिया", "", true, ""},
    {"Thai", "สวัสดีครับ ราคา 100 บาท", " 100 ", true, ""},
    {"Chinese (simplified)", "你好，世界！价格：100元", nullptr, false, "GB18030"},
    {"Chinese (traditional)", "你好，世界！價格：100元", nullptr, false, "BIG5"},
    {"Japanese", "こんにちは世界、ラーメン一杯", nullptr, false, "SHIFT_JIS"},
    {"Korean", "안녕하세요 세계, 김치 한 그릇", nullptr, false, "EUC-KR"},
};

// The printer's text runs (its TEXT lines, unescaped) and the number of bit
// images in a transcript.
struct Read {
  std::string text;
  int bit_images = 0;
};

Read read_transcript(const std::string& txt) {
  Read r;
  size_t at = 0;
  while (at < txt.size()) {
    size_t end = txt.find('\n', at);
    if (end == std::string::npos) end = txt.size();
    const std::string line = txt.substr(at, end - at);
    at = end + 1;
    if (line.compare(0, 8, "ESC * 33") == 0) ++r.bit_images;
    const std::string head = "TEXT \"";
    if (line.compare(0, head.size(), head) != 0 || line.size() < head.size() + 1) continue;
    for (size_t i = head.size(); i + 1 < line.size(); ++i) {
      if (line[i] == '\\' && i + 2 < line.size()) ++i;
      r.text += line[i];
    }
  }
  return r;
}

// One printer per double-byte mode: the virtual printer started with it
// (Shift_JIS through FS C 1 on the default one), and the profile saying so.
struct Printer {
  std::unique_ptr<qtest::VirtualPrinter> process;
  std::string ip;
  quillmar::Profile profile = quillmar::profile(1);
};

TEST(Languages, EachSentenceReadsBackFromTheTranscript) {
  std::map<std::string, Printer> printers;
  for (const auto& [mode, option] : std::map<std::string, std::string>{
           {"", ""}, {"GB18030", ""}, {"SHIFT_JIS", ""}, {"BIG5", "big5"}, {"EUC-KR", "euc-kr"}}) {
    Printer& p = printers[mode];
    std::vector<std::string> args;
    if (!option.empty()) args = {"--double-byte", option};
    p.process = qtest::start_tcp(args, &p.ip);
    ASSERT_TRUE(p.process) << mode;
    std::string name = mode.empty() ? "none" : mode;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_TRUE(quillmar::double_byte_mode(name, &p.profile.double_byte, &p.profile.kanji_code))
        << name;
  }
  for (const Sentence& s : kSentences) {
    SCOPED_TRACE(s.language);
    Printer& p = printers[s.printer];
    if (*s.printer == '\0') {
      qm_printer* q = nullptr;
      ASSERT_EQ(qm_open(&q, ("tcp:" + p.ip).c_str(), "profile=1"), 0) << qm_error(nullptr);
      EXPECT_EQ(qm_begin(q), 0);
      EXPECT_EQ(qm_text(q, s.text), 0);
      EXPECT_STREQ(qm_error(q), "");
      EXPECT_EQ(qm_text(q, "\n"), 0);
      EXPECT_EQ(qm_cut(q, 0), 0);
      EXPECT_EQ(qm_end(q, 1), 0) << qm_error(q);
      qm_close(q);
    } else {
      quillmar::TextState state;
      std::vector<uint8_t> bytes = {0x1B, '@'};
      std::string note;
      quillmar::encode_text(p.profile, state, s.text, bytes, &note);
      EXPECT_EQ(note, "");
      const Bytes end = {'\n', 0x1D, 'V', 0x00};
      bytes.insert(bytes.end(), end.begin(), end.end());
      qtest::Client client(p.ip);
      ASSERT_TRUE(client.connected());
      ASSERT_TRUE(client.send(bytes));
    }
    std::string txt;
    ASSERT_NE(p.process->next_job(8000, &txt), "");
    const Read r = read_transcript(txt);
    EXPECT_EQ(r.text, s.printed != nullptr ? s.printed : s.text) << txt;
    EXPECT_EQ(r.bit_images > 0, s.drawn) << txt;
    if (std::string(s.text).find('?') == std::string::npos) {
      EXPECT_EQ(r.text.find('?'), std::string::npos);
    }
  }
}

// The virtual printer reads every byte of every table as the library's
// data says (each from iconv on its own side).
TEST(Languages, EveryTableReadsBackByteForByte) {
  std::string ip;
  auto printer = qtest::start_tcp({}, &ip);
  ASSERT_TRUE(printer);
  for (const auto& t : quillmar::code_tables::kTables) {
    SCOPED_TRACE(t.name);
    Bytes bytes = {0x1B, '@', 0x1B, 't', static_cast<uint8_t>(t.number)};
    std::u32string want;
    for (int b = 0x80; b < 0x100; ++b) {
      // Windows-1258's marks combine with the letter before them: alone here.
      const char16_t c = t.high[b - 0x80];
      const bool mark = c >= 0x300 && c <= 0x36F;
      if (c == 0 || mark) continue;
      bytes.push_back(static_cast<uint8_t>(b));
      want.push_back(c);
    }
    const Bytes end = {'\n', 0x1D, 'V', 0x00};
    bytes.insert(bytes.end(), end.begin(), end.end());
    qtest::Client client(ip);
    ASSERT_TRUE(client.send(bytes));
    std::string txt;
    ASSERT_NE(printer->next_job(8000, &txt), "");
    std::string utf8;
    for (char32_t c : want) {
      if (c < 0x800) {
        utf8 += static_cast<char>(0xC0 | (c >> 6));
      } else {
        utf8 += static_cast<char>(0xE0 | (c >> 12));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      }
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
    EXPECT_EQ(read_transcript(txt).text, utf8) << txt;
  }
}

}  // namespace
