// Streaming ESC/POS parser: bytes in, commands out, no I/O.
//
// The parser gives the same commands whatever the chunking of its input: a
// command is emitted once its last byte has arrived, and a run of text once a
// byte that is not text follows it (or flush_text()/finish() is called, or the
// run reaches kMaxTextRun bytes). Unknown commands are emitted as Op::Unknown
// and skipped. Memory is bounded: a payload keeps at most kMaxPayload bytes
// (the rest is counted in Command::dropped), so no input makes it grow
// without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qvp {

// What a command does. The bytes of each command, its name and its length
// are one row of the command table in parser.cpp.
enum class Op : uint8_t {
  Text,                // printable bytes (data)
  Control,             // a lone control byte with no meaning here (NUL, SOH, ...)
  LineFeed,            // LF
  CarriageReturn,      // CR
  Tab,                 // HT
  FormFeed,            // FF
  Cancel,              // CAN: clears the page of page mode
  Init,                // ESC @
  Justify,             // ESC a n
  LineSpacing,         // ESC 3 n
  DefaultLineSpacing,  // ESC 2
  CodeTable,           // ESC t n
  Emphasis,            // ESC E n
  DoubleStrike,        // ESC G n
  Font,                // ESC M n
  PrintMode,           // ESC ! n
  UpsideDown,          // ESC { n
  Underline,           // ESC - n
  CharSpacing,         // ESC SP n
  FeedLines,           // ESC d n
  FeedDots,            // ESC J n
  DrawerPulse,         // ESC p m t1 t2
  PartialCut,          // ESC i, ESC m
  PaperSensor,         // ESC v n
  Symbol,              // ESC Z p1 p2 p3 nL nH data
  BitImage,            // ESC * m nL nH data
  Rotate90,            // ESC V n
  AbsolutePosition,    // ESC $ nL nH
  RelativePosition,    // ESC \ nL nH
  International,       // ESC R n
  PanelButtons,        // ESC c 5 n (and ESC c 3/4 n)
  Peripheral,          // ESC = n
  Unidirectional,      // ESC U n
  TabPositions,        // ESC D n... NUL
  Reverse,             // GS B n
  Cut,                 // GS V m [n]
  CharSize,            // GS ! n
  BarWidth,            // GS w n
  BarHeight,           // GS h n
  HriPosition,         // GS H n
  HriFont,             // GS f n
  Barcode,             // GS k m d... NUL, or GS k m n d1..dn
  SymbolFunction,      // GS ( k pL pH cn fn ...
  ExtendedFunction,    // ESC ( / GS ( / FS ( fn pL pH ..., GS 8 fn p1..p4 ..., GS D: not drawn
  SymbolType,          // GS Z n
  TransmitStatus,      // GS r n
  RasterImage,         // GS v 0 m xL xH yL yH data
  LeftMargin,          // GS L nL nH
  PrintAreaWidth,      // GS W nL nH
  MotionUnits,         // GS P x y
  Smoothing,           // GS b n
  AutoStatusBack,      // GS a n
  PrinterId,           // GS I n
  StoredLogo,          // FS p n m
  StoredImages,        // FS q n [xL xH yL yH d1..dk]1..n
  KanjiControl,        // FS & / FS . / FS ! n / FS - n / FS C n
  RealtimeStatus,      // DLE EOT n
  RealtimeRequest,     // DLE ENQ n
  RealtimeCommand,     // DLE DC4 fn a b
  SelfTest,            // DC2 T
  PageMode,            // ESC L
  StandardMode,        // ESC S
  PageArea,            // ESC W xL xH yL yH dxL dxH dyL dyH
  PageDirection,       // ESC T n
  PagePrint,           // ESC FF
  VerticalAbsolute,    // GS $ nL nH
  VerticalRelative,    // GS \ nL nH
  Graphics,            // GS ( L pL pH m fn ..., GS 8 L p1 p2 p3 p4 m fn ..., GS D (BMP)
  NotDrawn,            // a command known here that changes nothing on the page
  Unknown,             // bytes of a command this parser does not know, skipped
};

struct Command {
  Op op = Op::Unknown;
  uint8_t pre = 0;            // bytes of `head` that name the command
  std::vector<uint8_t> head;  // the command's bytes up to its payload
  std::vector<uint8_t> data;  // payload: text, barcode or symbol data, image
  uint32_t dropped = 0;       // payload bytes beyond kMaxPayload, not kept
  bool unterminated = false;  // a NUL-terminated payload that hit its limit

  size_t param_count() const { return head.size() - pre; }
  uint8_t param(size_t i) const { return i + pre < head.size() ? head[i + pre] : 0; }
  bool operator==(const Command&) const = default;
};

// The command's name and arguments, one line, e.g. "ESC a 1" or
// "GS k 73 {C..." (text bytes outside printable ASCII as \xHH). A command
// that is not drawn (ExtendedFunction, NotDrawn) says so and names itself:
// "GS ( E 3 0 1 2 3: user setup commands, not drawn".
std::string describe(const Command& c);
const char* op_name(Op op);
// What the command is, by its bytes: "user setup commands", "define NV
// graphics (raster)"; for other commands the name of their operation.
std::string command_name(const Command& c);

class Parser {
 public:
  static constexpr size_t kMaxTextRun = 4096;
  static constexpr size_t kMaxPayload = size_t{1} << 20;
  static constexpr size_t kMaxHead = 16;

  using Sink = std::function<void(Command&)>;

  // Parses bytes; calls `sink` once per finished command, in order.
  void feed(const uint8_t* bytes, size_t n, const Sink& sink);
  void feed(const std::vector<uint8_t>& bytes, const Sink& sink) {
    feed(bytes.data(), bytes.size(), sink);
  }
  // Emits the pending run of text, if any.
  void flush_text(const Sink& sink);
  // End of the stream: emits pending text and drops a command cut short.
  // Returns the number of bytes of the dropped command (0 when none).
  size_t finish(const Sink& sink);

  // Bytes held now (pending text, header, payload): the memory bound.
  size_t held() const { return text_.capacity() + head_.capacity() + payload_.capacity(); }
  // No command begun and no text pending.
  bool idle() const { return mode_ == Mode::Idle && text_.empty(); }

 private:
  enum class Mode { Idle, Head, Payload, UntilNul, Chunks };
  void byte(uint8_t b, const Sink& sink);
  void head_byte(uint8_t b, const Sink& sink);
  void deliver(Command& c, const Sink& sink);
  void finish_payload(const Sink& sink);
  void keep(uint8_t b);
  void chunk_byte(uint8_t b, const Sink& sink);

  Mode mode_ = Mode::Idle;
  std::vector<uint8_t> text_;
  std::vector<uint8_t> head_;
  Command cmd_;  // the command whose payload is being read
  std::vector<uint8_t> payload_;
  size_t remaining_ = 0;  // payload bytes still to come (Payload)
  size_t nul_limit_ = 0;  // longest NUL-terminated payload (UntilNul)
  uint64_t dropped_ = 0;
  // A payload of counted chunks, each a header and a body its header sizes
  // (FS q: xL xH yL yH and x * y * 8 bytes; ESC &: x and x * y bytes).
  size_t chunks_left_ = 0;
  size_t chunk_head_size_ = 0;  // 1 or 4
  size_t chunk_unit_ = 0;       // body bytes per unit the header counts
  uint8_t chunk_head_[4] = {};
  size_t chunk_head_n_ = 0;
};

// Parses a whole stream at once (tests, tools).
std::vector<Command> parse_all(const std::vector<uint8_t>& bytes);

}  // namespace qvp
