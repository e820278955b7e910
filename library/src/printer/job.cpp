// The printer object's send rule and jobs: a call's bytes go out at once,
// or into the open job (refused whole once a call in it fails); qm_end sends
// the job in one write and, asked to, confirms it with a status query that
// says the printer can print; the memory printer's bytes.
#include <algorithm>
#include <cstring>
#include <new>

#include "core/commands.h"
#include "core/models.h"
#include "core/status_replies.h"
#include "printer/object.h"
#include "printer/printer.h"

namespace quillmar {

int code_of(platform::Cause cause, int otherwise) {
  switch (cause) {
    case platform::Cause::kTimeout: return QM_ETIMEDOUT;
    case platform::Cause::kClosed: return QM_ECLOSED;
    case platform::Cause::kBusy: return QM_EBUSY;
    case platform::Cause::kMissing:
    case platform::Cause::kDenied:
    case platform::Cause::kOther: break;
  }
  return otherwise;
}

namespace {

// The largest job buffer an object keeps for its next job (a receipt's
// job is a few kilobytes; a job of pictures may hold megabytes).
constexpr size_t kKeepJob = 64 * 1024;

// The most a write of n bytes may take: the base, plus twice the time the
// connection needs for n bytes at its slowest.
int write_deadline_ms(const qm_printer* p, size_t n) {
  const size_t rate = std::max<size_t>(1, p->link->min_bytes_per_second());
  const size_t ms = static_cast<size_t>(p->write_base_ms) + n * 2000 / rate;
  return static_cast<int>(std::min<size_t>(ms, 24u * 3600 * 1000));
}

}  // namespace

void note_fault(qm_printer* p, int code, const std::string& words) {
  if (p->fault_code != 0) return;
  p->fault_code = code;
  p->fault_words = words;
}

int write_now(qm_printer* p, const uint8_t* bytes, size_t n) {
  if (n == 0) return QM_OK;
  size_t written = 0;
  if (p->link->write_all(bytes, n, write_deadline_ms(p, n), &written)) {
    if (trace::on()) trace::sent(bytes, n);
    return QM_OK;
  }
  const platform::Cause cause = platform::failure_cause();
  char words[200];
  p->link->failure_words(words, sizeof words, written, n);
  const int code = code_of(cause, QM_EIO);
  if (cause == platform::Cause::kClosed || !p->link->usable()) note_fault(p, code, words);
  return fail(p, code, p->target + ": " + words);
}

int void_job(qm_printer* p, int code) {
  if (!p->job_refused) {
    p->job_refused = true;
    p->job_refused_code = code;
    p->job_refused_reason = p->error;
    p->job.clear();
    p->error += "; the job is refused whole (qm_end sends nothing)";
  }
  return code;
}

int check_open(qm_printer* p) {
  if (p->link && p->fault_code != 0) {
    return fail(p, p->fault_code,
                p->target + ": the connection failed earlier: " + p->fault_words +
                    "; close the printer and open it again");
  }
  if (!p->link || !p->link->usable()) {
    return fail(p, QM_ENOTOPEN,
                p->target + ": " + (p->link ? p->link->broken_reason() : "closed") +
                    "; close the printer and open it again");
  }
  return QM_OK;
}

int emit(qm_printer* p, const uint8_t* bytes, size_t n) {
  if (p->in_job) {
    if (p->job_refused) {
      return fail(
          p, p->job_refused_code,
          "the job was refused earlier (" + p->job_refused_reason + "); qm_end sends nothing");
    }
    if (n > QM_JOB_MAX - p->job.size()) {
      return fail(p, QM_ETOOBIG,
                  "job of " + std::to_string(p->job.size() + n) +
                      " bytes refused: a job holds at most " + std::to_string(QM_JOB_MAX));
    }
    try {
      p->job.insert(p->job.end(), bytes, bytes + n);
    } catch (const std::bad_alloc&) {
      return fail(p, QM_ENOMEM, "out of memory for the job");
    }
    return QM_OK;
  }
  if (n > QM_JOB_MAX) {
    return fail(
        p, QM_ETOOBIG,
        std::to_string(n) + " bytes refused: a call holds at most " + std::to_string(QM_JOB_MAX));
  }
  const int open = check_open(p);
  return open != QM_OK ? open : write_now(p, bytes, n);
}

namespace {

// A job ended unsent: the printer has the modes it had when the job began.
void unsent_job(qm_printer* p) {
  p->modes = p->job_modes;
  p->text = p->job_text;
}

// What keeps a printer that answered a confirmation from printing, in words;
// "" when nothing does. `reply` answered the profile's first request. An
// offline printer (DLE EOT 1 bit 3) is asked DLE EOT 2 and 4 for the cause;
// a printer that does not answer those stays "offline". Paper near its end,
// an open drawer and a reply that is no status byte keep nothing from
// printing (a reply at all confirms the bytes arrived).
std::string not_ready(qm_printer* p, uint8_t reply) {
  qm_state state;
  if (p->profile->status == StatusRequest::kPaperSensor) {
    decode_status(StatusRequest::kPaperSensor, &reply, 1, &state);
    return state.paper_out == 1 ? "paper out" : "";
  }
  if (!decode_status(StatusRequest::kRealTime, &reply, 1, &state) || state.online != 0) return "";
  Requests causes{};
  causes.add(command::realtime_status(2));
  causes.add(command::realtime_status(4));
  uint8_t replies[3] = {reply, 0, 0};
  size_t got = 0;
  const std::string before = p->error;
  if (ask_requests(p, causes, replies + 1, &got, p->reply_timeout_ms) != QM_OK) got = 0;
  p->error = before;
  decode_status(StatusRequest::kRealTime, replies, 1 + got, &state);
  std::string why;
  auto add = [&](bool yes, const char* w) {
    if (yes) why += (why.empty() ? "" : ", ") + std::string(w);
  };
  add(state.cover_open == 1, "cover open");
  add(state.paper_out == 1, "paper out");
  add(state.error == 1, "an error");
  return why.empty() ? "offline" : "offline: " + why;
}

}  // namespace

}  // namespace quillmar

