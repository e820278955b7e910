// Jobs in the order they came, each started once, and kept across a restart.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app.h"
#include "media.h"
#include "parts.h"

// PAPPL 1.3.1's own look for a printer's next job (exported).
extern "C" void _papplPrinterCheckJobs(pappl_printer_t* printer);

namespace qpa {

namespace {

// --- jobs across a restart -------------------------------------------------
//
// PAPPL 1.3.1 saves a job that was printing when the server stopped as
// printing, and brings it back so, with nothing printing it. Before the
// state is loaded such a job is made pending again, unless the printer had
// confirmed it (a mark in the spool, made when it confirms): then it is
// completed, never printed twice.

std::string g_spool_dir;

std::string sent_mark(int printer, int job) {
  return g_spool_dir + "/sent-" + std::to_string(printer) + "-" + std::to_string(job);
}

}  // namespace

namespace {
// The marks made, oldest first. A mark is needed until PAPPL has saved the
// job as ended, which it does within a second or two of the change (its
// main loop saves what changed): a mark a minute old is removed, so that
// the spool holds the marks of the last minute's jobs only.
constexpr auto kMarkKept = std::chrono::seconds(60);
std::mutex g_marks_mu;
std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> g_marks;
}  // namespace

void mark_sent(pappl_job_t* job) {
  if (g_spool_dir.empty()) return;
  const std::string path =
      sent_mark(papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(g_marks_mu);
  while (!g_marks.empty() && now - g_marks.front().first > kMarkKept) {
    ::unlink(g_marks.front().second.c_str());
    g_marks.pop_front();
  }
  g_marks.emplace_back(now, path);
}

// --- one start per job -----------------------------------------------------
//
// PAPPL 1.3.1 can start the same job twice at once when two threads look for
// the next job together (a job ending while another is released or
// submitted). The first start of a job does the work; a second one does
// nothing at all (pappl-workarounds/one_start.cpp): nothing prints twice,
// and PAPPL does not finish the job twice. Jobs on one printer are
// delivered one at a time.

namespace {

// How long the end of a job's first start is remembered: a second start
// comes within moments of the first (PAPPL's two threads look for the next
// job together), so a minute is ample, and nothing stays longer.
constexpr auto kEndKept = std::chrono::seconds(60);

struct Start {
  bool ended = false;
  std::chrono::steady_clock::time_point ended_at;
};

std::mutex g_starts_mu;
std::condition_variable g_starts_cv;
std::map<std::pair<int, int>, Start> g_starts;          // (printer ID, job ID)
std::map<int, std::unique_ptr<std::mutex>> g_delivery;  // per printer ID

std::pair<int, int> key_of(pappl_job_t* job) {
  return {papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job)};
}

// Forgets the starts that ended more than kEndKept ago (g_starts_mu held).
void forget_old_starts() {
  const auto now = std::chrono::steady_clock::now();
  for (auto it = g_starts.begin(); it != g_starts.end();) {
    if (it->second.ended && now - it->second.ended_at > kEndKept) {
      it = g_starts.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

bool first_start(pappl_job_t* job) {
  std::lock_guard<std::mutex> lock(g_starts_mu);
  forget_old_starts();
  if (g_starts.emplace(key_of(job), Start{}).second) return true;
  papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Started a second time at once; this start does nothing");
  return false;
}

void start_ended(int printer_id, int job_id) {
  std::lock_guard<std::mutex> lock(g_starts_mu);
  Start& s = g_starts[{printer_id, job_id}];
  s.ended = true;
  s.ended_at = std::chrono::steady_clock::now();
  g_starts_cv.notify_all();
}

// Jobs PAPPL has started together are delivered in the order they came:
// this one waits, woken as each start ends, while the first start of an
// older job of its printer has not ended; its cancellation is looked at
// every half second.
void wait_for_older(pappl_job_t* job) {
  const auto [printer_id, job_id] = key_of(job);
  std::unique_lock<std::mutex> lock(g_starts_mu);
  auto older_running = [&, printer_id = printer_id, job_id = job_id] {
    for (auto it = g_starts.lower_bound({printer_id, 0});
         it != g_starts.end() && it->first.first == printer_id && it->first.second < job_id; ++it) {
      if (!it->second.ended) return true;
    }
    return false;
  };
  while (older_running()) {
    lock.unlock();
    const bool canceled = papplJobIsCanceled(job);
    lock.lock();
    if (canceled) return;
    g_starts_cv.wait_for(lock, std::chrono::milliseconds(500));
  }
}

std::mutex& delivery_lock(pappl_printer_t* printer) {
  std::lock_guard<std::mutex> lock(g_starts_mu);
  auto& m = g_delivery[papplPrinterGetID(printer)];
  if (!m) m = std::make_unique<std::mutex>();
  return *m;
}

namespace {

// --- jobs in the order they came ------------------------------------------
//
// PAPPL 1.3.1 starts the newest of several pending jobs first. Jobs here
// print in the order they came: each new job is held as its document is
// handed to PAPPL (hold_at_submit, before PAPPL can find it pending), unless
// its printer has nothing else to print, and a thread of ours releases the
// oldest of those held whenever its printer has no other job pending: while
// one prints, so that PAPPL starts the next as soon as it ends. Jobs a user
// holds are left alone. The jobs held here are listed in a file in the
// spool, so that they are released in order after a restart as well.

struct Order {
  std::mutex mu;
  std::condition_variable wake;
  unsigned long events = 0;           // job events announced so far
  std::map<int, std::set<int>> held;  // printer ID -> job IDs held here
  bool changed = false;               // `held` changed since the list was saved
  std::string file;                   // the list, "PRINTER JOB" lines
  bool stop = false;                  // the server is ending
  bool running = false;               // release_in_order is running
};
Order g_order;

// Per printer ID: a job seen pending while the printer printed nothing,
// and since when (release_in_order's thread only).
std::map<int, std::pair<int, std::chrono::steady_clock::time_point>> g_pending_since;

// One job handed to PAPPL at a time: a job's turn is decided (and the job
// held or let through) with no other job being handed over.
std::mutex g_submit_mu;

void save_order() {
  if (g_order.file.empty()) return;
  const std::string tmp = g_order.file + ".new";
  if (FILE* f = std::fopen(tmp.c_str(), "w")) {
    for (const auto& [printer, jobs] : g_order.held) {
      for (int job : jobs) std::fprintf(f, "%d %d\n", printer, job);
    }
    if (std::fclose(f) == 0) std::rename(tmp.c_str(), g_order.file.c_str());
  }
}

void load_order() {
  if (FILE* f = std::fopen(g_order.file.c_str(), "r")) {
    int printer, job;
    while (std::fscanf(f, "%d %d", &printer, &job) == 2) g_order.held[printer].insert(job);
    std::fclose(f);
  }
}

struct Busy {
  const std::set<int>* held;
  bool processing = false;
  std::vector<int> pending;  // pending jobs not held here
  int first_pending = 0;     // a pending job with its document, held here or not
};

void note_busy(pappl_job_t* job, void* data) {
  auto* b = static_cast<Busy*>(data);
  const ipp_jstate_t s = papplJobGetState(job);
  if (s == IPP_JSTATE_PROCESSING) b->processing = true;
  if (s == IPP_JSTATE_PENDING && papplJobGetFilename(job) && b->first_pending == 0)
    b->first_pending = papplJobGetID(job);
  if (s == IPP_JSTATE_PENDING && papplJobGetFilename(job) && !b->held->count(papplJobGetID(job)))
    b->pending.push_back(papplJobGetID(job));
}

// Holds a job until its turn. PAPPL 1.3.1 lists job-state-reasons up to
// warnings-detected only, so a job whose one reason is its hold
// (job-hold-until-specified) would be answered without job-state-reasons:
// a held job says job-queued as well, set before the hold and cleared once
// the job is released.
bool hold(pappl_job_t* job) {
  papplJobSetReasons(job, PAPPL_JREASON_JOB_QUEUED, PAPPL_JREASON_NONE);
  if (papplJobHold(job, nullptr, "indefinite", 0)) return true;
  papplJobSetReasons(job, PAPPL_JREASON_NONE, PAPPL_JREASON_JOB_QUEUED);
  return false;
}

// Whether another job of the printer is ahead of `job`: printing, pending,
// or held here until its turn.
struct Ahead {
  int job_id;
  const std::set<int>* held;
  bool any = false;
};

void note_ahead(pappl_job_t* job, void* data) {
  auto* a = static_cast<Ahead*>(data);
  const int id = papplJobGetID(job);
  if (id == a->job_id) return;
  const ipp_jstate_t s = papplJobGetState(job);
  if (s == IPP_JSTATE_PENDING || s == IPP_JSTATE_PROCESSING ||
      (s == IPP_JSTATE_HELD && a->held->count(id)))
    a->any = true;
}

// PAPPL announces events with its own locks held, and takes them in the
// calls below: g_order.mu is never held across a call into PAPPL.
void release_in_order(pappl_system_t* system) {
  // Runs until stop_job_order, which the server's end calls before the
  // system is deleted.
  unsigned long seen = 0;
  for (;;) {
    std::map<int, std::set<int>> held;
    {
      // Woken by PAPPL's job events (a job created, started, ended) and by
      // each job held at its submission; every two seconds besides, for
      // jobs that change with no event (those brought back from the state
      // at a start).
      std::unique_lock<std::mutex> lock(g_order.mu);
      g_order.wake.wait_for(lock, std::chrono::milliseconds(2000),
                            [&] { return g_order.events != seen || g_order.stop; });
      seen = g_order.events;
      if (g_order.stop) {
        g_order.running = false;
        g_order.wake.notify_all();
        return;
      }
      // While the system is not running (before it starts, as it stops)
      // its jobs are not all there: the list is left as it is.
      if (papplSystemIsShutdown(system)) continue;
      held = g_order.held;
    }
    std::vector<std::pair<int, int>> now_held, done;
    // Several pending jobs not held here on a printer that prints nothing
    // (as after a restart, or released together by PAPPL) would start
    // newest first: they are held too, and released in order below. A lone
    // one is left to PAPPL: it may be starting it this moment. A printer
    // that prints nothing with a job pending for over a second (PAPPL looks
    // for its next job only when a job is submitted, released or ends: not
    // after a restart, nor when the printer was in use as it looked) is
    // told to look.
    std::vector<int> printers;
    papplSystemIteratePrinters(system, poll_printer, &printers);
    const auto now = std::chrono::steady_clock::now();
    std::map<int, std::pair<int, std::chrono::steady_clock::time_point>> pending_since;
    for (int printer_id : printers) {
      pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, printer_id, nullptr);
      if (!printer) continue;
      Busy b{&held[printer_id], false, {}, 0};
      papplPrinterIterateActiveJobs(printer, note_busy, &b, 1, 1 << 30);
      if (b.processing) continue;
      if (b.pending.size() > 1) {
        for (int job_id : b.pending) {
          pappl_job_t* job = papplPrinterFindJob(printer, job_id);
          if (job && hold(job)) {
            now_held.emplace_back(printer_id, job_id);
            held[printer_id].insert(job_id);
          }
        }
        continue;
      }
      if (b.first_pending == 0) continue;
      const auto was = g_pending_since.find(printer_id);
      if (was != g_pending_since.end() && was->second.first == b.first_pending) {
        pending_since[printer_id] = was->second;
        if (now - was->second.second > std::chrono::seconds(1)) {
          _papplPrinterCheckJobs(printer);
          pending_since[printer_id].second = now;
        }
      } else {
        pending_since[printer_id] = {b.first_pending, now};
      }
    }
    g_pending_since.swap(pending_since);
    for (auto& [printer_id, jobs] : held) {
      pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, printer_id, nullptr);
      for (int job_id : jobs) {
        pappl_job_t* job = printer ? papplPrinterFindJob(printer, job_id) : nullptr;
        const ipp_jstate_t state = job ? papplJobGetState(job) : IPP_JSTATE_COMPLETED;
        if (state == IPP_JSTATE_PENDING) break;  // released, not started yet
        if (state != IPP_JSTATE_HELD) {
          // Started, gone, or released by a user. A job PAPPL started as it
          // was being held here (held pending, then set printing) keeps no
          // reason of the hold.
          done.emplace_back(printer_id, job_id);
          if (job) {
            papplJobSetReasons(job, PAPPL_JREASON_NONE,
                               static_cast<pappl_jreason_t>(
                                   PAPPL_JREASON_JOB_QUEUED |
                                   (state == IPP_JSTATE_PROCESSING || state >= IPP_JSTATE_CANCELED
                                        ? PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED
                                        : PAPPL_JREASON_NONE)));
          }
          continue;
        }
        // Released while another job prints, the job is the one pending
        // job PAPPL finds when that one ends: it starts it then, with no
        // gap; on an idle printer PAPPL starts it at once. (Should the job
        // that ended and the release both find it, it is still started once:
        // see pappl-workarounds/one_start.cpp.)
        Busy b{&jobs, false, {}, 0};
        papplPrinterIterateActiveJobs(printer, note_busy, &b, 1, 1 << 30);
        const bool release = b.pending.empty();
        if (release && papplJobRelease(job, nullptr)) {
          papplJobSetReasons(job, PAPPL_JREASON_NONE, PAPPL_JREASON_JOB_QUEUED);
        }
        break;
      }
    }
    std::lock_guard<std::mutex> lock(g_order.mu);
    for (const auto& [p, j] : now_held) g_order.held[p].insert(j);
    for (const auto& [p, j] : done) g_order.held[p].erase(j);
    if (!now_held.empty() || !done.empty()) g_order.changed = true;
    if (g_order.changed) save_order();
    g_order.changed = false;
  }
}

// Called with PAPPL's locks held: records, and calls nothing of PAPPL's.
void on_event(pappl_system_t*, pappl_printer_t* printer, pappl_job_t* job, pappl_event_t, void*) {
  if (!job || !printer) return;
  std::lock_guard<std::mutex> lock(g_order.mu);
  ++g_order.events;
  g_order.wake.notify_all();
}

}  // namespace

void hold_at_submit(pappl_job_t* job, const std::function<void()>& submit) {
  std::lock_guard<std::mutex> one_at_a_time(g_submit_mu);
  pappl_printer_t* printer = papplJobGetPrinter(job);
  const int printer_id = papplPrinterGetID(printer);
  std::set<int> held;
  bool ordering;
  {
    std::lock_guard<std::mutex> lock(g_order.mu);
    ordering = g_order.running && !g_order.stop;
    if (ordering) held = g_order.held[printer_id];
  }
  // A job the user holds (job-hold-until), and every job of a printer that
  // holds new jobs, is PAPPL's to keep; with no job-order thread (a
  // sub-command's own server) nothing would release it.
  bool hold_here = ordering &&
                   !(papplJobGetReasons(job) & PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED) &&
                   !papplPrinterIsHoldingNewJobs(printer);
  if (hold_here) {
    // The one job of a printer with nothing else to print goes straight
    // to PAPPL: no other job can come before it, and the next ones are held
    // behind it (they see it pending or printing).
    Ahead a{papplJobGetID(job), &held};
    papplPrinterIterateActiveJobs(printer, note_ahead, &a, 1, 1 << 30);
    hold_here = a.any && hold(job);
  }
  submit();
  if (!hold_here) return;
  std::lock_guard<std::mutex> lock(g_order.mu);
  g_order.held[printer_id].insert(papplJobGetID(job));
  g_order.changed = true;
  ++g_order.events;
  g_order.wake.notify_all();
}

void repair_state(const std::string& state_file, const std::string& spool_dir) {
  g_spool_dir = spool_dir;
  FILE* in = std::fopen(state_file.c_str(), "r");
  if (!in) return;
  std::string out, line;
  bool changed = false;
  int printer = 0;
  char buf[8192];
  while (std::fgets(buf, sizeof buf, in)) {
    line = buf;
    if (line.rfind("<Printer ", 0) == 0) {
      const size_t id = line.find(" id=\"");
      printer = id == std::string::npos ? 0 : std::atoi(line.c_str() + id + 5);
    }
    const size_t state = line.find(" state=\"5\"");
    if (line.rfind("Job ", 0) == 0 && state != std::string::npos) {
      const size_t id = line.find(" id=\"");
      const int job = id == std::string::npos ? 0 : std::atoi(line.c_str() + id + 5);
      const bool sent = ::access(sent_mark(printer, job).c_str(), F_OK) == 0;
      line.replace(state, std::strlen(" state=\"5\""), sent ? " state=\"9\"" : " state=\"3\"");
      changed = true;
    }
    if (migrate_media_line(&line)) changed = true;
    out += line;
  }
  std::fclose(in);
  // The marks are needed only until this start.
  if (DIR* d = ::opendir(spool_dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (std::strncmp(e->d_name, "sent-", 5) == 0) ::unlink((spool_dir + "/" + e->d_name).c_str());
    }
    ::closedir(d);
  }
  if (!changed) return;
  const std::string tmp = state_file + ".new";
  if (FILE* f = std::fopen(tmp.c_str(), "w")) {
    const bool ok = std::fputs(out.c_str(), f) >= 0;
    if (std::fclose(f) == 0 && ok) std::rename(tmp.c_str(), state_file.c_str());
  }
}

void start_job_order(pappl_system_t* system, const std::string& spool_dir) {
  {
    std::lock_guard<std::mutex> lock(g_order.mu);
    g_order.file = spool_dir + "/print-order";
    load_order();
  }
  papplSystemSetEventCallback(system, on_event, nullptr);
  {
    std::lock_guard<std::mutex> lock(g_order.mu);
    g_order.running = true;
  }
  std::thread(release_in_order, system).detach();
}

void stop_job_order() {
  std::unique_lock<std::mutex> lock(g_order.mu);
  g_order.stop = true;
  g_order.wake.notify_all();
  // At most 3 s: a thread held up in PAPPL is left behind (the process ends).
  g_order.wake.wait_for(lock, std::chrono::seconds(3), [] { return !g_order.running; });
}

}  // namespace qpa
