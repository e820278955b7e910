// Why the last failing call of the platform layer failed: the record behind
// failure_text(), shared by both implementations.
#pragma once

#include <cstddef>

#include "platform.h"

namespace quillmar::platform {

// The system's error code as a cause (one implementation per system).
Cause cause_of_error(long error);

// Each records why a call failed and returns false, so that a failing path
// reads `return failed(errno);` (on Windows, a system or Windows Sockets
// error code). The library calls this layer one call at a time (under its
// lock), so one record serves.
bool failed(long error);
bool timed_out(int timeout_ms);
bool refused(const char* words, Cause cause = Cause::kOther);  // words with static storage

// The system's error code of the last failure (errno; on Windows a system
// error code); 0 when the last failure was no system error.
long failure_error();

// The system's words for an error code, in `buf` or in static text; one
// implementation per system.
const char* error_words(long error, char* buf, size_t size);

}  // namespace quillmar::platform
