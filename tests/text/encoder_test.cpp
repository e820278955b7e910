// The encoder: its code tables against glibc's iconv, the table chosen for
// each run (switch by switch, byte for byte), the double-byte modes, and
// bad input.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <string>
#include <vector>

#include "bytes.h"
#include "core/code_tables.h"
#include "core/profiles.h"
#include "core/text_drawing.h"
#include "core/text_encoding.h"

namespace {

using qtest::Bytes;
using qtest::hex;
using qtest::text_bytes;
using qtest::to_hex;
using qtest::operator+;
using quillmar::Profile;
using quillmar::TextDrawing;
using quillmar::TextState;

const Profile& generic() { return quillmar::profile(1); }

// A profile with the common tables and a double-byte mode.
Profile with_double_byte(const char* encoding, int kanji_code) {
  Profile p = generic();
  p.double_byte = encoding;
  p.kanji_code = kanji_code;
  return p;
}

Bytes encode(const Profile& p, TextState& s, const std::string& utf8, std::string* note = nullptr) {
  std::vector<uint8_t> out;
  quillmar::encode_text(p, s, utf8, out, note);
  return out;
}

Bytes printer_only(const std::string& utf8, std::string* note = nullptr, int table = -1) {
  TextState s;
  s.drawing = TextDrawing::kPrinterOnly;
  s.table = table;
  return encode(generic(), s, utf8, note);
}

// UTF-8 of one byte in an iconv encoding, or "" where it holds none.
std::string iconv_decode(const char* from, const std::string& bytes) {
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return "?open";
  std::string in = bytes;
  char out[32];
  char* ip = in.data();
  char* op = out;
  size_t il = in.size(), ol = sizeof out;
  // Windows-1255 and -1258 hold a letter back until they see whether a
  // combining mark follows: the second call flushes it.
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  const size_t flushed = iconv(cd, nullptr, nullptr, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || flushed == static_cast<size_t>(-1) || il != 0) return "";
  return std::string(out, static_cast<size_t>(op - out));
}

std::string utf8_of(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// The committed tables are what iconv reads each byte as (the generator's
// own rule): a table edited by hand, or a converter that changed, fails.
TEST(CodeTables, EveryByteIsWhatIconvReads) {
  for (const auto& t : quillmar::code_tables::kTables) {
    SCOPED_TRACE(t.name);
    for (int b = 0x80; b < 0x100; ++b) {
      const bool katakana_letter = t.number != 1 || (b >= 0xA1 && b <= 0xDF);
      std::string want =
          katakana_letter ? iconv_decode(t.iconv_name, std::string(1, static_cast<char>(b))) : "";
      if (want.size() == 2 && static_cast<uint8_t>(want[0]) == 0xC2 &&
          static_cast<uint8_t>(want[1]) < 0xA0) {
        want.clear();  // a C1 control: no character to print
      }
      const char16_t have = t.high[b - 0x80];
      EXPECT_EQ(have == 0 ? std::string() : utf8_of(have), want) << "byte " << std::hex << b;
    }
  }
  for (const auto& c : quillmar::code_tables::kWindows1258Composed) {
    EXPECT_EQ(iconv_decode("WINDOWS-1258", {static_cast<char>(c.base), static_cast<char>(c.mark)}),
              utf8_of(c.ch));
  }
}

// Every profile lists only tables the library has data for.
TEST(CodeTables, ProfilesListKnownTables) {
  for (const Profile& p : quillmar::kProfiles) {
    for (const int16_t* n = p.code_tables; *n >= 0; ++n) {
      EXPECT_NE(quillmar::code_table_name(*n), nullptr)
          << "profile " << p.number << " table " << *n;
    }
  }
}

Bytes esc_t(int n) { return {0x1B, 't', static_cast<uint8_t>(n)}; }

// The table in force is kept while it holds the next character; where it
// does not, the table that holds the text farthest is selected (ties: the
// profile's order, Windows-1252 first).
TEST(TableChoice, PolishNameInAPortugueseLine) {
  TextState s;
  const Bytes got = encode(generic(), s, "Recebido de Łukasz Żółkiewski, obrigado pela atenção");
  // Windows-1250 holds Ł Ż ó ł and ç, not ã; Windows-1252 holds the rest.
  // The first table after ESC @ goes before the text (ASCII is in every table).
  const Bytes want = esc_t(45) + text_bytes("Recebido de ") + hex("A3") + text_bytes("ukasz ") +
                     hex("AF F3 B3") + text_bytes("kiewski, obrigado pela aten") + hex("E7") +
                     esc_t(16) + hex("E3") + text_bytes("o");
  EXPECT_EQ(to_hex(got), to_hex(want));
  EXPECT_EQ(s.table, 16);

  // Remembered across calls: ASCII and text table 16 holds need no switch.
  EXPECT_EQ(to_hex(encode(generic(), s, "São Paulo\n")), to_hex(text_bytes("S\xE3o Paulo\n")));
  // After ESC @ (table -1) the first character above ASCII selects again.
  s.table = -1;
  EXPECT_EQ(to_hex(encode(generic(), s, "Olá")), to_hex(esc_t(16) + text_bytes("Ol") + hex("E1")));
}

TEST(TableChoice, EachScriptItsTable) {
  struct Case {
    const char* text;
    Bytes want;
  } cases[] = {
      {"Москва", esc_t(46) + hex("CC EE F1 EA E2 E0")},
      {"Київ", esc_t(46) + hex("CA E8 BF E2")},
      {"Αθήνα", esc_t(47) + hex("C1 E8 DE ED E1")},
      {"İstanbul'da güzel",
       esc_t(48) + hex("DD") + text_bytes("stanbul'da g") + hex("FC") + text_bytes("zel")},
      {"Tiếng Việt", esc_t(52) + text_bytes("Ti") + hex("EA EC") + text_bytes("ng Vi") +
                         hex("EA F2") + text_bytes("t")},
      {"Příliš žluťoučký", esc_t(45) + text_bytes("P") + hex("F8 ED") + text_bytes("li") +
                               hex("9A 20 9E") + text_bytes("lu") + hex("9D") + text_bytes("ou") +
                               hex("E8") + text_bytes("k") + hex("FD")},
      {"ｶﾀｶﾅ", esc_t(1) + hex("B6 C0 B6 C5")},
      {"€ 5", esc_t(16) + hex("80") + text_bytes(" 5")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(to_hex(printer_only(c.text)), to_hex(c.want));
  }
}

// A profile's own list: a printer without PC866 or Windows-1251 prints
// Cyrillic as "?", and one that lists PC866 only gets that.
TEST(TableChoice, OnlyTheProfilesTables) {
  static constexpr int16_t kLatinOnly[] = {16, 2, -1};
  static constexpr int16_t kDosCyrillic[] = {17, -1};
  Profile p = generic();
  p.code_tables = kLatinOnly;
  TextState s;
  s.drawing = TextDrawing::kPrinterOnly;
  std::string note;
  EXPECT_EQ(to_hex(encode(p, s, "Мир é", &note)),
            to_hex(esc_t(16) + text_bytes("??? ") + hex("E9")));
  EXPECT_NE(note.find("U+041C and 2 more printed as \"?\""), std::string::npos) << note;
  p.code_tables = kDosCyrillic;
  s.table = -1;
  EXPECT_EQ(to_hex(encode(p, s, "Мир")), to_hex(esc_t(17) + hex("8C A8 E0")));
}

TEST(DoubleByte, ModesAndTheirCodes) {
  struct Case {
    const char* encoding;
    int kanji_code;
    const char* text;
    Bytes want;
  } cases[] = {
      {"GB18030", -1, "价格 100元", hex("1C 26 BC DB B8 F1") + text_bytes(" 100") + hex("D4 AA")},
      {"BIG5", -1, "價格", hex("1C 26 BB F9 AE E6")},
      {"SHIFT_JIS", 1, "日本語", hex("1C 43 01 1C 26 93 FA 96 7B 8C EA")},
      {"EUC-KR", -1, "한국어", hex("1C 26 C7 D1 B1 B9 BE EE")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    const Profile p = with_double_byte(c.encoding, c.kanji_code);
    TextState s;
    s.drawing = TextDrawing::kPrinterOnly;
    EXPECT_EQ(to_hex(encode(p, s, c.text)), to_hex(c.want));
    EXPECT_EQ(s.kanji, 1);
    // Out of the mode before a code table's character; ASCII stays in it.
    EXPECT_EQ(to_hex(encode(p, s, " ok é")),
              to_hex(text_bytes(" ok ") + hex("1C 2E") + esc_t(16) + hex("E9")));
    EXPECT_EQ(s.kanji, 0);
  }
  // Single-byte tables first: Cyrillic on a GB18030 printer goes through 1251.
  const Profile gb = with_double_byte("GB18030", -1);
  TextState s;
  // After ESC @ the mode is not known (such printers often start in it): it
  // is turned off before the first single-byte character above ASCII.
  EXPECT_EQ(to_hex(encode(gb, s, "Да")), to_hex(hex("1C 2E") + esc_t(46) + hex("C4 E0")));
}

// Bad input: each invalid byte one "?", control characters (a NUL among
// them) one "?" each, and the reason in the note; the rest is printed.
TEST(BadInput, EachBadByteOneQuestionMarkAndTheReason) {
  struct Case {
    std::string text;
    Bytes want;
    const char* reason;
  } cases[] = {
      {"a\xFF"
       "b",
       text_bytes("a?b"), "1 invalid UTF-8 byte printed as \"?\""},
      {"\xC3\xA7\xC3", esc_t(16) + hex("E7") + text_bytes("?"), "1 invalid UTF-8 byte"},
      {"\xE2\x82", text_bytes("??"), "2 invalid UTF-8 bytes"},       // a cut-short euro sign
      {"\xC0\xAF", text_bytes("??"), "2 invalid UTF-8 bytes"},       // an overlong "/"
      {"\xED\xA0\x80", text_bytes("???"), "3 invalid UTF-8 bytes"},  // a surrogate
      {std::string("x\0y", 3), text_bytes("x?y"), "1 control character"},
      {"\x1B@", text_bytes("?@"), "1 control character"},
      {"\u0081\u009d", text_bytes("??"), "2 control characters"},  // C1, not ISO-8859's bytes
      {"a\tb\r\n", text_bytes("a\tb\r\n"), nullptr},
      // A letter and a combining mark no table holds together: the letter
      // printed, the mark one "?"; one they compose into is printed as that.
      {"x\u035D.", text_bytes("x?."), "U+035D printed as \"?\""},
      {"Cafe\u0301", esc_t(16) + text_bytes("Caf") + hex("E9"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_hex(text_bytes(c.text)));
    std::string note;
    EXPECT_EQ(to_hex(printer_only(c.text, &note)), to_hex(c.want));
    if (c.reason == nullptr) {
      EXPECT_EQ(note, "");
    } else {
      EXPECT_NE(note.find(c.reason), std::string::npos) << note;
    }
  }
}

// Printable ASCII with LF, CR and HT goes out as it is in every state but
// text=draw; after ESC @ (no table known) it also leaves the double-byte
// mode unknown, as any text does. DEL and other controls are still "?".
TEST(PlainAscii, SentAsItIs) {
  const std::string receipt = "TOTAL R$ ~{|}  79,16\r\n\tok\n\n";
  const Profile kanji = with_double_byte("SHIFT_JIS", 1);
  struct Case {
    const char* what;
    TextDrawing drawing;
    int table, kanji_before, kanji_after;
  } cases[] = {
      {"auto, after ESC @", TextDrawing::kAuto, -1, 1, -1},
      {"auto, a table in force", TextDrawing::kAuto, 16, 1, 1},
      {"printer only", TextDrawing::kPrinterOnly, 16, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextState s;
    s.drawing = c.drawing;
    s.table = c.table;
    s.kanji = c.kanji_before;
    std::string note = "kept";
    EXPECT_EQ(to_hex(encode(kanji, s, receipt, &note)), to_hex(text_bytes(receipt)));
    EXPECT_EQ(note, "kept");
    EXPECT_EQ(s.kanji, c.kanji_after);
    EXPECT_EQ(s.table, c.table);
  }
  std::string note;
  EXPECT_EQ(to_hex(printer_only("a\x7F"
                                "b",
                                &note)),
            to_hex(text_bytes("a?b")));
  EXPECT_NE(note.find("1 control character"), std::string::npos) << note;
  // A control character or a letter past ASCII anywhere in a long line.
  const std::string line = "0123456789abcdefghijklmnopqrstuvwxyz0123456789";
  for (size_t at : {size_t{0}, size_t{7}, size_t{8}, size_t{13}, line.size() - 1}) {
    SCOPED_TRACE(at);
    for (const char* odd : {"\x1B", "\x7F", "\xC3\xA9"}) {
      const std::string text = line.substr(0, at) + odd + line.substr(at);
      const Bytes got = printer_only(text);
      EXPECT_NE(to_hex(got), to_hex(text_bytes(text)));
      EXPECT_EQ(to_hex(Bytes(got.end() - static_cast<long>(line.size() - at), got.end())),
                to_hex(text_bytes(line.substr(at))));
    }
  }
  if (quillmar::drawing_available()) {
    TextState s;
    s.drawing = TextDrawing::kDraw;
    EXPECT_NE(to_hex(encode(generic(), s, "ok")), to_hex(text_bytes("ok"))) << "not drawn";
  }
}

TEST(BadInput, NothingHoldsItAndDrawingIsOff) {
  std::string note;
  EXPECT_EQ(to_hex(printer_only("ok สวัสดี", &note)), to_hex(text_bytes("ok ??????")));
  EXPECT_EQ(note,
            "U+0E2A and 5 more printed as \"?\": no code table of the printer holds them, "
            "and drawing is off");
}

// Without drawing, right-to-left letters go out in visual order through the
// table that holds them.
TEST(PrinterOnly, HebrewInVisualOrder) {
  EXPECT_EQ(to_hex(printer_only("Total: שלום עולם 5")),
            to_hex(esc_t(49) + text_bytes("Total: ") + hex("ED EC E5 F2 20 ED E5 EC F9") +
                   text_bytes(" 5")));
  // Letter by letter: each keeps its points after it.
  EXPECT_EQ(to_hex(printer_only("שָׁלוֹם")), to_hex(esc_t(49) + hex("ED E5 C9 EC F9 C8 D1")));
}

// Drawing on, but fontconfig finds no font at all (a configuration of no
// directories, set before the first lookup of this process): Hebrew goes
// out in visual order through its table, as without drawing, never in
// logical order (which prints mirrored). Both with text=auto and text=draw.
TEST(NoFonts, HebrewInVisualOrder) {
  char dir[] = "/tmp/qm-nofonts-XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(dir));
  const std::string conf = std::string(dir) + "/fonts.conf";
  { std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n"; }
  ::setenv("FONTCONFIG_FILE", conf.c_str(), 1);
  ASSERT_EQ("", quillmar::drawing_font_for(U'ש')) << "a font was found all the same";
  const Bytes want =
      esc_t(49) + text_bytes("Total: ") + hex("ED EC E5 F2 20 ED E5 EC F9") + text_bytes(" 5");
  for (const TextDrawing mode : {TextDrawing::kAuto, TextDrawing::kDraw}) {
    TextState s;
    s.drawing = mode;
    EXPECT_EQ(to_hex(encode(generic(), s, "Total: שלום עולם 5")), to_hex(want))
        << "mode " << static_cast<int>(mode);
  }
  ::unsetenv("FONTCONFIG_FILE");
  ::unlink(conf.c_str());
  ::rmdir(dir);
}

TEST(Cp1252, WhatTheTwentyEightCallsTake) {
  size_t bad = 0;
  EXPECT_EQ(quillmar::to_cp1252("Ação €5 Ł\xFF", &bad),
            "A\xE7\xE3o \x80"
            "5 ??");
  EXPECT_EQ(bad, 1u);
}

}  // namespace
