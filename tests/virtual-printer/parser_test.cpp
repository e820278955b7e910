// The parser against every frame the library sends, and against streams
// that no client should send: chunking, random bytes, cut-short commands.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "parser.h"

namespace {

using qtest::Bytes;
using qtest::hex;
using qvp::Command;
using qvp::Op;
using qvp::Parser;

// Turns commands into their describe() text, one string per command in order, so a test can state
// its expectation as readable strings and a failure prints them.
std::vector<std::string> lines(const std::vector<Command>& cs) {
  std::vector<std::string> out;
  for (const auto& c : cs) out.push_back(qvp::describe(c));
  return out;
}

// Feeds one Parser the stream in pieces of 1 to max_chunk bytes, so a command may be split
// anywhere, even inside its length bytes. The result is meant to be compared with parse_all on the
// same bytes. The generator comes in by reference, so successive calls go on from its state and
// cut differently.
std::vector<Command> parse_chunked(const Bytes& bytes, std::mt19937& rng, size_t max_chunk) {
  std::vector<Command> out;
  Parser p;
  auto sink = [&](Command& c) { out.push_back(c); };
  size_t i = 0;
  std::uniform_int_distribution<size_t> len(1, max_chunk);
  while (i < bytes.size()) {
    // The draw is at least 1, so the loop advances, and the last piece is trimmed to what is left:
    // with 3 bytes remaining and a draw of 7, n is 3.
    const size_t n = std::min(len(rng), bytes.size() - i);
    p.feed(bytes.data() + i, n, sink);
    i += n;
  }
  // Must follow the last piece: it tells the parser that no more bytes will come, so what it still
  // holds is settled one way or the other.
  p.finish(sink);
  return out;
}

// One row of the table: frame is written as hex bytes, commands is the describe() text expected
// from it, and what names the row when a check fails.
struct FrameCase {
  const char* what;
  const char* frame;
  // Parameters appear in decimal while frame is in hex: 1B 33 30 is "ESC 3 48", because 30 hex is
  // 48.
  std::vector<std::string> commands;
};

// The library's frames, byte for byte, and the commands that built them.
const std::vector<FrameCase>& library_frames() {
  // Built on first use and shared by the frame test and the chunking test, so a new row is covered
  // by both. Lengths must agree with the bytes after them: in 1D 6B 49 05 7B 41 31 32 33 0A the 05
  // covers 7B to 33, and 0A is a separate LF. In 1D 28 6B 05 00 31 50 30 41 42 the length 5 counts
  // 31 50 30 as well as "AB".
  static const std::vector<FrameCase> cases = {
      {"cut", "1D 56 00", {"GS V 0"}},
      {"earlier build's cut", "1B 69", {"ESC i"}},
      {"drawer pulse", "1B 70 00 3C 78", {"ESC p 0 60 120"}},
      {"self-test", "1B 40 12 54", {"ESC @", "DC2 T"}},
      {"stored logo", "1B 40 1B 61 01 1C 70 02 03", {"ESC @", "ESC a 1", "FS p 2 3"}},
      {"status, DLE EOT", "10 04 01", {"DLE EOT 1"}},
      {"status, ESC v", "1B 76 01", {"ESC v 1"}},
      {"drawer status", "1D 72 02", {"GS r 2"}},
      {"raw command", "1B 40 1B 69 0A", {"ESC @", "ESC i", "LF"}},
      {"text",
       "1B 40 1B 61 01 1B 33 30 1B 74 10 1B 45 01 1B 4D 01 41 42 0A",
       {"ESC @", "ESC a 1", "ESC 3 48", "ESC t 16", "ESC E 1", "ESC M 1", "TEXT \"AB\"", "LF"}},
      {"text with a feed",
       "1B 40 1B 61 02 1B 33 45 1B 74 10 1B 45 00 1B 4D 00 41 42 1B 64 03",
       {"ESC @", "ESC a 2", "ESC 3 69", "ESC t 16", "ESC E 0", "ESC M 0", "TEXT \"AB\"",
        "ESC d 3"}},
      {"upside-down text",
       "1B 40 1B 61 01 1B 33 15 1B 74 10 1B 45 01 1B 4D 00 1B 7B 01 41 42 0A",
       {"ESC @", "ESC a 1", "ESC 3 21", "ESC t 16", "ESC E 1", "ESC M 0", "ESC { 1", "TEXT \"AB\"",
        "LF"}},
      {"reverse text",
       "1B 40 1B 61 00 1B 33 40 1B 74 10 1B 4D 01 1D 42 01 41 42 0A",
       {"ESC @", "ESC a 0", "ESC 3 64", "ESC t 16", "ESC M 1", "GS B 1", "TEXT \"AB\"", "LF"}},
      {"formatted text",
       "1B 40 1B 61 01 1B 33 35 1B 74 10 1B 21 30 41 42 0A",
       {"ESC @", "ESC a 1", "ESC 3 53", "ESC t 16", "ESC ! 48", "TEXT \"AB\"", "LF"}},
      {"text with line feeds and a byte above 7F",
       "1B 40 1B 61 00 1B 33 20 1B 74 10 1B 45 00 1B 4D 00 41 0A E7 0A",
       {"ESC @", "ESC a 0", "ESC 3 32", "ESC t 16", "ESC E 0", "ESC M 0", "TEXT \"A\"", "LF",
        "TEXT \"\\xE7\"", "LF"}},
      {"barcode, NUL-terminated",
       "1B 40 1B 61 01 1D 77 02 1D 68 32 1D 48 02 1D 6B 02 41 31 00 0A",
       {"ESC @", "ESC a 1", "GS w 2", "GS h 50", "GS H 2", "GS k 2 \"A1\"", "LF"}},
      {"barcode, length-prefixed",
       "1B 40 1B 61 00 1D 77 02 1D 68 32 1D 48 02 1D 6B 49 05 7B 41 31 32 33 0A",
       {"ESC @", "ESC a 0", "GS w 2", "GS h 50", "GS H 2", "GS k 73 5 \"{A123\"", "LF"}},
      {"empty barcode", "1D 6B 43 00 0A", {"GS k 67 0 \"\"", "LF"}},
      {"Code 128 set C",
       "1B 40 1B 61 01 1D 77 02 1D 68 32 1D 48 00 1D 6B 49 18 7B 43 0A 0B 0C 0D 0E 0F 10 11 12 13 "
       "14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 0D 0A",
       {"ESC @", "ESC a 1", "GS w 2", "GS h 50", "GS H 0",
        "GS k 73 24 \"{C\\x0A\\x0B\\x0C\\x0D\\x0E\\x0F\\x10\\x11\\x12\\x13\\x14\\x15\\x16\\x17"
        "\\x18\\x19\\x1A\\x1B\\x1C\\x1D\\x1E\\x1F\"",
        "CR", "LF"}},
      {"QR method 1",
       "1B 40 1B 61 01 1D 28 6B 04 00 31 41 31 00 1D 28 6B 03 00 31 43 04 1D 28 6B 03 00 31 45 30 "
       "1D 28 6B 05 00 31 50 30 41 42 1D 28 6B 03 00 31 51 30 00 00 0A",
       {"ESC @", "ESC a 1", "GS ( k 4 0 49 65 49 0", "GS ( k 3 0 49 67 4", "GS ( k 3 0 49 69 48",
        "GS ( k 5 0 49 80 48 \"AB\"", "GS ( k 3 0 49 81 48", "NUL", "NUL", "LF"}},
      {"QR method 2",
       "1B 40 1B 61 01 1D 5A 02 1B 5A 31 4C 04 02 00 41 42",
       {"ESC @", "ESC a 1", "GS Z 2", "ESC Z 49 76 4 2 0 \"AB\""}},
      {"PDF417",
       "1B 40 1B 61 01 1D 5A 00 1B 5A 05 02 03 02 00 41 42",
       {"ESC @", "ESC a 1", "GS Z 0", "ESC Z 5 2 3 2 0 \"AB\""}},
      {"DataMatrix",
       "1B 40 1B 61 01 1D 5A 01 1B 5A 01 08 01 02 00 41 42",
       {"ESC @", "ESC a 1", "GS Z 1", "ESC Z 1 8 1 2 0 \"AB\""}},
      {"empty two-dimensional symbol",
       "1B 40 1B 61 00 1D 5A 00 1B 5A 1E 08 06 00 00",
       {"ESC @", "ESC a 0", "GS Z 0", "ESC Z 30 8 6 0 0 \"\""}},
  };
  return cases;
}

TEST(Parser, EveryLibraryFrameParsesToTheCommandsThatBuiltIt) {
  for (const auto& c : library_frames()) {
    EXPECT_EQ(c.commands, lines(qvp::parse_all(hex(c.frame)))) << c.what;
  }
}

TEST(Parser, LongPayloadsKeepTheirLength) {
  // A 300-byte QR text: the store command's length is 303 (2F 01).
  Bytes frame = hex("1D 28 6B 2F 01 31 50 30");
  // The length is sent low byte first, 2F + 01 x 256 = 47 + 256 = 303, and it counts the three
  // bytes 31 50 30 before these 300. A parser that ignored the high byte would stop after 47 and
  // turn the rest into text.
  frame.insert(frame.end(), 300, 'x');
  frame.push_back(0x0A);
  const auto cs = qvp::parse_all(frame);
  ASSERT_EQ(2u, cs.size());
  EXPECT_EQ(Op::SymbolFunction, cs[0].op);
  EXPECT_EQ(303u, cs[0].data.size());
  EXPECT_EQ(Op::LineFeed, cs[1].op);
}

TEST(Parser, ChunkingNeverChangesTheCommands) {
  // The fixed seed makes the random streams the same on each run, so a failing stream number can
  // be reproduced.
  std::mt19937 rng(12345);
  std::vector<Bytes> streams;
  Bytes all;
  for (const auto& c : library_frames()) {
    const Bytes f = hex(c.frame);
    all.insert(all.end(), f.begin(), f.end());
  }
  // The frames are joined into one stream, so a piece can also hold the end of one command and the
  // start of the next.
  streams.push_back(all);
  for (int s = 0; s < 4; ++s) {
    Bytes r(20000);
    for (auto& b : r) b = static_cast<uint8_t>(rng());
    streams.push_back(r);
  }
  // Random bytes drawn from the command starters, so commands nest densely.
  const uint8_t starters[] = {0x1B, 0x1D, 0x1C, 0x10, 0x12, 0x00, 0x0A, 'k', '(', 'v',
                              '0',  'Z',  'a',  'p',  0x41, 0x02, 0x05, '8', 'L', 'D',
                              '&',  'g',  0x14, 0x0C, 0x18, 'W',  0x01, 0x03};
  Bytes dense(20000);
  // The array's elements are one byte each, so sizeof is also their number, 28, and the remainder
  // is a valid index.
  for (auto& b : dense) b = starters[rng() % sizeof starters];
  streams.push_back(dense);

  for (size_t s = 0; s < streams.size(); ++s) {
    const auto whole = qvp::parse_all(streams[s]);
    // Two empty results would compare equal and prove nothing, so the reference parse must contain
    // something.
    ASSERT_FALSE(whole.empty());
    // With a maximum of 1 the draw can only be 1, which puts a boundary between all neighbouring
    // bytes. The larger limits below add pieces that hold several commands at once.
    EXPECT_EQ(whole, parse_chunked(streams[s], rng, 1)) << "byte by byte, stream " << s;
    EXPECT_EQ(whole, parse_chunked(streams[s], rng, 7)) << "small chunks, stream " << s;
    EXPECT_EQ(whole, parse_chunked(streams[s], rng, 5000)) << "large chunks, stream " << s;
  }
}

// Every family that carries a length is read by it, whatever the function,
// and the bytes after it parse afresh: none of its bytes becomes text.
TEST(Parser, LengthCarryingCommandsAreReadByTheirLength) {
  struct Case {
    const char* what;
    const char* bytes;
    std::vector<std::string> commands;
  };
  // Where a case ends in a spare letter, that letter checks the length: reading too few bytes adds
  // commands or text before it, reading too many swallows it. GS D counts 16 bytes (10 00 00 00)
  // from 42 4D, which leaves 49 as "I". ESC & takes 3 x 2 = 6 bytes, then 1 x 2 = 2. GS * takes 1
  // x 1 x 8 = 8. FS g 1 is followed by its 2 data bytes, while FS g 2 has a length of 5 but no
  // data.
  const std::vector<Case> cases = {
      {"GS ( of a function not known, its data a command and text",
       "1D 28 59 03 00 1B 40 41 42",
       {"GS ( Y 3 0 27 64 65: function not known, not drawn", "TEXT \"B\""}},
      {"ESC ( A",
       "1B 28 41 04 00 61 64 01 0A 43",
       {"ESC ( A 4 0 97 100 1 10: beeper, not drawn", "TEXT \"C\""}},
      {"FS ( C",
       "1C 28 43 02 00 30 02 43",
       {"FS ( C 2 0 48 2: character encoding, not drawn", "TEXT \"C\""}},
      {"GS 8 L: four length bytes",
       "1D 38 4C 02 00 00 00 30 32 43",
       {"GS 8 L 2 0 0 0 48 50: print the graphics buffer", "TEXT \"C\""}},
      {"GS ( L function 2 is 50",
       "1D 28 4C 02 00 30 02",
       {"GS ( L 2 0 48 2: print the graphics buffer"}},
      {"GS D: the BMP's own size",
       "1D 44 30 53 30 41 31 01 31 42 4D 10 00 00 00 1B 40 41 42 43 44 45 46 47 48 49",
       {"GS D 48 83 48 65 49 1 49 66 77 16 0 0 0 27 64 65 66 67 68 69 70 71 72: define download "
        "graphics (BMP)",
        "TEXT \"I\""}},
      {"ESC &: two characters of 3 x 2 bytes and 1 x 2",
       "1B 26 02 41 42 03 01 02 03 04 05 06 01 07 08 43",
       {"ESC & 2 65 66 3 1 2 3 4 5 6 1 7 8: define user-defined characters, not drawn",
        "TEXT \"C\""}},
      {"GS * x y",
       "1D 2A 01 01 01 02 03 04 05 06 07 08 43",
       {"GS * 1 1 1 2 3 4 5 6 7 8: define downloaded bit image, not drawn", "TEXT \"C\""}},
      {"FS g 1 writes, FS g 2 reads",
       "1C 67 31 00 00 00 00 00 02 00 1B 40 1C 67 32 00 00 00 00 00 05 00 43",
       {"FS g 49 0 0 0 0 0 2 0 27 64: NV user memory, not drawn",
        "FS g 50 0 0 0 0 0 5 0: NV user memory, not drawn", "TEXT \"C\""}},
      {"DLE DC4 by function",
       "10 14 08 01 03 14 01 06 02 08 10 14 03 01 02 03 04 05 10 14 07 01 43",
       {"DLE DC4 8 1 3 20 1 6 2 8", "DLE DC4 3 1 2 3 4 5", "DLE DC4 7 1", "TEXT \"C\""}},
      {"DLE EOT 7 takes one more byte", "10 04 07 01 43", {"DLE EOT 7 1", "TEXT \"C\""}},
      {"page mode",
       "1B 4C 1B 57 00 00 00 00 40 02 2C 01 1B 54 01 1D 24 28 00 1D 5C FF FF 18 1B 0C 0C 1B 53",
       {"ESC L", "ESC W 0 0 0 0 64 2 44 1", "ESC T 1", "GS $ 40 0", "GS \\ 255 255", "CAN",
        "ESC FF", "FF", "ESC S"}},
      {"fixed-length commands not drawn",
       "1B 34 01 1B 42 01 02 1D 7C 04 43",
       {"ESC 4 1: italic, not drawn", "ESC B 1 2: beeper, not drawn",
        "GS | 4: print density, not drawn", "TEXT \"C\""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.commands, lines(qvp::parse_all(hex(c.bytes)))) << c.what;
  }
}

TEST(Parser, ALongGraphicsCommandKeepsItsBoundAndItsEnd) {
  // GS 8 L announcing 2 MiB: the parser keeps kMaxPayload bytes, counts the
  // rest, and reads the text after it as text.
  const size_t n = 2 * Parser::kMaxPayload;
  // The length bytes 00 00 20 00, low byte first, are 0x200000 = 2,097,152. They must equal n, so
  // this header has to change whenever kMaxPayload does.
  Bytes b = hex("1D 38 4C 00 00 20 00");
  b.insert(b.end(), n, 0x55);
  b.push_back('Z');
  const auto cs = qvp::parse_all(b);
  ASSERT_EQ(2u, cs.size());
  EXPECT_EQ(Op::Graphics, cs[0].op);
  EXPECT_EQ(Parser::kMaxPayload, cs[0].data.size());
  // Kept and dropped bytes add up to the announced length, so a reader of the command can still
  // tell its full size.
  EXPECT_EQ(n - Parser::kMaxPayload, cs[0].dropped);
  EXPECT_EQ("TEXT \"Z\"", qvp::describe(cs[1]));
}

TEST(Parser, MegabytesOfRandomBytesStayWithinABound) {
  std::mt19937 rng(777);
  Parser p;
  size_t commands = 0, max_held = 0;
  auto sink = [&](Command& c) {
    ++commands;
    EXPECT_LE(c.data.size(), Parser::kMaxPayload);
  };
  Bytes chunk(65536);
  for (int i = 0; i < 64; ++i) {  // 4 MiB
    for (auto& b : chunk) b = static_cast<uint8_t>(rng());
    p.feed(chunk, sink);
    // Sampled after each piece, so it measures what the parser carries over from one feed to the
    // next, not its peak inside a call.
    max_held = std::max(max_held, p.held());
  }
  p.finish(sink);
  // Guards against a parser that stays within its bound by swallowing the stream as one long
  // payload.
  EXPECT_GT(commands, 10000u);
  // Room for one full payload, two full text runs and a small allowance. The bound does not depend
  // on how many bytes were fed.
  EXPECT_LE(max_held, Parser::kMaxPayload + 2 * Parser::kMaxTextRun + 64);
}

TEST(Parser, UnknownCommandsAreSkippedAndParsingGoesOn) {
  // How much is skipped depends on where the command stops making sense. 1B 7E goes as a pair, but
  // after 10 only the DLE is dropped, so 78 stays as the "x" of "xC". 1D 6B C8 goes as three
  // bytes, and 44 is text again.
  EXPECT_EQ((std::vector<std::string>{"UNKNOWN ESC ~", "TEXT \"AB\"", "UNKNOWN DLE", "TEXT \"xC\"",
                                      "UNKNOWN GS k 0xC8", "TEXT \"D\"", "LF"}),
            lines(qvp::parse_all(hex("1B 7E 41 42 10 78 43 1D 6B C8 44 0A"))));
}

TEST(Parser, PayloadsAreBounded) {
  // GS v 0 announcing 65535 x 65535 bytes: the parser keeps kMaxPayload of
  // them and counts the rest; a NUL-terminated barcode stops after 255 bytes.
  Bytes big = hex("1D 76 30 00 10 00 00 01");  // 16 bytes x 256 rows = 4096
  big.insert(big.end(), 4096, 0xFF);
  big.push_back('A');
  auto cs = qvp::parse_all(big);
  ASSERT_EQ(2u, cs.size());
  EXPECT_EQ(4096u, cs[0].data.size());
  EXPECT_EQ("TEXT \"A\"", qvp::describe(cs[1]));

  Bytes huge = hex("1D 76 30 00 FF FF FF FF");
  // Far less than the announced 65535 x 65535 = 4,294,836,225 bytes, yet enough to pass the limit.
  // That product fits in 32 unsigned bits but not in 32 signed ones.
  const size_t n = Parser::kMaxPayload + 1000;
  huge.insert(huge.end(), n, 0x55);
  Parser p;
  std::vector<Command> got;
  p.feed(huge, [&](Command& c) { got.push_back(c); });
  EXPECT_TRUE(got.empty());  // still inside the image
  EXPECT_LE(p.held(), Parser::kMaxPayload + 64);
  // finish returns the number of bytes in the unfinished command: the 8 header bytes, the kept
  // payload and the 1000 beyond the limit, although those were not held.
  EXPECT_EQ(huge.size(), p.finish([&](Command& c) { got.push_back(c); }));
  EXPECT_TRUE(got.empty());

  Bytes unterminated = hex("1D 6B 04");
  unterminated.insert(unterminated.end(), 300, 'A');
  cs = qvp::parse_all(unterminated);
  ASSERT_EQ(2u, cs.size());
  // The flag tells a barcode ended by the limit from one ended by its NUL. Of the 300 letters, 255
  // go to the barcode and the remaining 45 are read as text.
  EXPECT_TRUE(cs[0].unterminated);
  EXPECT_EQ(255u, cs[0].data.size());
  EXPECT_EQ(Bytes(45, 'A'), cs[1].data);
}

TEST(Parser, ACommandCutShortIsDroppedAtTheEnd) {
  Parser p;
  std::vector<std::string> got;
  auto sink = [&](Command& c) { got.push_back(qvp::describe(c)); };
  p.feed(hex("41 42 1D 6B 49 05 7B 41"), sink);
  // The text is delivered before finish, because the 1D after it ends the run. The barcode
  // announces 5 bytes and gets 2, so it is still waiting.
  EXPECT_EQ((std::vector<std::string>{"TEXT \"AB\""}), got);
  // The six bytes are 1D 6B 49 05 7B 41. "AB" is not counted, since it was already delivered.
  EXPECT_EQ(6u, p.finish(sink));
  EXPECT_EQ(1u, got.size());
  // The parser starts afresh: the next bytes are not swallowed as data.
  p.feed(hex("1B 61 01"), sink);
  EXPECT_EQ("ESC a 1", got.back());
}

TEST(Parser, TextRunsAreCutAtAFixedLength) {
  const Bytes text(Parser::kMaxTextRun + 10, 'x');
  const auto cs = qvp::parse_all(text);
  // A run over the limit is split, not shortened: the 10 extra bytes arrive as a second text
  // command.
  ASSERT_EQ(2u, cs.size());
  EXPECT_EQ(Parser::kMaxTextRun, cs[0].data.size());
  EXPECT_EQ(10u, cs[1].data.size());
}

}  // namespace

namespace {

TEST(Parser, StoredImageDefinitionsAreOneCommandWhateverTheChunking) {
  // FS q 2: a 16 x 8 dot image (16 bytes), a 8 x 16 one (16 bytes), then text.
  Bytes frame = hex("1C 71 02 02 00 01 00");
  // Sizes are in units of 8 dots, low byte first: 02 00 01 00 is 2 x 8 = 16 columns of 1 byte. The
  // second header, 01 00 02 00, is 8 columns of 2 bytes, also 16.
  frame.insert(frame.end(), 16, 0xAA);
  const Bytes second = hex("01 00 02 00");
  frame.insert(frame.end(), second.begin(), second.end());
  // 1B is ESC, so a parser that lost count of the image data would report commands here.
  frame.insert(frame.end(), 16, 0x1B);  // image data, not commands
  frame.push_back('A');
  std::mt19937 rng(99);
  const auto whole = qvp::parse_all(frame);
  // The 40 bytes are both headers and both images, 4 + 16 + 4 + 16; the 1C 71 02 in front is not
  // counted.
  EXPECT_EQ((std::vector<std::string>{"FS q 2 (40 bytes)", "TEXT \"A\""}), lines(whole));
  EXPECT_EQ(whole, parse_chunked(frame, rng, 1));
  EXPECT_EQ(whole, parse_chunked(frame, rng, 5));
  // Cut short in the second image's header: every byte is counted as dropped.
  Parser p;
  std::vector<Command> got;
  auto sink = [&](Command& c) { got.push_back(c); };
  // The command's 3 bytes, the first header, the first image and half of the second header: 25
  // bytes, ending before the second image's size is known.
  p.feed(frame.data(), 3 + 4 + 16 + 2, sink);
  EXPECT_EQ(3u + 4 + 16 + 2, p.finish(sink));
  EXPECT_TRUE(got.empty());
  // FS q 0 defines nothing and takes no data.
  EXPECT_EQ((std::vector<std::string>{"FS q 0 (0 bytes)", "TEXT \"A\""}),
            lines(qvp::parse_all(hex("1C 71 00 41"))));
}

}  // namespace

namespace {

TEST(Parser, EveryOperationHasARowOrAName) {
  // An operation added without its row in the command table has no name.
  for (int op = 0; op <= static_cast<int>(Op::Unknown); ++op) {
    // The loop covers the whole enumeration only while its values run from 0 without gaps and
    // Unknown stays last; an operation placed after Unknown would not be checked.
    EXPECT_STRNE("?", qvp::op_name(static_cast<Op>(op))) << "operation " << op;
  }
  // Pins one name to its exact text, since the loop alone would accept any string other than "?".
  EXPECT_STREQ("define stored images", qvp::op_name(Op::StoredImages));
}

}  // namespace