using namespace quillmar;

extern "C" {

QM_API int qm_raw(qm_printer* p, const void* bytes, size_t n) {
  return call(p, "qm_raw", [&]() -> int {
    if (bytes == nullptr && n > 0) return fail(p, QM_EINVAL, "NULL bytes refused");
    return emit(p, static_cast<const uint8_t*>(bytes), n);
  });
}

QM_API int qm_begin(qm_printer* p) {
  return call(p, "qm_begin", [&]() -> int {
    if (p->in_job) return fail(p, QM_EBUSY, "a job is open already; qm_end or qm_abort it first");
    const int open = check_open(p);
    if (open != QM_OK) return open;
    p->in_job = true;
    p->job_refused = false;
    p->job_refused_code = 0;
    p->job_refused_reason.clear();
    p->job.clear();
    p->job_modes = p->modes;
    p->job_text = p->text;
    return QM_OK;
  });
}

QM_API int qm_abort(qm_printer* p) {
  return call(p, "qm_abort", [&]() -> int {
    if (!p->in_job) return fail(p, QM_ESTATE, "no job open");
    p->in_job = false;
    p->job.clear();
    p->job.shrink_to_fit();
    unsent_job(p);
    return QM_OK;
  });
}

QM_API int qm_end(qm_printer* p, int confirm) {
  return call(p, "qm_end", [&]() -> int {
    if (!p->in_job) return fail(p, QM_ESTATE, "no job open (qm_begin first)");
    p->in_job = false;
    std::vector<uint8_t> job;
    job.swap(p->job);
    // The buffer goes back to the object once sent, emptied, so that the
    // next job grows into it without allocating; a buffer past kKeepJob
    // bytes is freed instead.
    struct GiveBack {
      qm_printer* p;
      std::vector<uint8_t>& job;
      ~GiveBack() {
        if (job.capacity() <= kKeepJob && p->job.empty()) {
          job.clear();
          p->job.swap(job);
        }
      }
    } give_back{p, job};
    if (p->job_refused) {
      unsent_job(p);
      return fail(p, p->job_refused_code,
                  "the job was refused whole (a call in it failed: " + p->job_refused_reason +
                      "); nothing sent");
    }
    if (confirm && p->profile->status == StatusRequest::kNone) {
      unsent_job(p);
      return fail(p, QM_ENOSUPPORT,
                  p->target + ": " + profile_label(*p->profile) +
                      " has no status request to confirm the job with; nothing sent");
    }
    const int open = check_open(p);
    if (open != QM_OK) {
      unsent_job(p);
      return open;
    }
    const int sent = write_now(p, job.data(), job.size());
    if (sent != QM_OK) {
      // Part of it may have gone: what the printer has is not known.
      p->modes = qm_printer::Modes{};
      p->text.table = -1;
      return sent;
    }
    if (!confirm) return sent;
    uint8_t reply[3];
    size_t got = 0;
    // The system may have taken the job without the printer having read
    // it: the reply comes after the job, which may take as long as its
    // write could at the connection's slowest.
    const int reply_ms = static_cast<int>(
        std::min<long long>(static_cast<long long>(p->reply_timeout_ms) +
                                write_deadline_ms(p, job.size()) - p->write_base_ms,
                            24LL * 3600 * 1000));
    const int asked = ask(p, true, reply, &got, reply_ms);
    if (asked != QM_OK) {
      // The system took every byte; the printer may have read fewer, and
      // without its reply how many is not known.
      p->error = "job of " + std::to_string(job.size()) +
                 " bytes written, but not confirmed (how much of it the printer took is not "
                 "known): " +
                 p->error;
      return asked;
    }
    const std::string state = not_ready(p, reply[0]);
    if (!state.empty()) {
      return fail(p, QM_ENOTREADY,
                  p->target + ": job of " + std::to_string(job.size()) +
                      " bytes sent, but the printer cannot print it: " + state);
    }
    return QM_OK;
  });
}

QM_API const unsigned char* qm_memory(qm_printer* p, size_t* n) {
  size_t dummy = 0;
  size_t& count = n != nullptr ? *n : dummy;
  count = 0;
  if (p == nullptr) return nullptr;
  const std::lock_guard<std::mutex> hold(p->lock);
  // Only a memory: printer collects what it is sent.
  return p->memory != nullptr ? p->memory->collected(&count) : nullptr;
}

QM_API int qm_memory_clear(qm_printer* p) {
  return call(p, "qm_memory_clear", [&]() -> int {
    if (!p->link) return check_open(p);
    if (p->memory != nullptr) p->memory->clear_collected();
    return QM_OK;
  });
}

}  // extern "C"
