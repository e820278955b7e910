// Byte helpers shared by every test, fuzz and bench file: bytes written as
// hex and back, the bytes of a text, and joining byte strings.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace qtest {

using Bytes = std::vector<uint8_t>;

// "1B 40 0A" -> {0x1B, 0x40, 0x0A}; blanks and commas between bytes are ignored.
Bytes hex(const std::string& text);
// {0x1B, 0x40} -> "1B 40", for readable failures.
std::string to_hex(const Bytes& bytes);
// The bytes of a text, without its NUL.
Bytes text_bytes(const std::string& text);
Bytes concat(std::initializer_list<Bytes> parts);
// a followed by b. Bytes is a std::vector, so a file outside namespace qtest
// brings this in with `using qtest::operator+;`.
Bytes operator+(Bytes a, const Bytes& b);

}  // namespace qtest
