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
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app.h"
#include "parts.h"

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

void mark_sent(pappl_job_t* job) {
  if (g_spool_dir.empty()) return;
  const int fd =
      ::open(sent_mark(papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job)).c_str(),
             O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

// --- one start per job -----------------------------------------------------
//
// PAPPL 1.3.1 can start the same job twice at once when two threads look for
// the next job together (a job ending while another is released or
// submitted). The first start of a job does the work; a second one does
// nothing, and ends only once the first has ended, so that PAPPL does not
// finish the job (and remove its document) under the first. Nothing prints
// twice. Jobs on one printer are delivered one at a time. The job being
// built belongs to the thread PAPPL runs the job on, not to the job, since
// two threads may have the same job.

namespace {

std::mutex g_starts_mu;
std::condition_variable g_starts_cv;
std::set<std::pair<int, int>> g_started;  // (printer ID, job ID)
std::set<std::pair<int, int>> g_ended;
std::map<int, std::unique_ptr<std::mutex>> g_delivery;  // per printer ID

std::pair<int, int> key_of(pappl_job_t* job) {
  return {papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job)};
}

}  // namespace

bool first_start(pappl_job_t* job) {
  std::lock_guard<std::mutex> lock(g_starts_mu);
  if (g_started.insert(key_of(job)).second) return true;
  papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Started a second time at once; this start does nothing");
  return false;
}

// The first start of `job` has ended.
void start_ended(pappl_job_t* job) {
  std::lock_guard<std::mutex> lock(g_starts_mu);
  g_ended.insert(key_of(job));
  g_starts_cv.notify_all();
}

// A second start waits for the first one's end (at most an hour: a job that
// waits for paper that long lets its second start go).
void wait_first_start(pappl_job_t* job) {
  std::unique_lock<std::mutex> lock(g_starts_mu);
  g_starts_cv.wait_for(lock, std::chrono::hours(1), [&] { return g_ended.count(key_of(job)) > 0; });
}

