/*
 * Keeps one failure record per thread. A failing path stores a kind with its details, and the
 * readers pick by that kind what to return. Nothing here resets the record, so it has meaning only
 * after a call has failed.
 */
#include "failure.h"

#include <cstdio>

#include "platform.h"

namespace quillmar::platform {

namespace {

enum class Kind { kNone, kError, kTimeout, kWords };
thread_local Kind failure_kind = Kind::kNone;
// An error code or a timeout in milliseconds, as failure_kind tells; refused() leaves it stale.
thread_local long failure_value = 0;
thread_local const char* failure_words = "";
thread_local Cause failure_words_cause = Cause::kOther;

}  // namespace

bool failed(long error) {
  failure_kind = Kind::kError;
  failure_value = error;
  return false;
}

bool timed_out(int timeout_ms) {
  failure_kind = Kind::kTimeout;
  failure_value = timeout_ms;
  return false;
}

bool refused(const char* words, Cause cause) {
  failure_kind = Kind::kWords;
  failure_words = words;
  failure_words_cause = cause;
  return false;
}

// After timed_out(3000) the value is 3000, no error code, so the kind decides.
long failure_error() { return failure_kind == Kind::kError ? failure_value : 0; }

Cause failure_cause() {
  switch (failure_kind) {
    case Kind::kError: return cause_of_error(failure_value);
    case Kind::kTimeout: return Cause::kTimeout;
    case Kind::kWords: return failure_words_cause;
    case Kind::kNone: break;
  }
  return Cause::kOther;
}

const char* failure_text() {
  // Static because the caller keeps a pointer to it; a later call may overwrite it.
  thread_local char text[256];
  switch (failure_kind) {
    case Kind::kError: return error_words(failure_value, text, sizeof text);
    case Kind::kTimeout:
      std::snprintf(text, sizeof text, "timed out after %ld ms", failure_value);
      return text;
    case Kind::kWords: return failure_words;
    case Kind::kNone: break;
  }
  return "no reason recorded";
}

}  // namespace quillmar::platform
