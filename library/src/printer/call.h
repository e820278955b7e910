// The shape every qm_ call shares: NULL refused, the lock held, the reason
// cleared or set, one trace line.
#pragma once

#include <string_view>

#include "core/trace.h"

namespace quillmar {

template <typename Body>
int call(qm_printer* p, const char* name, Body&& body) {
  if (p == nullptr) return QM_ENOTOPEN;
  const std::lock_guard<std::mutex> hold(p->lock);
  p->error.clear();
  const bool traced = trace::maybe_on() && trace::begin(name);
  if (traced) trace::arg(p->target.c_str());
  const bool in_job = p->in_job;
  int result = body();
  // A call that fails inside a job voids the job: what it would have added
  // is missing, so qm_end sends nothing. qm_begin's refusal (a job is open
  // already) and a call that does not fit a job (QM_ESTATE) leave it.
  if (result != QM_OK && in_job && p->in_job && result != QM_ESTATE &&
      std::string_view(name) != "qm_begin") {
    result = void_job(p, result);
  }
  if (traced) {
    if (!p->error.empty()) trace::reason(nullptr, p->error.c_str());
    trace::end(result);
  }
  return result;
}

}  // namespace quillmar
