#include "parser.h"

#include <cstdio>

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
// A command of `pre` name bytes and `params` parameter bytes.
Decision fixed(Op op, uint8_t pre, size_t params, size_t have) {
  if (have < pre + params) return more();
  return {Decision::Done, op, pre, 0};
}
Decision payload(Op op, uint8_t pre, size_t length) {
  return {Decision::Payload, op, pre, length};
}
size_t u16(const uint8_t* p) { return size_t{p[0]} | (size_t{p[1]} << 8); }

Decision classify_esc(const uint8_t* h, size_t n) {
  if (n < 2) return more();
  switch (h[1]) {
    case '@': return fixed(Op::Init, 2, 0, n);
    case 'a': return fixed(Op::Justify, 2, 1, n);
    case '3': return fixed(Op::LineSpacing, 2, 1, n);
    case '2': return fixed(Op::DefaultLineSpacing, 2, 0, n);
    case 't': return fixed(Op::CodeTable, 2, 1, n);
    case 'E': return fixed(Op::Emphasis, 2, 1, n);
    case 'G': return fixed(Op::DoubleStrike, 2, 1, n);
    case 'M': return fixed(Op::Font, 2, 1, n);
    case '!': return fixed(Op::PrintMode, 2, 1, n);
    case '{': return fixed(Op::UpsideDown, 2, 1, n);
    case '-': return fixed(Op::Underline, 2, 1, n);
    case ' ': return fixed(Op::CharSpacing, 2, 1, n);
    case 'd': return fixed(Op::FeedLines, 2, 1, n);
    case 'J': return fixed(Op::FeedDots, 2, 1, n);
    case 'p': return fixed(Op::DrawerPulse, 2, 3, n);
    case 'i':
    case 'm': return fixed(Op::PartialCut, 2, 0, n);
    case 'v': return fixed(Op::PaperSensor, 2, 1, n);
    case 'V': return fixed(Op::Rotate90, 2, 1, n);
    case '$': return fixed(Op::AbsolutePosition, 2, 2, n);
    case '\\': return fixed(Op::RelativePosition, 2, 2, n);
    case 'R': return fixed(Op::International, 2, 1, n);
    case 'c': return fixed(Op::PanelButtons, 2, 2, n);
    case '=': return fixed(Op::Peripheral, 2, 1, n);
    case 'U': return fixed(Op::Unidirectional, 2, 1, n);
    case 'D': return {Decision::UntilNul, Op::TabPositions, 2, 32};
    case 'Z':
      if (n < 7) return more();
      return payload(Op::Symbol, 2, u16(h + 5));
    case '*': {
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
    default: return skip(2);
  }
}

Decision classify_gs(const uint8_t* h, size_t n) {
  if (n < 2) return more();
  switch (h[1]) {
    case 'B': return fixed(Op::Reverse, 2, 1, n);
    case '!': return fixed(Op::CharSize, 2, 1, n);
    case 'w': return fixed(Op::BarWidth, 2, 1, n);
    case 'h': return fixed(Op::BarHeight, 2, 1, n);
    case 'H': return fixed(Op::HriPosition, 2, 1, n);
    case 'f': return fixed(Op::HriFont, 2, 1, n);
    case 'Z': return fixed(Op::SymbolType, 2, 1, n);
    case 'r': return fixed(Op::TransmitStatus, 2, 1, n);
    case 'L': return fixed(Op::LeftMargin, 2, 2, n);
    case 'W': return fixed(Op::PrintAreaWidth, 2, 2, n);
    case 'P': return fixed(Op::MotionUnits, 2, 2, n);
    case 'b': return fixed(Op::Smoothing, 2, 1, n);
    case 'a': return fixed(Op::AutoStatusBack, 2, 1, n);
    case 'I': return fixed(Op::PrinterId, 2, 1, n);
    case 'V': {
      if (n < 3) return more();
      const uint8_t m = h[2];
      const bool with_feed = m == 65 || m == 66 || m == 97 || m == 98 || m == 103 || m == 104;
      return fixed(Op::Cut, 2, with_feed ? 2 : 1, n);
    }
    case 'k': {
      if (n < 3) return more();
      const uint8_t m = h[2];
      if (m <= 6) return {Decision::UntilNul, Op::Barcode, 2, 255};
      if (m >= 65 && m <= 79) {
        if (n < 4) return more();
        return payload(Op::Barcode, 2, h[3]);
      }
      return skip(3);
    }
    case '(':
      if (n < 5) return more();
      return payload(h[2] == 'k' ? Op::SymbolFunction : Op::ExtendedFunction, 3, u16(h + 3));
    case 'v':
      if (n < 3) return more();
      if (h[2] != '0') return skip(2);
      if (n < 8) return more();
      return payload(Op::RasterImage, 3, u16(h + 4) * u16(h + 6));
    default: return skip(2);
  }
}

Decision classify(const uint8_t* h, size_t n) {
  switch (h[0]) {
    case kEsc: return classify_esc(h, n);
    case kGs: return classify_gs(h, n);
    case kFs:
      if (n < 2) return more();
      switch (h[1]) {
        case 'p': return fixed(Op::StoredLogo, 2, 2, n);
        case 'q':
          if (n < 3) return more();
          if (h[2] == 0) return fixed(Op::StoredImages, 2, 1, n);
          return {Decision::Images, Op::StoredImages, 2, h[2]};
        case '&':
        case '.': return fixed(Op::KanjiControl, 2, 0, n);
        case '!':
        case '-':
        case 'C':
        case 'W': return fixed(Op::KanjiControl, 2, 1, n);
        case 'S': return fixed(Op::KanjiControl, 2, 2, n);
        default: return skip(2);
      }
    case kDle:
      if (n < 2) return more();
      switch (h[1]) {
        case 0x04: return fixed(Op::RealtimeStatus, 2, 1, n);
        case 0x05: return fixed(Op::RealtimeRequest, 2, 1, n);
        case 0x14: return fixed(Op::RealtimeCommand, 2, 3, n);
        default: return skip(1);
      }
    case kDc2:
      if (n < 2) return more();
      return h[1] == 'T' ? fixed(Op::SelfTest, 2, 0, n) : skip(1);
    default: return skip(1);
  }
}

const char* kC0[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF",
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
  switch (op) {
    case Op::Text: return "text";
    case Op::Control: return "control byte";
    case Op::LineFeed: return "line feed";
    case Op::CarriageReturn: return "carriage return";
    case Op::Tab: return "tab";
    case Op::FormFeed: return "form feed";
    case Op::Init: return "initialise";
    case Op::Justify: return "justification";
    case Op::LineSpacing: return "line spacing";
    case Op::DefaultLineSpacing: return "default line spacing";
    case Op::CodeTable: return "code table";
    case Op::Emphasis: return "emphasis";
    case Op::DoubleStrike: return "double strike";
    case Op::Font: return "font";
    case Op::PrintMode: return "print mode";
    case Op::UpsideDown: return "upside-down";
    case Op::Underline: return "underline";
    case Op::CharSpacing: return "character spacing";
    case Op::FeedLines: return "print and feed lines";
    case Op::FeedDots: return "print and feed dots";
    case Op::DrawerPulse: return "drawer pulse";
    case Op::PartialCut: return "partial cut";
    case Op::PaperSensor: return "paper sensor status";
    case Op::Symbol: return "two-dimensional symbol";
    case Op::BitImage: return "bit image";
    case Op::Rotate90: return "rotation";
    case Op::AbsolutePosition: return "absolute position";
    case Op::RelativePosition: return "relative position";
    case Op::International: return "international set";
    case Op::PanelButtons: return "panel and sensors";
    case Op::Peripheral: return "peripheral device";
    case Op::Unidirectional: return "unidirectional";
    case Op::TabPositions: return "tab positions";
    case Op::Reverse: return "white/black reverse";
    case Op::Cut: return "cut";
    case Op::CharSize: return "character size";
    case Op::BarWidth: return "barcode module width";
    case Op::BarHeight: return "barcode height";
    case Op::HriPosition: return "HRI position";
    case Op::HriFont: return "HRI font";
    case Op::Barcode: return "barcode";
    case Op::SymbolFunction: return "symbol function";
    case Op::ExtendedFunction: return "extended function";
    case Op::SymbolType: return "symbol type";
    case Op::TransmitStatus: return "transmit status";
    case Op::RasterImage: return "raster image";
    case Op::LeftMargin: return "left margin";
    case Op::PrintAreaWidth: return "print area width";
    case Op::MotionUnits: return "motion units";
    case Op::Smoothing: return "smoothing";
    case Op::AutoStatusBack: return "automatic status back";
    case Op::PrinterId: return "printer ID";
    case Op::StoredLogo: return "stored logo";
    case Op::StoredImages: return "define stored images";
    case Op::KanjiControl: return "kanji control";
    case Op::RealtimeStatus: return "real-time status";
    case Op::RealtimeRequest: return "real-time request";
    case Op::RealtimeCommand: return "real-time command";
    case Op::SelfTest: return "self-test";
    case Op::Unknown: return "unknown";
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
  Command c;
  c.head = {b};
  switch (b) {
    case 0x0A: c.op = Op::LineFeed; break;
    case 0x0D: c.op = Op::CarriageReturn; break;
    case 0x09: c.op = Op::Tab; break;
    case 0x0C: c.op = Op::FormFeed; break;
    case kEsc:
    case kGs:
    case kFs:
    case kDle:
    case kDc2: head_byte(b, sink); return;
    default: c.op = Op::Control; break;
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
