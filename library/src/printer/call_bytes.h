// What the printer object's printing calls share: the bytes of one call,
// built in place; the options of the call under way; the modes a call
// sets only when they differ from the printer's; alignment around a body;
// the refusal of a feature a database model lacks.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "core/commands.h"
#include "core/escpos.h"
#include "core/models.h"
#include "core/raster.h"
#include "printer/options.h"
#include "printer/printer.h"

namespace quillmar {

// The bytes of one call, built in place: a frame of up to kInline bytes (a
// style, a barcode, a QR code of a receipt) needs no allocation; a longer
// one moves to the heap once. Only appends, as a frame is built.
class CallBytes {
 public:
  static constexpr size_t kInline = 512;
  CallBytes() = default;
  CallBytes(std::initializer_list<uint8_t> b) { append(b.begin(), b.size()); }
  CallBytes(const CallBytes&) = delete;
  CallBytes& operator=(const CallBytes&) = delete;

  const uint8_t* data() const { return heap_.empty() ? inline_ : heap_.data(); }
  uint8_t* data() { return heap_.empty() ? inline_ : heap_.data(); }
  size_t size() const { return n_; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + n_; }
  uint8_t& operator[](size_t i) { return data()[i]; }

  void push_back(uint8_t b) { append(&b, 1); }
  void append(const uint8_t* b, size_t n) {
    if (n == 0) return;
    if (heap_.empty() && n_ + n <= kInline) {
      std::memcpy(inline_ + n_, b, n);
    } else {
      if (heap_.empty()) heap_.assign(inline_, inline_ + n_);
      heap_.insert(heap_.end(), b, b + n);
    }
    n_ += n;
  }
  // Appends at the end (the only place a frame grows).
  void insert(const uint8_t* at, std::initializer_list<uint8_t> b) {
    (void)at;
    append(b.begin(), b.size());
  }
  template <typename It>
  void insert(const uint8_t* at, It first, It last) {
    (void)at;
    if constexpr (std::is_pointer_v<It> && sizeof(*first) == 1) {
      append(reinterpret_cast<const uint8_t*>(first), static_cast<size_t>(last - first));
    } else {
      for (; first != last; ++first) push_back(static_cast<uint8_t>(*first));
    }
  }
  void insert(const uint8_t* at, const uint8_t* first, const uint8_t* last) {
    (void)at;
    append(first, static_cast<size_t>(last - first));
  }

 private:
  uint8_t inline_[kInline];
  std::vector<uint8_t> heap_;  // in use once the frame outgrows inline_
  size_t n_ = 0;
};

using Bytes = CallBytes;

inline int emit(qm_printer* p, const CallBytes& f) { return quillmar::emit(p, f.data(), f.size()); }

// The option list of the call under way, kept per thread so that calls make
// no allocation for it (a call's body never runs another's).
inline std::vector<Option>& option_list() {
  thread_local std::vector<Option> list;
  list.clear();
  return list;
}

inline void put(Bytes& b, std::initializer_list<uint8_t> bytes) { b.insert(b.end(), bytes); }

template <size_t N>
inline void put(Bytes& b, const uint8_t (&bytes)[N]) {
  b.insert(b.end(), bytes, bytes + N);
}

template <size_t N>
inline void put(Bytes& b, const command::Command<N>& c) {
  b.append(c.bytes, N);
}

// Sets one mode, by the command that sets it, when it differs from what the
// printer is known to have.
inline void set_mode(Bytes& b, int& known, int value, command::Command<3> (*command)(uint8_t)) {
  if (known == value) return;
  put(b, command(static_cast<uint8_t>(value)));
  known = value;
}

inline void character_size(Bytes& b, qm_printer* p, int width, int height) {
  if (p->modes.width == width && p->modes.height == height) return;
  put(b, command::character_size(width, height));
  p->modes.width = width;
  p->modes.height = height;
  p->text.width = width;
  p->text.height = height;
}

inline void forget_modes(qm_printer* p) {
  p->modes = qm_printer::Modes{0, 0, 0, 0, 1, 1, 0, 0, -2};
  p->text.table = -1;
  p->text.width = p->text.height = 1;
  p->text.font_b = false;
}

// Wraps `body` in ESC a `align` when it differs from the printer's, and sets
// the alignment back after it.
inline void aligned(Bytes& out, qm_printer* p, int align, const Bytes& body) {
  const int before = p->modes.align;
  if (align >= 0 && align != before) put(out, command::justify(static_cast<uint8_t>(align)));
  out.insert(out.end(), body.begin(), body.end());
  if (align >= 0 && align != before) {
    put(out, command::justify(static_cast<uint8_t>(before < 0 ? 0 : before)));
    if (before < 0) p->modes.align = 0;
  }
}

// Reads a call's options against its table into *out (the list kept in
// option_list()); QM_EINVAL with the reason for what the table refuses.
inline int read_or_fail(qm_printer* p, const CallOptions& table, const char* options,
                        OptionValues* out) {
  std::string reason;
  if (!read_options(table, options, p->paper_dots, &option_list(), out, &reason)) {
    return fail(p, QM_EINVAL, reason);
  }
  return QM_OK;
}

// Sends a drawn picture (a symbol the model has no command for, or a QR
// code drawn on request) as GS v 0 bands, wrapped in ESC a `align`.
inline int emit_drawn(qm_printer* p, const raster::Dots& d, int align) {
  std::vector<uint8_t> bands;
  raster::append_bands(d, p->profile->max_band_rows, bands);
  CallBytes body, out;
  body.append(bands.data(), bands.size());
  aligned(out, p, align, body);
  return emit(p, out);
}

// A database model without the feature: the call sends nothing and fails
// with QM_ENOSUPPORT, the model and what it lacks in the reason.
inline bool lacks(qm_printer* p, uint32_t feature, const char* what) {
  if (has_feature(*p->profile, feature)) return false;
  fail(p, QM_ENOSUPPORT, p->target + ": " + profile_label(*p->profile) + " has no " + what);
  return true;
}

}  // namespace quillmar
