// One-bit pictures (one byte a dot, 1 = black) and their PNG files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace qvp {

// Memory for dots that is zero when handed out, so that nothing zeroes it a
// second time: a large block is anonymous mapped memory (the kernel hands
// out zero pages as they are first touched), or the last one a Bitmap gave
// back, zeroed once as it went (Bitmap::scrub); a small one is calloc'd.
// Value-initialising a dot (vector(n), resize(n)) therefore writes nothing.
// That holds over memory no dot has been written to yet: a vector that has
// shrunk grows back with resize(n, 0), never resize(n), and a Bitmap that
// shrinks its dots zeroes what it cuts off.
void* allocate_zeroed(size_t bytes);
void release_zeroed(void* p, size_t bytes);

template <typename T>
struct ZeroedAllocator {
  using value_type = T;
  ZeroedAllocator() = default;
  template <typename U>
  ZeroedAllocator(const ZeroedAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(allocate_zeroed(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { release_zeroed(p, n * sizeof(T)); }
  template <typename U>
  void construct(U*) noexcept {}  // value-initialised: zero already
  template <typename U, typename... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  template <typename U>
  bool operator==(const ZeroedAllocator<U>&) const {
    return true;
  }
};

// Dots, row-major, one byte each.
using Dots = std::vector<uint8_t, ZeroedAllocator<uint8_t>>;

struct Bitmap {
  int width = 0;
  int height = 0;
  Dots dots;  // row-major, 1 = black

  Bitmap() = default;
  // All white, from zeroed memory.
  Bitmap(int w, int h)
      : width(w), height(h), dots(static_cast<size_t>(w) * static_cast<size_t>(h)) {}
  // Copies copy the dots as one block (a vector over any allocator but
  // std::allocator would copy them one at a time).
  Bitmap(const Bitmap& o) : width(o.width), height(o.height), dots(o.dots.size()) {
    if (!dots.empty()) std::memcpy(dots.data(), o.dots.data(), dots.size());
  }
  Bitmap& operator=(const Bitmap& o) {
    if (this != &o) *this = Bitmap(o);
    return *this;
  }
  Bitmap(Bitmap&&) noexcept = default;
  Bitmap& operator=(Bitmap&& o) noexcept {
    if (this != &o) {
      scrub();
      width = o.width;
      height = o.height;
      dots = std::move(o.dots);
    }
    return *this;
  }
  ~Bitmap() { scrub(); }
  bool empty() const { return width <= 0 || height <= 0; }
  uint8_t at(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height ? dots[index(x, y)] : 0;
  }
  void set(int x, int y, uint8_t v = 1) {
    if (x >= 0 && y >= 0 && x < width && y < height) dots[index(x, y)] = v;
  }
  void fill(int x, int y, int w, int h, uint8_t v = 1);
  // Copies the black dots of `src` (or all of them when `opaque`) to (x, y).
  void blit(const Bitmap& src, int x, int y, bool opaque = false);
  // Copies the black dots of `src`, scaled by whole factors, to (x, y),
  // left of column x_end.
  void blit_scaled(const Bitmap& src, int x, int y, int sx, int sy, int x_end);
  // Scales by whole factors, keeping at most max_w x max_h dots of the
  // result (its top left): only the kept part is ever built.
  Bitmap scaled(int sx, int sy, int max_w = 1 << 30, int max_h = 1 << 30) const;
  Bitmap rotated180() const;
  // Zeroes the dots of a large block as it is given back, so that the next
  // page takes it clean and resident (see allocate_zeroed).
  void scrub();
  size_t index(int x, int y) const {
    return static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
  }
};

// Sets the dots of `n` bits, eight a byte with the first in the high bit,
// to 1 where a bit is 1, leaving the others as they are.
void or_bits(const uint8_t* bits, int n, uint8_t* dots);

// Writes a 1-bit greyscale PNG (black dots on white), whole or not at all:
// to a temporary name beside `path`, renamed when complete. False on
// failure, with the reason in `error`.
bool write_png(const std::string& path, const Bitmap& b, std::string* error = nullptr);
// Reads any PNG as dots: a pixel darker than half grey (over white, for
// transparent pixels) is black. False when the file is no regular file (a
// FIFO is never waited on), no readable PNG or larger than max_w x max_h.
bool read_png(const std::string& path, Bitmap* out, int max_w = 4096, int max_h = 4096);
// The same picture as 8-bit luminance (255 white), for decoders.
std::vector<uint8_t> to_luminance(const Bitmap& b);

}  // namespace qvp
