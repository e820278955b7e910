// vp_decode FORMAT PICTURE.png: every symbol of one zxing format ("QRCode",
// "EAN13", ...) in a picture of the virtual printer, one a line, its bytes
// in hexadecimal; what the Python tests read the printed codes back with.
#include <cstdio>
#include <string>

#include "harness.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vp_decode FORMAT PICTURE.png\n");
    return 2;
  }
  for (const std::string& s : vptest::decode(argv[2], argv[1])) {
    for (const char c : s) std::printf("%02x", static_cast<unsigned char>(c));
    std::printf("\n");
  }
  return 0;
}
