// A command frame under construction in a fixed buffer on the caller's stack.
// Builders check the input length before they build, so a frame never
// outgrows its buffer; `put` refuses (and remembers) any byte past the end as
// a second line of defence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/commands.h"

namespace quillmar {

class Frame {
 public:
  template <size_t N>
  explicit Frame(uint8_t (&buffer)[N]) : data_(buffer), capacity_(N) {}

  Frame& put(uint8_t b) {
    if (size_ < capacity_) {
      data_[size_++] = b;
    } else {
      overflow_ = true;
    }
    return *this;
  }

  template <size_t N>
  Frame& put(const uint8_t (&bytes)[N]) {
    return put(bytes, N);
  }

  Frame& put(const void* bytes, size_t n) {
    if (n > capacity_ - size_) {
      overflow_ = true;
      return *this;
    }
    std::memcpy(data_ + size_, bytes, n);
    size_ += n;
    return *this;
  }

  template <size_t N>
  Frame& put(const command::Command<N>& c) {
    return put(c.bytes, N);
  }

  uint8_t* data() { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool ok() const { return !overflow_; }

 private:
  uint8_t* data_;
  size_t capacity_;
  size_t size_ = 0;
  bool overflow_ = false;
};

// Length of a NUL-terminated text, or `limit + 1` as soon as it is known to be
// longer than `limit`: a refused text is never scanned to its end.
inline size_t bounded_length(const char* text, size_t limit) {
  const void* nul = std::memchr(text, 0, limit + 1);
  return nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : limit + 1;
}

}  // namespace quillmar
