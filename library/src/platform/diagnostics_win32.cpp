// Messages on Windows: standard error through the C runtime's descriptor 2,
// unbuffered, and the caller's standard output stream.
#include <io.h>

#include <cstdio>
#include <cstring>

#include "platform.h"

namespace quillmar::platform {

void write_error(const char* text) {
  size_t n = std::strlen(text);
  while (n > 0) {
    const unsigned chunk = n > 0x10000 ? 0x10000u : static_cast<unsigned>(n);
    const int w = ::_write(2, text, chunk);
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

void write_output(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

}  // namespace quillmar::platform
