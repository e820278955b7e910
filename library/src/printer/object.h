// What the printer object's opening, job and status files share: the
// connection's writes under their deadline and its first fault, and the
// status requests that both qm_status and a confirmed job ask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/commands.h"
#include "platform/platform.h"
#include "printer/printer.h"

namespace quillmar {

// The qm_ code of a system failure's cause; `otherwise` for a cause with
// none of its own.
int code_of(platform::Cause cause, int otherwise);

// Keeps the connection's first fault: the code and words every later call
// on it gives.
void note_fault(qm_printer* p, int code, const std::string& words);

// Writes the n bytes at once, within the deadline their number gives; a
// failure's reason names the target, and a connection the failure broke
// keeps it as its fault.
int write_now(qm_printer* p, const uint8_t* bytes, size_t n);

// Status requests, in order, and how many (at most 3); each request is 3
// bytes and has one reply byte.
struct Requests {
  uint8_t bytes[9];
  size_t count;

  void add(const command::Command<3>& c) {
    if (count * 3 + c.size > sizeof bytes) return;
    std::memcpy(bytes + count * 3, c.bytes, c.size);
    ++count;
  }
};

// Asks the requests and reads one reply byte for each. Stale input is
// discarded first, and input that keeps coming after the replies makes them
// untrustworthy. *got: the replies read (fewer than asked when the printer
// stopped answering). The replies are waited for reply_ms.
int ask_requests(qm_printer* p, const Requests& r, uint8_t* replies, size_t* got, int reply_ms);

// Asks the profile's status requests (its first only, with first_only), as
// ask_requests; QM_ENOSUPPORT for a profile without any.
int ask(qm_printer* p, bool first_only, uint8_t* replies, size_t* got, int reply_ms);

}  // namespace quillmar
