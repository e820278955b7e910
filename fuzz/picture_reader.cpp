// The command's picture reader (PNG and JPEG of any header, size and colour
// type) on any bytes: it either refuses with a reason or gives a grey
// picture of the size its header said, within kMaxSourcePixels; never a
// crash, a leak or memory past the fuzzer's bound. The first byte, when it
// is 'P' or 'J', is replaced by a PNG or JPEG signature, so that most inputs
// reach the decoders.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "picture.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "picture_reader: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  static const uint8_t kJpeg[3] = {0xFF, 0xD8, 0xFF};
  std::vector<uint8_t> in;
  if (size > 0 && data[0] == 'P') {
    in.assign(kPng, kPng + 8);
    in.insert(in.end(), data + 1, data + size);
  } else if (size > 0 && data[0] == 'J') {
    in.assign(kJpeg, kJpeg + 3);
    in.insert(in.end(), data + 1, data + size);
  } else {
    in.assign(data, data + size);
  }
  qcli::Grey g;
  std::string error;
  if (qcli::read_picture_bytes(in.data(), in.size(), &g, &error)) {
    check(g.width > 0 && g.height > 0, "a picture without pixels");
    check(static_cast<long>(g.width) * g.height <= qcli::kMaxSourcePixels, "past the pixel bound");
    check(g.px.size() == static_cast<size_t>(g.width) * static_cast<size_t>(g.height),
          "the pixels do not fill the picture");
  } else {
    check(!error.empty(), "a refusal without a reason");
  }
  return 0;
}