// Jobs PAPPL has started together are delivered in the order they came:
// this one waits while an older job of its printer is still being printed.
void wait_for_older(pappl_job_t* job) {
  const auto [printer_id, job_id] = key_of(job);
  pappl_printer_t* printer = papplJobGetPrinter(job);
  for (;;) {
    std::vector<int> older;
    {
      std::lock_guard<std::mutex> lock(g_starts_mu);
      for (const auto& k : g_started) {
        if (k.first == printer_id && k.second < job_id && !g_ended.count(k))
          older.push_back(k.second);
      }
    }
    bool waiting = false;
    for (int id : older) {
      pappl_job_t* o = papplPrinterFindJob(printer, id);
      if (o && papplJobGetState(o) == IPP_JSTATE_PROCESSING) waiting = true;
    }
    if (!waiting || papplJobIsCanceled(job)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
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
// print in the order they came: each new job is held as soon as it is
// created (PAPPL announces it with its locks held, so a thread of ours holds
// it just after), and that thread releases the oldest of those held
// whenever its printer has no other job pending or printing. Jobs a user
// holds are left alone. The jobs held here are listed in a file in the
// spool, so that they are released in order after a restart as well.

struct Order {
  std::mutex mu;
  std::condition_variable wake;
  std::vector<std::pair<int, int>> created;  // (printer ID, job ID), not yet held
  std::map<int, std::set<int>> held;         // printer ID -> job IDs held here
  std::string file;                          // the list, "PRINTER JOB" lines
};
Order g_order;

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
  bool busy = false;
  bool processing = false;
  std::vector<int> pending;  // pending jobs not held here
};

void note_busy(pappl_job_t* job, void* data) {
  auto* b = static_cast<Busy*>(data);
  const ipp_jstate_t s = papplJobGetState(job);
  if (s == IPP_JSTATE_PROCESSING) b->processing = true;
  if ((s == IPP_JSTATE_PENDING || s == IPP_JSTATE_PROCESSING) &&
      !b->held->count(papplJobGetID(job))) {
    b->busy = true;
    if (s == IPP_JSTATE_PENDING && papplJobGetFilename(job))
      b->pending.push_back(papplJobGetID(job));
  }
}

// PAPPL announces events with its own locks held, and takes them in the
// calls below: g_order.mu is never held across a call into PAPPL.
void release_in_order(pappl_system_t* system) {
  // Runs as long as the process: the system it serves is never deleted
  // before the process ends.
  for (;;) {
    std::vector<std::pair<int, int>> created;
    std::map<int, std::set<int>> held;
    {
      std::unique_lock<std::mutex> lock(g_order.mu);
      g_order.wake.wait_for(lock, std::chrono::milliseconds(g_order.created.empty() ? 250 : 10));
      // While the system is not running (before it starts, as it stops)
      // its jobs are not all there: the list is left as it is.
      if (papplSystemIsShutdown(system)) continue;
      created.swap(g_order.created);
      held = g_order.held;
    }
    std::vector<std::pair<int, int>> now_held, done, later;
    for (const auto& [printer_id, job_id] : created) {
      pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, printer_id, nullptr);
      pappl_job_t* job = printer ? papplPrinterFindJob(printer, job_id) : nullptr;
      if (!job) continue;
      const ipp_jstate_t state = papplJobGetState(job);
      // A job is held once its document is in: PAPPL makes a job whose
      // document arrives pending again.
      if (!papplJobGetFilename(job) && (state == IPP_JSTATE_PENDING || state == IPP_JSTATE_HELD)) {
        later.emplace_back(printer_id, job_id);
      } else if (state == IPP_JSTATE_PENDING && papplJobHold(job, nullptr, "indefinite", 0)) {
        now_held.emplace_back(printer_id, job_id);
        held[printer_id].insert(job_id);
      }
    }
    // Pending jobs on a printer that prints nothing are waiting for PAPPL
    // to look for its next job (as after a restart): they are held too, and
    // released in order below.
    std::vector<int> printers;
    papplSystemIteratePrinters(system, poll_printer, &printers);
    for (int printer_id : printers) {
      pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, printer_id, nullptr);
      if (!printer) continue;
      Busy b{&held[printer_id], false, false, {}};
      papplPrinterIterateActiveJobs(printer, note_busy, &b, 1, 1 << 30);
      if (b.processing) continue;
      for (int job_id : b.pending) {
        pappl_job_t* job = papplPrinterFindJob(printer, job_id);
        if (job && papplJobHold(job, nullptr, "indefinite", 0)) {
          now_held.emplace_back(printer_id, job_id);
          held[printer_id].insert(job_id);
        }
      }
    }
    for (auto& [printer_id, jobs] : held) {
      pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, printer_id, nullptr);
      for (int job_id : jobs) {
        pappl_job_t* job = printer ? papplPrinterFindJob(printer, job_id) : nullptr;
        const ipp_jstate_t state = job ? papplJobGetState(job) : IPP_JSTATE_COMPLETED;
        if (state == IPP_JSTATE_PENDING) break;  // released, not started yet
        if (state != IPP_JSTATE_HELD) {
          done.emplace_back(printer_id, job_id);  // started, gone, or released by a user
          continue;
        }
        // Idle twice, 100 ms apart: the job that ended has left PAPPL's
        // search for the next one.
        Busy b{&jobs, false, false, {}};
        papplPrinterIterateActiveJobs(printer, note_busy, &b, 1, 1 << 30);
        if (!b.busy) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          papplPrinterIterateActiveJobs(printer, note_busy, &b, 1, 1 << 30);
        }
        if (!b.busy) papplJobRelease(job, nullptr);
        break;
      }
    }
    std::lock_guard<std::mutex> lock(g_order.mu);
    g_order.created.insert(g_order.created.begin(), later.begin(), later.end());
    if (now_held.empty() && done.empty()) continue;
    for (const auto& [p, j] : now_held) g_order.held[p].insert(j);
    for (const auto& [p, j] : done) g_order.held[p].erase(j);
    save_order();
  }
}

// Called with PAPPL's locks held: records, and calls nothing of PAPPL's.
void on_event(pappl_system_t*, pappl_printer_t* printer, pappl_job_t* job, pappl_event_t event,
              void*) {
  if (!job || !printer) return;
  std::lock_guard<std::mutex> lock(g_order.mu);
  if (event & PAPPL_EVENT_JOB_CREATED) {
    g_order.created.emplace_back(papplPrinterGetID(printer), papplJobGetID(job));
  }
  g_order.wake.notify_all();
}

}  // namespace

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
      line.replace(state, 11, sent ? " state=\"9\"" : " state=\"3\"");
      changed = true;
    }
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
  std::thread(release_in_order, system).detach();
}

}  // namespace qpa
