// The printer object behind quillmar_printer.h: one connection, its lock,
// its job, the modes it has set on the printer, and the reason for its last
// failure. Calls on different printers share nothing but read-only tables.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/profiles.h"
#include "core/text_encoding.h"
#include "core/transport.h"
#include "quillmar_printer.h"

struct qm_printer {
  std::mutex lock;
  std::unique_ptr<quillmar::Transport> link;
  quillmar::Memory* memory = nullptr;          // link, when the target is memory: (qm_memory)
  std::string target;                          // as given to qm_open, for reasons
  const quillmar::Profile* profile = nullptr;  // points at own_profile
  quillmar::Profile own_profile{};             // the profile's row, with what the options change
  int paper_dots = 576, columns_a = 48, columns_b = 64;
  std::string profile_why;  // why this profile: model= given, or what model=auto found
  int reply_timeout_ms = 2000;
  int write_base_ms = 1000;

  bool in_job = false;
  bool job_refused = false;  // a call inside the job failed: qm_end sends nothing
  int job_refused_code = 0;  // that call's code and reason, for qm_end's
  std::string job_refused_reason;
  std::vector<uint8_t> job;

  // The modes this object has set; -1 where it does not know the printer's.
  struct Modes {
    int bold = -1, underline = -1, font = -1, align = -1, width = -1, height = -1;
    int reverse = -1, upside_down = -1, spacing = -1;
  } modes;
  quillmar::TextState text;
  // The modes and text state when the job began: a job that ends unsent
  // leaves the printer, and so the object, as they were.
  Modes job_modes;
  quillmar::TextState job_text;

  // The connection's fault (the printer closed or reset it, a write that
  // timed out), once one has happened: every later call that needs the
  // connection fails with the same code and words until qm_close.
  int fault_code = 0;
  std::string fault_words;

  std::string error;  // the last failure's reason; "" after a success
  // What qm_error last gave each thread: a copy taken under the lock, so
  // that another thread's failing call never rewrites text being read.
  std::unordered_map<std::thread::id, std::string> error_copies;
};

namespace quillmar {

// What every call does first: refuses a NULL printer or one without a
// usable connection (QM_ENOTOPEN, with the reason).
int check_open(qm_printer* p);

// Sends the bytes of one call: into the job when one is open (refusing what
// would outgrow QM_JOB_MAX), else in one write at once. `what` names the
// call in reasons.
int emit(qm_printer* p, const uint8_t* bytes, size_t n);
inline int emit(qm_printer* p, const std::vector<uint8_t>& bytes) {
  return emit(p, bytes.data(), bytes.size());
}

// Records the reason of a failed qm_open (or qm_list_devices), which
// qm_error(NULL) gives on this thread, and returns the code.
int open_failure(const std::string& reason, int code);

// Records a failure's reason and returns its code.
int fail(qm_printer* p, int code, std::string reason);

// A call inside the open job failed with `code` (its reason in p->error):
// the job is refused whole, and the reason says so. Returns the code.
int void_job(qm_printer* p, int code);

// Runs a call's body under the printer's lock, traced when QUILLMAR_TRACE
// asks for it: NULL is refused before any lock is taken.
template <typename Body>
int call(qm_printer* p, const char* name, Body&& body);

// The ESC a byte of an alignment word's index (left, center, right).
int align_index(const std::string& word);

}  // namespace quillmar

#include "printer/call.h"
