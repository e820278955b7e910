#include "parser.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>

namespace qvp {
namespace {

constexpr uint8_t kEsc = 0x1B, kGs = 0x1D, kFs = 0x1C, kDle = 0x10, kDc2 = 0x12, kCan = 0x18;

bool is_text(uint8_t b) { return b >= 0x20; }

struct Decision {
  enum Kind { More, Done, Payload, UntilNul, Chunks, Skip } kind = More;
  Op op = Op::Unknown;
  uint8_t pre = 0;
  size_t length = 0;  // Payload: byte count; UntilNul: longest data; Chunks: chunk count;
                      // Skip: head bytes
  size_t chunk_head = 0, chunk_unit = 0;  // Chunks: header bytes, body bytes per unit
};

Decision more() { return {}; }
Decision skip(size_t k) { return {Decision::Skip, Op::Unknown, 0, k}; }
Decision payload(Op op, uint8_t pre, size_t length) { return {Decision::Payload, op, pre, length}; }
size_t u16(const uint8_t* p) { return size_t{p[0]} | (size_t{p[1]} << 8); }

// --- The variable-length commands: what follows their name -------------------

Decision tab_positions(const uint8_t*, size_t) {  // ESC D n1..nk NUL
  return {Decision::UntilNul, Op::TabPositions, 2, 32};
}
Decision two_dimensional_symbol(const uint8_t* h, size_t n) {  // ESC Z p1 p2 p3 nL nH d1..dn
  if (n < 7) return more();
  return payload(Op::Symbol, 2, u16(h + 5));
}
Decision bit_image(const uint8_t* h, size_t n) {  // ESC * m nL nH d1..dk
  if (n < 5) return more();
  const size_t k = u16(h + 3);
  switch (h[2]) {
    case 0:
    case 1: return payload(Op::BitImage, 2, k);
    case 32:
    case 33: return payload(Op::BitImage, 2, 3 * k);
    default: return skip(5);
  }
}
Decision cut(const uint8_t* h, size_t n) {  // GS V m, or GS V m n with a feed
  if (n < 3) return more();
  const uint8_t m = h[2];
  const bool with_feed = m == 65 || m == 66 || m == 97 || m == 98 || m == 103 || m == 104;
  if (n < (with_feed ? 4u : 3u)) return more();
  return {Decision::Done, Op::Cut, 2, 0};
}
Decision barcode(const uint8_t* h, size_t n) {  // GS k m d1..dk NUL, or GS k m n d1..dn
  if (n < 3) return more();
  const uint8_t m = h[2];
  if (m <= 6) return {Decision::UntilNul, Op::Barcode, 2, 255};
  if (m >= 65 && m <= 79) {
    if (n < 4) return more();
    return payload(Op::Barcode, 2, h[3]);
  }
  return skip(3);
}
Decision raster_image(const uint8_t* h, size_t n) {  // GS v 0 m xL xH yL yH d1..dk
  if (n < 3) return more();
  if (h[2] != '0') return skip(2);
  if (n < 8) return more();
  return payload(Op::RasterImage, 3, u16(h + 4) * u16(h + 6));
}
Decision stored_images(const uint8_t* h, size_t n) {  // FS q n [xL xH yL yH d1..dk]1..n
  if (n < 3) return more();
  if (h[2] == 0) return {Decision::Done, Op::StoredImages, 2, 0};
  return {Decision::Chunks, Op::StoredImages, 2, h[2], 4, 8};
}

// --- The families that carry their own length ---------------------------------

// ESC ( fn pL pH d1..dk, GS ( fn pL pH d1..dk, FS ( fn pL pH d1..dk: k = pL + 256 pH.
Decision short_length_family(const uint8_t* h, size_t n) {
  if (n < 5) return more();
  Op op = Op::ExtendedFunction;
  if (h[0] == kGs && h[2] == 'k') op = Op::SymbolFunction;
  if (h[0] == kGs && h[2] == 'L') op = Op::Graphics;
  return payload(op, 3, u16(h + 3));
}
// GS 8 fn p1 p2 p3 p4 d1..dk: k = p1 + p2 * 2^8 + p3 * 2^16 + p4 * 2^24.
Decision long_length_family(const uint8_t* h, size_t n) {
  if (n < 7) return more();
  const size_t k = size_t{h[3]} | (size_t{h[4]} << 8) | (size_t{h[5]} << 16) | (size_t{h[6]} << 24);
  return payload(h[2] == 'L' ? Op::Graphics : Op::ExtendedFunction, 3, k);
}
// GS D m fn a kc1 kc2 b c d1..dk: a Windows BMP file, whose own header (its
// bytes 2 to 5) gives k. The file's first six bytes stay in the head; one
// that is no BMP file ends the command there.
Decision bmp_graphics(const uint8_t* h, size_t n) {
  if (n < 4) return more();
  if (h[3] != 67 && h[3] != 83) return skip(4);
  if (n < 15) return more();
  if (h[9] != 'B' || h[10] != 'M') return {Decision::Done, Op::ExtendedFunction, 2, 0};
  const size_t size =
      size_t{h[11]} | (size_t{h[12]} << 8) | (size_t{h[13]} << 16) | (size_t{h[14]} << 24);
  return payload(Op::Graphics, 2, size > 6 ? size - 6 : 0);
}
// ESC & y c1 c2 [x d1..d(y * x)]c1..c2: user-defined characters.
Decision user_characters(const uint8_t* h, size_t n) {
  if (n < 5) return more();
  if (h[4] < h[3]) return {Decision::Done, Op::NotDrawn, 2, 0};
  return {Decision::Chunks, Op::NotDrawn, 2, size_t{h[4]} - h[3] + 1u, 1, h[2]};
}
// GS * x y d1..d(x * y * 8): a downloaded bit image.
Decision downloaded_bit_image(const uint8_t* h, size_t n) {
  if (n < 4) return more();
  return payload(Op::NotDrawn, 2, size_t{h[2]} * h[3] * 8);
}
// FS 2 c1 c2 d1..d72: a user-defined kanji character (24 x 24 dots).
Decision user_kanji(const uint8_t*, size_t n) {
  if (n < 4) return more();
  return payload(Op::NotDrawn, 2, 72);
}
// FS g 1 m a1 a2 a3 a4 nL nH d1..dk writes the NV user memory; FS g 2 m a1
// a2 a3 a4 nL nH reads it.
Decision nv_user_memory(const uint8_t* h, size_t n) {
  if (n < 3) return more();
  if (h[2] != 1 && h[2] != 2 && h[2] != '1' && h[2] != '2') return skip(3);
  if (n < 10) return more();
  if (h[2] == 2 || h[2] == '2') return {Decision::Done, Op::NotDrawn, 2, 0};
  return payload(Op::NotDrawn, 2, u16(h + 8));
}
// DLE DC4 fn ...: fn 1 m t (pulse), 2 a b (power off), 3 a n r t1 t2
// (buzzer), 7 m (status), 8 d1..d7 (clear the buffers).
Decision realtime_command(const uint8_t* h, size_t n) {
  if (n < 3) return more();
  size_t extra = 0;
  switch (h[2]) {
    case 1:
    case 2: extra = 2; break;
    case 3: extra = 5; break;
    case 7: extra = 1; break;
    case 8: extra = 7; break;
    default: return skip(3);
  }
  if (n < 3 + extra) return more();
  return {Decision::Done, Op::RealtimeCommand, 2, 0};
}
// DLE EOT n, and DLE EOT 7 a / DLE EOT 8 a.
Decision realtime_status(const uint8_t* h, size_t n) {
  if (n < 3) return more();
  if ((h[2] == 7 || h[2] == 8) && n < 4) return more();
  return {Decision::Done, Op::RealtimeStatus, 2, 0};
}

// --- The command table -------------------------------------------------------

// Every command of two or more bytes, one row each: the byte that leads it
// and the one after (its name), the operation and its name, and the number
// of parameter bytes of a fixed-length command, or the code that reads what
// follows the name of a variable-length one.
struct CommandRow {
  uint8_t lead, second;
  Op op;
  const char* name;
  uint8_t params;
  Decision (*variable)(const uint8_t* head, size_t have) = nullptr;
};

constexpr CommandRow kCommands[] = {
    {kEsc, '@', Op::Init, "initialise", 0},
    {kEsc, 'a', Op::Justify, "justification", 1},
    {kEsc, '3', Op::LineSpacing, "line spacing", 1},
    {kEsc, '2', Op::DefaultLineSpacing, "default line spacing", 0},
    {kEsc, 't', Op::CodeTable, "code table", 1},
    {kEsc, 'E', Op::Emphasis, "emphasis", 1},
    {kEsc, 'G', Op::DoubleStrike, "double strike", 1},
    {kEsc, 'M', Op::Font, "font", 1},
    {kEsc, '!', Op::PrintMode, "print mode", 1},
    {kEsc, '{', Op::UpsideDown, "upside-down", 1},
    {kEsc, '-', Op::Underline, "underline", 1},
    {kEsc, ' ', Op::CharSpacing, "character spacing", 1},
    {kEsc, 'd', Op::FeedLines, "print and feed lines", 1},
    {kEsc, 'J', Op::FeedDots, "print and feed dots", 1},
    {kEsc, 'p', Op::DrawerPulse, "drawer pulse", 3},
    {kEsc, 'i', Op::PartialCut, "partial cut", 0},
    {kEsc, 'm', Op::PartialCut, "partial cut", 0},
    {kEsc, 'v', Op::PaperSensor, "paper sensor status", 1},
    {kEsc, 'V', Op::Rotate90, "rotation", 1},
    {kEsc, '$', Op::AbsolutePosition, "absolute position", 2},
    {kEsc, '\\', Op::RelativePosition, "relative position", 2},
    {kEsc, 'R', Op::International, "international set", 1},
    {kEsc, 'c', Op::PanelButtons, "panel and sensors", 2},
    {kEsc, '=', Op::Peripheral, "peripheral device", 1},
    {kEsc, 'U', Op::Unidirectional, "unidirectional", 1},
    {kEsc, 'D', Op::TabPositions, "tab positions", 0, tab_positions},
    {kEsc, 'Z', Op::Symbol, "two-dimensional symbol", 0, two_dimensional_symbol},
    {kEsc, '*', Op::BitImage, "bit image", 0, bit_image},
    {kGs, 'B', Op::Reverse, "white/black reverse", 1},
    {kGs, '!', Op::CharSize, "character size", 1},
    {kGs, 'w', Op::BarWidth, "barcode module width", 1},
    {kGs, 'h', Op::BarHeight, "barcode height", 1},
    {kGs, 'H', Op::HriPosition, "HRI position", 1},
    {kGs, 'f', Op::HriFont, "HRI font", 1},
    {kGs, 'Z', Op::SymbolType, "symbol type", 1},
    {kGs, 'r', Op::TransmitStatus, "transmit status", 1},
    {kGs, 'L', Op::LeftMargin, "left margin", 2},
    {kGs, 'W', Op::PrintAreaWidth, "print area width", 2},
    {kGs, 'P', Op::MotionUnits, "motion units", 2},
    {kGs, 'b', Op::Smoothing, "smoothing", 1},
    {kGs, 'a', Op::AutoStatusBack, "automatic status back", 1},
    {kGs, 'I', Op::PrinterId, "printer ID", 1},
    {kGs, 'V', Op::Cut, "cut", 0, cut},
    {kGs, 'k', Op::Barcode, "barcode", 0, barcode},
    {kGs, '(', Op::ExtendedFunction, "extended function", 0, short_length_family},
    {kGs, 'v', Op::RasterImage, "raster image", 0, raster_image},
    {kFs, 'p', Op::StoredLogo, "stored logo", 2},
    {kFs, 'q', Op::StoredImages, "define stored images", 0, stored_images},
    {kFs, '&', Op::KanjiControl, "kanji control", 0},
    {kFs, '.', Op::KanjiControl, "kanji control", 0},
    {kFs, '!', Op::KanjiControl, "kanji control", 1},
    {kFs, '-', Op::KanjiControl, "kanji control", 1},
    {kFs, 'C', Op::KanjiControl, "kanji control", 1},
    {kFs, 'W', Op::KanjiControl, "kanji control", 1},
    {kFs, 'S', Op::KanjiControl, "kanji control", 2},
    {kDle, 0x04, Op::RealtimeStatus, "real-time status", 0, realtime_status},
    {kDle, 0x05, Op::RealtimeRequest, "real-time request", 1},
    {kDle, 0x14, Op::RealtimeCommand, "real-time command", 0, realtime_command},
    {kDc2, 'T', Op::SelfTest, "self-test", 0},
    // Page mode.
    {kEsc, 'L', Op::PageMode, "page mode", 0},
    {kEsc, 'S', Op::StandardMode, "standard mode", 0},
    {kEsc, 'W', Op::PageArea, "page mode print area", 8},
    {kEsc, 'T', Op::PageDirection, "page mode print direction", 1},
    {kEsc, 0x0C, Op::PagePrint, "print the page", 0},
    {kGs, '$', Op::VerticalAbsolute, "absolute vertical position", 2},
    {kGs, '\\', Op::VerticalRelative, "relative vertical position", 2},
    // The families that carry a length, beside GS ( above.
    {kEsc, '(', Op::ExtendedFunction, "extended function", 0, short_length_family},
    {kFs, '(', Op::ExtendedFunction, "extended function", 0, short_length_family},
    {kGs, '8', Op::ExtendedFunction, "extended function", 0, long_length_family},
    {kGs, 'D', Op::ExtendedFunction, "BMP graphics", 0, bmp_graphics},
    // Known, and nothing to draw: skipped by their length.
    {kEsc, '4', Op::NotDrawn, "italic", 1},
    {kEsc, '%', Op::NotDrawn, "user-defined character set", 1},
    {kEsc, '&', Op::NotDrawn, "define user-defined characters", 0, user_characters},
    {kEsc, '?', Op::NotDrawn, "cancel a user-defined character", 1},
    {kEsc, 'r', Op::NotDrawn, "print colour", 1},
    {kEsc, 'B', Op::NotDrawn, "beeper", 2},
    {kEsc, 'e', Op::NotDrawn, "print and reverse feed", 1},
    {kEsc, 'u', Op::NotDrawn, "peripheral status", 1},
    {kEsc, '<', Op::NotDrawn, "return home", 0},
    {kGs, '*', Op::NotDrawn, "define downloaded bit image", 0, downloaded_bit_image},
    {kGs, '/', Op::NotDrawn, "print downloaded bit image", 1},
    {kGs, '^', Op::NotDrawn, "execute macro", 3},
    {kGs, ':', Op::NotDrawn, "macro definition", 0},
    {kGs, 'T', Op::NotDrawn, "print position to the line's start", 1},
    {kGs, 'E', Op::NotDrawn, "print speed and head", 1},
    {kGs, '|', Op::NotDrawn, "print density", 1},
    {kGs, 'g', Op::NotDrawn, "maintenance counter", 4},
    {kGs, 'j', Op::NotDrawn, "automatic status back (ink)", 1},
    {kGs, 'c', Op::NotDrawn, "print the counter", 0},
    {kGs, '<', Op::NotDrawn, "initialise the mechanism", 0},
    {kGs, 'z', Op::NotDrawn, "online recovery wait", 3},
    {kFs, '2', Op::NotDrawn, "define a user-defined kanji character", 0, user_kanji},
    {kFs, '?', Op::NotDrawn, "cancel a user-defined kanji character", 2},
    {kFs, 'g', Op::NotDrawn, "NV user memory", 0, nv_user_memory},
};

// The bytes that lead a command, and how many bytes of a command they lead
// that is not in the table are skipped (the rest is parsed afresh).
struct Lead {
  uint8_t byte;
  size_t unknown_skip;
};
constexpr Lead kLeads[] = {{kEsc, 2}, {kGs, 2}, {kFs, 2}, {kDle, 1}, {kDc2, 1}};

// Single bytes with a meaning of their own, and the operations that no row
// names.
struct OtherOp {
  int byte;  // -1: not a single byte
  Op op;
  const char* name;
};
constexpr OtherOp kOtherOps[] = {
    {0x0A, Op::LineFeed, "line feed"},
    {0x0D, Op::CarriageReturn, "carriage return"},
    {0x09, Op::Tab, "tab"},
    {0x0C, Op::FormFeed, "form feed"},
    {kCan, Op::Cancel, "cancel the page"},
    {-1, Op::Text, "text"},
    {-1, Op::Control, "control byte"},
    {-1, Op::SymbolFunction, "symbol function"},
    {-1, Op::Graphics, "graphics"},
    {-1, Op::NotDrawn, "not drawn"},
    {-1, Op::Unknown, "unknown"},
};

int lead_index(uint8_t b) {
  for (size_t i = 0; i < std::size(kLeads); ++i) {
    if (kLeads[i].byte == b) return static_cast<int>(i);
  }
  return -1;
}

// The row of each lead and second byte (-1: none), built once.
const CommandRow* find_row(int lead, uint8_t second) {
  static const auto index = [] {
    std::array<int16_t, std::size(kLeads) * 256> t;
    t.fill(-1);
    for (size_t r = 0; r < std::size(kCommands); ++r) {
      const int l = lead_index(kCommands[r].lead);
      t[static_cast<size_t>(l) * 256 + kCommands[r].second] = static_cast<int16_t>(r);
    }
    return t;
  }();
  const int16_t r = index[static_cast<size_t>(lead) * 256 + second];
  return r < 0 ? nullptr : &kCommands[r];
}

Decision classify(const uint8_t* h, size_t n) {
  const int lead = lead_index(h[0]);
  if (lead < 0) return skip(1);
  if (n < 2) return more();
  const CommandRow* row = find_row(lead, h[1]);
  if (!row) return skip(kLeads[lead].unknown_skip);
  if (row->variable) return row->variable(h, n);
  if (n < 2u + row->params) return more();
  return {Decision::Done, row->op, 2, 0};
}

const char* kC0[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
                       "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                       "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

void append_quoted(std::string& s, const std::vector<uint8_t>& d) {
  s += '"';
  char buf[8];
  for (uint8_t b : d) {
    if (b == '"' || b == '\\') {
      s += '\\';
      s += static_cast<char>(b);
    } else if (b >= 0x20 && b < 0x7F) {
      s += static_cast<char>(b);
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02X", b);
      s += buf;
    }
  }
  s += '"';
}

}  // namespace

const char* op_name(Op op) {
  for (const OtherOp& o : kOtherOps) {
    if (o.op == op) return o.name;
  }
  for (const CommandRow& r : kCommands) {
    if (r.op == op) return r.name;
  }
  return "?";
}

namespace {

// The functions of the families that carry a length, by their lead, their
// second byte and their function byte.
struct FamilyFunction {
  uint8_t lead, second, fn;
  const char* name;
};
constexpr FamilyFunction kFamilyFunctions[] = {
    {kEsc, '(', 'A', "beeper"},
    {kEsc, '(', 'Y', "batch print"},
    {kGs, '(', 'A', "test print"},
    {kGs, '(', 'C', "NV user memory"},
    {kGs, '(', 'D', "real-time commands enabled"},
    {kGs, '(', 'E', "user setup commands"},
    {kGs, '(', 'H', "response request"},
    {kGs, '(', 'K', "print control"},
    {kGs, '(', 'M', "customised values"},
    {kGs, '(', 'N', "character effects"},
    {kGs, '(', 'Q', "line and box drawing"},
    {kFs, '(', 'A', "kanji character style"},
    {kFs, '(', 'C', "character encoding"},
    {kFs, '(', 'E', "receipt enhancement"},
    {kFs, '(', 'L', "label and black mark"},
    {kFs, '(', 'e', "automatic status back (extended)"},
    {kGs, 'D', 67, "define NV graphics (BMP)"},
    {kGs, 'D', 83, "define download graphics (BMP)"},
};

// GS ( L and GS 8 L, by their function byte.
struct GraphicsFunction {
  uint8_t fn;
  const char* name;
};
constexpr GraphicsFunction kGraphicsFunctions[] = {
    {48, "NV graphics capacity"},
    {49, "reference dot density"},
    {50, "print the graphics buffer"},
    {51, "NV graphics capacity left"},
    {52, "download graphics capacity left"},
    {64, "NV graphics key codes"},
    {65, "delete all NV graphics"},
    {66, "delete NV graphics"},
    {67, "define NV graphics (raster)"},
    {68, "define NV graphics (column)"},
    {69, "print NV graphics"},
    {80, "download graphics key codes"},
    {81, "delete all download graphics"},
    {82, "delete download graphics"},
    {83, "define download graphics (raster)"},
    {84, "define download graphics (column)"},
    {85, "print download graphics"},
    {112, "graphics to the print buffer (raster)"},
    {113, "graphics to the print buffer (column)"},
};

}  // namespace

std::string command_name(const Command& c) {
  if (c.op == Op::Graphics && c.head.size() >= 4 && c.head[1] == 'D') {
    for (const FamilyFunction& f : kFamilyFunctions) {
      if (f.lead == kGs && f.second == 'D' && f.fn == c.head[3]) return f.name;
    }
  }
  if (c.op == Op::Graphics) {
    // Function 0 to 2 and 48 to 50 are the same ones.
    const uint8_t fn = c.data.size() >= 2 ? c.data[1] : 0;
    for (const GraphicsFunction& g : kGraphicsFunctions) {
      if (g.fn == fn || (fn < 3 && g.fn == fn + 48)) return g.name;
    }
    return "graphics function " + std::to_string(fn) + ", not known";
  }
  if (c.op == Op::ExtendedFunction && c.head.size() >= 3) {
    const uint8_t fn =
        c.head[0] == kGs && c.head[1] == 'D' && c.head.size() >= 4 ? c.head[3] : c.head[2];
    // GS ( K function 49: the print density, m 0 standard, 1 to 6 darker,
    // 250 to 255 (-6 to -1) lighter.
    if (c.head[0] == kGs && c.head[1] == '(' && fn == 'K' && c.data.size() == 2 &&
        c.data[0] == 49) {
      const int m = c.data[1];
      if (m <= 6) return "print density " + std::string(m > 0 ? "+" : "") + std::to_string(m);
      if (m >= 250) return "print density " + std::to_string(m - 256);
    }
    for (const FamilyFunction& f : kFamilyFunctions) {
      if (f.lead == c.head[0] && f.second == c.head[1] && f.fn == fn) return f.name;
    }
    return "function not known";
  }
  if (c.op == Op::NotDrawn && c.head.size() >= 2) {
    const int lead = lead_index(c.head[0]);
    const CommandRow* row = lead < 0 ? nullptr : find_row(lead, c.head[1]);
    if (row) return row->name;
  }
  return op_name(c.op);
}

std::string describe(const Command& c) {
  std::string s;
  if (c.op == Op::Text) {
    s = "TEXT ";
    append_quoted(s, c.data);
    return s;
  }
  if (c.op == Op::Unknown) s = "UNKNOWN ";
  char buf[40];
  for (size_t i = 0; i < c.head.size(); ++i) {
    const uint8_t b = c.head[i];
    if (i > 0 && s.back() != ' ') s += ' ';
    if (i < c.pre || c.op == Op::Unknown) {
      if (b < 0x20) {
        s += kC0[b];
      } else if (b == 0x20) {
        s += "SP";
      } else if (b < 0x7F && i > 0) {
        s += static_cast<char>(b);
      } else {
        std::snprintf(buf, sizeof buf, "0x%02X", b);
        s += buf;
      }
    } else {
      std::snprintf(buf, sizeof buf, "%u", b);
      s += buf;
    }
  }
  const bool quoted = c.op == Op::Barcode || c.op == Op::Symbol ||
                      (c.op == Op::SymbolFunction && c.data.size() >= 3 && c.data[1] == 80);
  const bool image = c.op == Op::RasterImage || c.op == Op::BitImage || c.op == Op::StoredImages;
  // Commands that may carry much data show the start of it and its size.
  const bool sized = c.op == Op::Graphics || c.op == Op::ExtendedFunction || c.op == Op::NotDrawn;
  if (image) {
    std::snprintf(buf, sizeof buf, " (%zu bytes)", c.data.size());
    s += buf;
  } else if (quoted) {
    size_t skip = c.op == Op::SymbolFunction ? 3 : 0;
    for (size_t i = 0; i < skip; ++i) {
      std::snprintf(buf, sizeof buf, " %u", c.data[i]);
      s += buf;
    }
    s += ' ';
    append_quoted(s, std::vector<uint8_t>(c.data.begin() + static_cast<long>(skip), c.data.end()));
  } else {
    constexpr size_t kShown = 12;
    const size_t shown = sized ? std::min(c.data.size(), kShown) : c.data.size();
    for (size_t i = 0; i < shown; ++i) {
      std::snprintf(buf, sizeof buf, " %u", c.data[i]);
      s += buf;
    }
    if (shown < c.data.size()) {
      std::snprintf(buf, sizeof buf, " ... (%zu bytes)", c.data.size());
      s += buf;
    }
  }
  if (c.dropped) {
    std::snprintf(buf, sizeof buf, " (+%u)", c.dropped);
    s += buf;
  }
  if (c.unterminated) s += " (no NUL)";
  if (c.op == Op::Graphics) s += ": " + command_name(c);
  if (c.op == Op::ExtendedFunction || c.op == Op::NotDrawn) {
    s += ": " + command_name(c) + ", not drawn";
  }
  return s;
}

void Parser::deliver(Command& c, const Sink& sink) { sink(c); }

void Parser::flush_text(const Sink& sink) {
  if (text_.empty()) return;
  Command c;
  c.op = Op::Text;
  c.data.swap(text_);
  text_ = {};
  deliver(c, sink);
}

void Parser::finish_payload(const Sink& sink) {
  Command c = std::move(cmd_);
  c.data = std::move(payload_);
  c.dropped = static_cast<uint32_t>(dropped_);
  payload_ = {};
  cmd_ = {};
  dropped_ = 0;
  mode_ = Mode::Idle;
  deliver(c, sink);
}

void Parser::head_byte(uint8_t b, const Sink& sink) {
  head_.push_back(b);
  const Decision d = classify(head_.data(), head_.size());
  if (d.kind == Decision::More) {
    mode_ = Mode::Head;
    return;
  }
  if (d.kind == Decision::Skip) {
    Command c;
    c.op = Op::Unknown;
    c.head.assign(head_.begin(), head_.begin() + static_cast<long>(d.length));
    c.pre = static_cast<uint8_t>(d.length);
    std::vector<uint8_t> rest(head_.begin() + static_cast<long>(d.length), head_.end());
    head_.clear();
    mode_ = Mode::Idle;
    deliver(c, sink);
    for (uint8_t r : rest) byte(r, sink);
    return;
  }
  cmd_ = {};
  cmd_.op = d.op;
  cmd_.pre = d.pre;
  cmd_.head = head_;
  head_.clear();
  dropped_ = 0;
  payload_.clear();
  if (d.kind == Decision::Done || (d.kind == Decision::Payload && d.length == 0)) {
    mode_ = Mode::Idle;
    Command c = std::move(cmd_);
    cmd_ = {};
    deliver(c, sink);
  } else if (d.kind == Decision::Payload) {
    mode_ = Mode::Payload;
    remaining_ = d.length;
  } else if (d.kind == Decision::Chunks) {
    mode_ = Mode::Chunks;
    chunks_left_ = d.length;
    chunk_head_size_ = d.chunk_head;
    chunk_unit_ = d.chunk_unit;
    chunk_head_n_ = 0;
  } else {
    mode_ = Mode::UntilNul;
    nul_limit_ = d.length;
  }
}

void Parser::keep(uint8_t b) {
  if (payload_.size() < kMaxPayload) {
    payload_.push_back(b);
  } else {
    ++dropped_;
  }
}

// Counted chunks (FS q's images, ESC &'s characters): each a header of
// chunk_head_size_ bytes and the body it sizes, all kept as one payload
// (headers included) up to kMaxPayload.
void Parser::chunk_byte(uint8_t b, const Sink& sink) {
  keep(b);
  if (chunk_head_n_ < chunk_head_size_) {
    chunk_head_[chunk_head_n_++] = b;
    if (chunk_head_n_ < chunk_head_size_) return;
    const size_t units =
        chunk_head_size_ == 4 ? u16(chunk_head_) * u16(chunk_head_ + 2) : size_t{chunk_head_[0]};
    remaining_ = units * chunk_unit_;
    if (remaining_ > 0) return;
  } else if (--remaining_ > 0) {
    return;
  }
  chunk_head_n_ = 0;
  if (--chunks_left_ == 0) finish_payload(sink);
}

void Parser::byte(uint8_t b, const Sink& sink) {
  switch (mode_) {
    case Mode::Head: head_byte(b, sink); return;
    case Mode::Payload:
      keep(b);
      if (--remaining_ == 0) finish_payload(sink);
      return;
    case Mode::Chunks: chunk_byte(b, sink); return;
    case Mode::UntilNul:
      if (b == 0) {
        finish_payload(sink);
      } else if (payload_.size() < nul_limit_) {
        payload_.push_back(b);
      } else {
        cmd_.unterminated = true;
        finish_payload(sink);
        byte(b, sink);
      }
      return;
    case Mode::Idle: break;
  }
  if (is_text(b)) {
    text_.push_back(b);
    if (text_.size() >= kMaxTextRun) flush_text(sink);
    return;
  }
  flush_text(sink);
  if (lead_index(b) >= 0) {
    head_byte(b, sink);
    return;
  }
  Command c;
  c.head = {b};
  c.op = Op::Control;
  for (const OtherOp& o : kOtherOps) {
    if (o.byte == b) c.op = o.op;
  }
  c.pre = 1;
  deliver(c, sink);
}

void Parser::feed(const uint8_t* bytes, size_t n, const Sink& sink) {
  size_t i = 0;
  while (i < n) {
    if (mode_ == Mode::Payload && remaining_ > 1) {
      // Bulk copy all but the payload's last byte, which byte() finishes.
      size_t k = std::min(remaining_ - 1, n - i);
      const size_t room = kMaxPayload > payload_.size() ? kMaxPayload - payload_.size() : 0;
      const size_t keep = std::min(k, room);
      if (payload_.capacity() < payload_.size() + keep) {
        payload_.reserve(std::min(kMaxPayload, payload_.size() + remaining_));
      }
      payload_.insert(payload_.end(), bytes + i, bytes + i + keep);
      dropped_ += k - keep;
      remaining_ -= k;
      i += k;
      continue;
    }
    byte(bytes[i++], sink);
  }
}

size_t Parser::finish(const Sink& sink) {
  flush_text(sink);
  size_t lost = 0;
  if (mode_ == Mode::Head) lost = head_.size();
  if (mode_ == Mode::Payload || mode_ == Mode::UntilNul || mode_ == Mode::Chunks) {
    lost = cmd_.head.size() + payload_.size() + static_cast<size_t>(dropped_);
  }
  mode_ = Mode::Idle;
  chunks_left_ = 0;
  chunk_head_n_ = 0;
  head_.clear();
  head_.shrink_to_fit();
  payload_ = {};
  cmd_ = {};
  dropped_ = 0;
  return lost;
}

std::vector<Command> parse_all(const std::vector<uint8_t>& bytes) {
  std::vector<Command> out;
  Parser p;
  auto sink = [&](Command& c) { out.push_back(std::move(c)); };
  p.feed(bytes, sink);
  p.finish(sink);
  return out;
}

}  // namespace qvp
