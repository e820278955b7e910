// The shape every qm_ call shares: NULL refused, the lock held, the reason
// cleared or set, one trace line.
#pragma once

#include "trace.h"

namespace quillmar {

template <typename Body>
int call(qm_printer* p, const char* name, Body&& body) {
  if (p == nullptr) return QM_ENOTOPEN;
  const std::lock_guard<std::mutex> hold(p->lock);
  p->error.clear();
  const bool traced = trace::maybe_on() && trace::begin(name);
  if (traced) trace::arg(p->target.c_str());
  const int result = body();
  if (traced) {
    if (!p->error.empty()) trace::reason(nullptr, p->error.c_str());
    trace::end(result);
  }
  return result;
}

}  // namespace quillmar
