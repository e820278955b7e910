// A command frame written into a fixed buffer on the caller's stack. Every
// frame of the exports is a fixed head (a command::Command, its length part
// of its type), the data of the call, and a fixed tail. The room it leaves
// for the data is known at compile time; a builder measures its data against
// that room before it builds, and the frame checks the whole length once, as
// a second line of defence, before it copies the three parts in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>

#include "core/commands.h"

namespace quillmar {

// The length of a command's type: size_of<decltype(head)>.
template <typename C>
inline constexpr size_t size_of = std::remove_cvref_t<C>::size;

// How many data bytes a buffer of N bytes holds after a head of H bytes and
// before a tail of T.
template <size_t N, size_t H, size_t T = 0>
inline constexpr size_t room_for_data() {
  static_assert(H + T <= N, "the fixed bytes outgrow the buffer");
  return N - H - T;
}

// The head of a frame as its parts (escpos.h's names, single bytes,
// commands), written in order straight into the frame: no head is assembled
// on the side and then copied, and each part's fixed bytes are stored as
// constants. It refers to its parts, so it lives only within the expression
// that makes it: put_frame takes it as a temporary.
template <typename... Parts>
struct Head {
  static constexpr size_t size = (command::detail::Length<Parts>::value + ... + 0);
  std::tuple<const Parts&...> parts;
  void write(uint8_t* at) const {
    std::apply([&](const auto&... p) { (command::detail::add(at, p), ...); }, parts);
  }
};

template <typename... Parts>
constexpr Head<Parts...> head_of(const Parts&... parts) {
  return {{parts...}};
}

// The length of a head of these parts.
template <typename... Parts>
inline constexpr size_t head_size = Head<Parts...>::size;

// head, n bytes of data, tail into out: the frame's length, or 0 when the
// data does not fit (nothing written then).
template <size_t N, typename... Parts, size_t T>
inline size_t put_frame(uint8_t (&out)[N], Head<Parts...>&& head, const void* data, size_t n,
                        const command::Command<T>& tail) {
  constexpr size_t H = Head<Parts...>::size;
  if (n > room_for_data<N, H, T>()) return 0;
  head.write(out);
  if (n != 0) std::memcpy(out + H, data, n);
  std::memcpy(out + H + n, tail.bytes, T);
  return H + n + T;
}

// A frame with nothing after its data.
template <size_t N, typename... Parts>
inline size_t put_frame(uint8_t (&out)[N], Head<Parts...>&& head, const void* data, size_t n) {
  constexpr size_t H = Head<Parts...>::size;
  if (n > room_for_data<N, H>()) return 0;
  head.write(out);
  if (n != 0) std::memcpy(out + H, data, n);
  return H + n;
}

// A frame of fixed bytes only.
template <size_t N, typename... Parts>
inline size_t put_frame(uint8_t (&out)[N], Head<Parts...>&& whole) {
  static_assert(Head<Parts...>::size <= N, "the frame outgrows its buffer");
  whole.write(out);
  return Head<Parts...>::size;
}

// Length of a NUL-terminated text, or `limit + 1` as soon as it is known to be
// longer than `limit`: a refused text is never scanned to its end.
inline size_t bounded_length(const char* text, size_t limit) {
  const void* nul = std::memchr(text, 0, limit + 1);
  return nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : limit + 1;
}

}  // namespace quillmar
