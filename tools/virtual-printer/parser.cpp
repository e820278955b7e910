#include "parser.h"

#include <array>
#include <cstdio>
#include <iterator>

namespace qvp {
namespace {

constexpr uint8_t kEsc = 0x1B, kGs = 0x1D, kFs = 0x1C, kDle = 0x10, kDc2 = 0x12;

bool is_text(uint8_t b) { return b >= 0x20; }

struct Decision {
  enum Kind { More, Done, Payload, UntilNul, Images, Skip } kind = More;
  Op op = Op::Unknown;
  uint8_t pre = 0;
  size_t length = 0;  // Payload: byte count; UntilNul: longest data; Images: image count;
                      // Skip: head bytes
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
Decision extended_function(const uint8_t* h, size_t n) {  // GS ( fn pL pH d1..dk
  if (n < 5) return more();
  return payload(h[2] == 'k' ? Op::SymbolFunction : Op::ExtendedFunction, 3, u16(h + 3));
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
  return {Decision::Images, Op::StoredImages, 2, h[2]};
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
    {kGs, '(', Op::SymbolFunction, "symbol function", 0, extended_function},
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
    {kDle, 0x04, Op::RealtimeStatus, "real-time status", 1},
    {kDle, 0x05, Op::RealtimeRequest, "real-time request", 1},
    {kDle, 0x14, Op::RealtimeCommand, "real-time command", 3},
    {kDc2, 'T', Op::SelfTest, "self-test", 0},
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
    {-1, Op::Text, "text"},
    {-1, Op::Control, "control byte"},
    {-1, Op::ExtendedFunction, "extended function"},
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
  for (const CommandRow& r : kCommands) {
    if (r.op == op) return r.name;
  }
  for (const OtherOp& o : kOtherOps) {
    if (o.op == op) return o.name;
  }
  return "?";
}

std::string describe(const Command& c) {
  std::string s;
  if (c.op == Op::Text) {
    s = "TEXT ";
    append_quoted(s, c.data);
    return s;
  }
  if (c.op == Op::Unknown) s = "UNKNOWN ";
  char buf[16];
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
    for (uint8_t b : c.data) {
      std::snprintf(buf, sizeof buf, " %u", b);
      s += buf;
    }
  }
  if (c.dropped) {
    std::snprintf(buf, sizeof buf, " (+%u)", c.dropped);
    s += buf;
  }
  if (c.unterminated) s += " (no NUL)";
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
  } else if (d.kind == Decision::Images) {
    mode_ = Mode::Images;
    images_left_ = d.length;
    image_head_n_ = 0;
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

// FS q: n images, each xL xH yL yH and (xL + 256 xH) * (yL + 256 yH) * 8
// bytes, all kept as one payload (headers included) up to kMaxPayload.
void Parser::image_byte(uint8_t b, const Sink& sink) {
  keep(b);
  if (image_head_n_ < 4) {
    image_head_[image_head_n_++] = b;
    if (image_head_n_ < 4) return;
    remaining_ = u16(image_head_) * u16(image_head_ + 2) * 8;
    if (remaining_ > 0) return;
  } else if (--remaining_ > 0) {
    return;
  }
  image_head_n_ = 0;
  if (--images_left_ == 0) finish_payload(sink);
}

void Parser::byte(uint8_t b, const Sink& sink) {
  switch (mode_) {
    case Mode::Head: head_byte(b, sink); return;
    case Mode::Payload:
      keep(b);
      if (--remaining_ == 0) finish_payload(sink);
      return;
    case Mode::Images: image_byte(b, sink); return;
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
  if (mode_ == Mode::Payload || mode_ == Mode::UntilNul || mode_ == Mode::Images) {
    lost = cmd_.head.size() + payload_.size() + static_cast<size_t>(dropped_);
  }
  mode_ = Mode::Idle;
  images_left_ = 0;
  image_head_n_ = 0;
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
