// The drivers and the jobs: each job is built whole in memory with a
// printer object of the memory: kind (qm_image for raster, qm_text for
// text), then sent as one job of the printer and confirmed. Nothing reaches
// the printer before the whole job has been converted, so a job that cannot
// be converted is aborted with its reason and never half printed.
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
#include "convert.h"
#include "device_link.h"
#include "quillmar_printer.h"
#include "web.h"

namespace qpa {

pappl_pr_driver_t kDrivers[] = {
    {"escpos-80mm", "ESC/POS receipt printer, 80 mm paper (576 dots, 203 dpi)",
     "MFG:Quillmar;MDL:ESC/POS 80 mm;CMD:ESC/POS;", nullptr},
    {"escpos-58mm", "ESC/POS receipt printer, 58 mm paper (384 dots, 203 dpi)",
     "MFG:Quillmar;MDL:ESC/POS 58 mm;CMD:ESC/POS;", nullptr},
};
const int kDriverCount = 2;

namespace {

// The printer settings (IPP attributes NAME-default, set on the printer's
// web page "Printing Defaults" or with -o NAME-default=VALUE at add time).
// They are read from the printer, never from the job: a job cannot open the
// drawer or send raw commands where the printer is not set so.
const char* const kCutValues[] = {"after-job", "after-copy", "never"};
const char* const kDrawerValues[] = {"never", "pin-2", "pin-5"};
const char* const kRawValues[] = {"refuse", "accept"};

struct Settings {
  CutMode cut = CutMode::AfterJob;
  int drawer_pin = -1;  // -1: no drawer kick
  bool raw = false;
  int paper_dots = 576;
};

Settings settings_of(pappl_printer_t* printer) {
  Settings s;
  const char* driver = papplPrinterGetDriverName(printer);
  if (driver && std::strcmp(driver, "escpos-58mm") == 0) s.paper_dots = 384;
  ipp_t* attrs = papplPrinterGetDriverAttributes(printer);
  auto value = [&](const char* name) -> std::string {
    ipp_attribute_t* a = attrs ? ippFindAttribute(attrs, name, IPP_TAG_ZERO) : nullptr;
    const char* v = a ? ippGetString(a, 0, nullptr) : nullptr;
    return v ? v : "";
  };
  parse_cut_mode(value("cut-after-default"), &s.cut);
  const std::string drawer = value("drawer-after-job-default");
  s.drawer_pin = drawer == "pin-2" ? 0 : drawer == "pin-5" ? 1 : -1;
  s.raw = value("escpos-raw-default") == "accept";
  ippDelete(attrs);
  return s;
}

int copies_of(pappl_job_t* job) {
  ipp_attribute_t* a = papplJobGetAttribute(job, "copies");
  const int n = a ? ippGetInteger(a, 0) : 1;
  return n < 1 ? 1 : n > 100 ? 100 : n;
}

// A job being built: a memory: printer collecting its bytes.
struct Build {
  qm_printer* mem = nullptr;
  Settings settings;
  std::string error;  // the first failure; the job is then aborted
  std::unique_ptr<PageRaster> page;
  bool gray_input = false;
  ~Build() { qm_close(mem); }

  bool open(pappl_printer_t* printer) {
    settings = settings_of(printer);
    const std::string options = "paper=" + std::string(settings.paper_dots == 384 ? "58" : "80");
    if (qm_open(&mem, "memory:", options.c_str()) != 0) {
      error = qm_error(nullptr);
      return false;
    }
    return check(qm_style(mem, "reset"));
  }
  bool check(int rc) {
    if (rc != 0 && error.empty()) error = qm_error(mem);
    return rc == 0;
  }
  void cut() {
    if (settings.cut != CutMode::Never) check(qm_cut(mem, 0));
  }
  void end_of_copy(bool last) {
    if (settings.cut == CutMode::AfterCopy && !last) check(qm_cut(mem, 0));
  }
  void finish() {
    cut();
    if (settings.drawer_pin >= 0) check(qm_drawer(mem, settings.drawer_pin));
  }
};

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

std::mutex g_starts_mu;
std::condition_variable g_starts_cv;
std::set<std::pair<int, int>> g_started;  // (printer ID, job ID)
std::set<std::pair<int, int>> g_ended;
std::map<int, std::unique_ptr<std::mutex>> g_delivery;  // per printer ID

std::pair<int, int> key_of(pappl_job_t* job) {
  return {papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job)};
}

// True for the first start of `job`; false (and a line in the log) for another.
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

// Ends the first start of a job when it leaves the callback, however it leaves.
struct FirstStart {
  pappl_job_t* job;
  ~FirstStart() { start_ended(job); }
};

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

thread_local std::unique_ptr<Build> t_build;
thread_local bool t_duplicate = false;

// Sets the printer's printer-state-reasons from a status query, and its one
// supply, the paper roll: 100 present, 10 near its end, 0 out.
void set_status(pappl_printer_t* printer, unsigned reasons) {
  papplPrinterSetReasons(printer, static_cast<pappl_preason_t>(reasons),
                         static_cast<pappl_preason_t>(kStatusReasons & ~reasons));
  pappl_supply_t paper{};
  paper.color = PAPPL_SUPPLY_COLOR_NO_COLOR;
  std::snprintf(paper.description, sizeof paper.description, "Paper roll");
  paper.is_consumed = true;
  paper.level = (reasons & kReasonOffline)      ? -1
                : (reasons & kReasonMediaEmpty) ? 0
                : (reasons & kReasonMediaLow)   ? 10
                                                : 100;
  paper.type = PAPPL_SUPPLY_TYPE_OTHER;
  papplPrinterSetSupplies(printer, 1, &paper);
}

// Waits until the printer can print, setting its printer-state-reasons from
// each status query. False when the job was cancelled meanwhile.
bool wait_until_ready(pappl_job_t* job, pappl_device_t* device) {
  pappl_printer_t* printer = papplJobGetPrinter(job);
  bool waited = false;
  for (;;) {
    const unsigned reasons = device_reasons(printer, device);
    set_status(printer, reasons);
    if (can_print(reasons)) break;
    if (!waited) {
      papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Waiting for the printer: %s",
                  reasons_text(reasons).c_str());
      papplJobSetMessage(job, "Waiting for the printer: %s", reasons_text(reasons).c_str());
      papplJobSetReasons(job, PAPPL_JREASON_PRINTER_STOPPED, PAPPL_JREASON_NONE);
      waited = true;
    }
    for (int i = 0; i < 10; ++i) {
      if (papplJobIsCanceled(job)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  if (waited) {
    papplJobSetReasons(job, PAPPL_JREASON_NONE, PAPPL_JREASON_PRINTER_STOPPED);
    papplJobSetMessage(job, "Printing");
  }
  return true;
}

bool abort_job(pappl_job_t* job, const std::string& why) {
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", why.c_str());
  papplJobSetMessage(job, "%s", why.c_str());
  papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, PAPPL_JREASON_NONE);
  return false;
}

// Sends the built job once the printer is ready, and waits until the
// printer has printed it (a printer that stops within a job, out of paper,
// keeps the rest and prints it once it is back).
bool deliver(pappl_job_t* job, pappl_device_t* device, Build& b) {
  if (!b.error.empty()) return abort_job(job, "Cannot convert the document: " + b.error);
  size_t n = 0;
  const unsigned char* bytes = qm_memory(b.mem, &n);
  if (n > QM_JOB_MAX) {
    return abort_job(job, "The job's " + std::to_string(n) +
                              " bytes of printer commands are more than a printer job holds (" +
                              std::to_string(QM_JOB_MAX) + ")");
  }
  if (papplJobIsCanceled(job)) return false;
  wait_for_older(job);
  std::lock_guard<std::mutex> one_at_a_time(delivery_lock(papplJobGetPrinter(job)));
  if (!wait_until_ready(job, device)) return false;
  std::string error;
  bool sent_any = false;
  if (send_job(papplJobGetPrinter(job), device, bytes, n, &error, &sent_any) != 0) {
    papplPrinterSetReasons(papplJobGetPrinter(job), PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
    return abort_job(job, (sent_any ? "The printer may have printed part of the job: "
                                    : "The job was not sent: ") +
                              error);
  }
  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Sent %lu bytes, confirmed by the printer",
              static_cast<unsigned long>(n));
  mark_sent(job);
  wait_until_ready(job, device);
  return true;
}

// --- raster -------------------------------------------------------------

bool start_job(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  t_build.reset();
  t_duplicate = !first_start(job);
  if (t_duplicate) return true;
  t_build = std::make_unique<Build>();
  t_build->open(papplJobGetPrinter(job));
  return true;
}

bool start_page(pappl_job_t*, pappl_pr_options_t* options, pappl_device_t*, unsigned) {
  Build* b = t_build.get();
  if (!b) return true;
  const auto& h = options->header;
  const bool zero_is_black =
      h.cupsColorSpace == CUPS_CSPACE_W || h.cupsColorSpace == CUPS_CSPACE_SW;
  b->page = std::make_unique<PageRaster>(static_cast<int>(h.cupsWidth),
                                         static_cast<int>(h.cupsBitsPerPixel), zero_is_black);
  b->gray_input = h.cupsBitsPerPixel == 8;
  if (!b->page->valid() && b->error.empty()) {
    b->error = "raster of " + std::to_string(h.cupsBitsPerPixel) +
               " bits per pixel; this printer takes 1 or 8";
  }
  return true;
}

bool write_line(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*, unsigned,
                const unsigned char* line) {
  Build* b = t_build.get();
  if (b && b->page) b->page->add_line(line);
  return true;
}

bool end_page(pappl_job_t*, pappl_pr_options_t* options, pappl_device_t*, unsigned page) {
  Build* b = t_build.get();
  if (!b) return true;
  if (b->page && b->page->valid() && b->page->height() > 0 && b->error.empty()) {
    std::string opts = b->gray_input ? "dither=floyd" : "dither=threshold";
    if (b->page->width() > b->settings.paper_dots) {
      opts += ",width=" + std::to_string(b->settings.paper_dots);  // scaled down to the paper
    }
    b->check(qm_image(b->mem, b->page->gray(), b->page->width(), b->page->height(),
                      b->page->width(), opts.c_str()));
  }
  b->page.reset();
  // The pages of a job go one after the other on the roll; with a cut
  // after each copy, the paper is cut between copies.
  const unsigned pages = options->num_pages ? options->num_pages : 1;
  const unsigned copies = options->copies > 0 ? static_cast<unsigned>(options->copies) : 1;
  if ((page + 1) % pages == 0) b->end_of_copy((page + 1) / pages >= copies);
  return true;
}

bool end_job(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
  std::unique_ptr<Build> b = std::move(t_build);
  if (t_duplicate) {
    wait_first_start(job);
    return true;
  }
  FirstStart ends{job};
  if (!b) return false;
  b->finish();
  return deliver(job, device, *b);
}

// --- documents read whole: raw ESC/POS and text ----------------------------

bool read_document(pappl_job_t* job, std::string* out, std::string* error) {
  const char* name = papplJobGetFilename(job);
  const int fd = name ? ::open(name, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) {
    *error = "Cannot open the job's document";
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size > static_cast<off_t>(kMaxDocumentBytes)) {
    ::close(fd);
    *error = "The document is larger than the " + std::to_string(kMaxDocumentBytes) +
             " bytes a job of this kind may hold";
    return false;
  }
  out->resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < out->size()) {
    const ssize_t r = ::read(fd, out->data() + got, out->size() - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  out->resize(got);
  return true;
}

bool print_raw(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
  if (!first_start(job)) {
    wait_first_start(job);
    return true;
  }
  FirstStart ends{job};
  Build b;
  b.settings = settings_of(papplJobGetPrinter(job));
  if (!b.settings.raw) {
    return abort_job(job,
                     "Raw ESC/POS jobs are refused: the printer is not set to take them "
                     "(escpos-raw-default=accept)");
  }
  std::string doc, error;
  if (!read_document(job, &doc, &error)) return abort_job(job, error);
  if (qm_open(&b.mem, "memory:", "") != 0) return abort_job(job, qm_error(nullptr));
  const int copies = copies_of(job);
  for (int i = 0; i < copies; ++i) b.check(qm_raw(b.mem, doc.data(), doc.size()));
  return deliver(job, device, b);
}

bool print_text(pappl_job_t* job, pappl_device_t* device, void*) {
  if (!first_start(job)) {
    wait_first_start(job);
    return true;
  }
  FirstStart ends{job};
  Build b;
  if (!b.open(papplJobGetPrinter(job))) return abort_job(job, b.error);
  std::string doc, error;
  if (!read_document(job, &doc, &error)) return abort_job(job, error);
  const std::string text = printer_text(doc);
  const int copies = copies_of(job);
  for (int i = 0; i < copies; ++i) {
    b.check(qm_text(b.mem, text.c_str()));
    b.end_of_copy(i + 1 == copies);
  }
  b.finish();
  return deliver(job, device, b);
}

// --- the printer's status while idle ----------------------------------------

std::atomic<bool> g_polling{false};

void poll_printer(pappl_printer_t* printer, void* data) {
  static_cast<std::vector<int>*>(data)->push_back(papplPrinterGetID(printer));
}

bool status_timer(pappl_system_t* system, void*) {
  if (g_polling.exchange(true)) return true;
  // The queries may wait on a slow printer: never on the server's thread.
  std::thread([system] {
    std::vector<int> ids;
    papplSystemIteratePrinters(system, poll_printer, &ids);
    for (int id : ids) {
      pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, id, nullptr);
      if (!printer || papplPrinterGetNumberOfActiveJobs(printer) > 0) continue;
      pappl_device_t* device = papplPrinterOpenDevice(printer);
      if (!device) continue;  // in use by a job, or not there
      const unsigned reasons = device_reasons(printer, device);
      papplPrinterCloseDevice(printer);
      set_status(printer, reasons);
    }
    g_polling.store(false);
  }).detach();
  return true;
}

void poll_printer(pappl_printer_t* printer, void* data);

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
  bool stop = false;                         // the server is ending
  bool running = false;                      // release_in_order is running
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
  // Runs until stop_job_order, which the server's end calls before the
  // system is deleted.
  for (;;) {
    std::vector<std::pair<int, int>> created;
    std::map<int, std::set<int>> held;
    {
      std::unique_lock<std::mutex> lock(g_order.mu);
      g_order.wake.wait_for(lock, std::chrono::milliseconds(g_order.created.empty() ? 250 : 10));
      if (g_order.stop) {
        g_order.running = false;
        g_order.wake.notify_all();
        return;
      }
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

// Documents sent as application/octet-stream: ESC/POS when they start with
// a command byte, text when they hold no other control bytes.
const char* detect_format(const unsigned char* header, size_t n, void*) {
  if (n == 0) return nullptr;
  if (header[0] == 0x1B || header[0] == 0x1D || header[0] == 0x10) return "application/vnd.escpos";
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = header[i];
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f') return nullptr;
  }
  return "text/plain";
}

// Identify-Printer: the buzzer (ESC B n t: twice, 100 ms each), on printers
// that have one; the others ignore it.
void identify(pappl_printer_t* printer, pappl_identify_actions_t, const char*) {
  pappl_device_t* device = papplPrinterOpenDevice(printer);
  if (!device) return;  // busy printing: the printer is found by its receipt
  const uint8_t beep[] = {0x1B, 0x42, 2, 2};
  papplDeviceWrite(device, beep, sizeof beep);
  papplDeviceFlush(device);
  papplPrinterCloseDevice(printer);
}

}  // namespace

void printer_created(pappl_printer_t* printer, void*) {
  // The paper's level is unknown until the first status query.
  set_status(printer, kReasonOffline);
  papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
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

bool driver_callback(pappl_system_t*, const char* driver_name, const char*, const char*,
                     pappl_pr_driver_data_t* d, ipp_t** attrs, void*) {
  const bool narrow = std::strcmp(driver_name, "escpos-58mm") == 0;
  if (!narrow && std::strcmp(driver_name, "escpos-80mm") != 0) return false;
  d->printfile_cb = print_raw;
  d->rstartjob_cb = start_job;
  d->rstartpage_cb = start_page;
  d->rwriteline_cb = write_line;
  d->rendpage_cb = end_page;
  d->rendjob_cb = end_job;
  d->format = "application/vnd.escpos";
  std::snprintf(d->make_and_model, sizeof d->make_and_model, "Quillmar ESC/POS %s",
                narrow ? "58 mm" : "80 mm");
  d->ppm = 10;
  d->kind = PAPPL_KIND_RECEIPT | PAPPL_KIND_ROLL;
  d->color_supported =
      PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_MONOCHROME | PAPPL_COLOR_MODE_BI_LEVEL;
  d->color_default = PAPPL_COLOR_MODE_MONOCHROME;
  d->content_default = PAPPL_CONTENT_AUTO;
  d->quality_default = IPP_QUALITY_NORMAL;
  d->scaling_default = PAPPL_SCALING_AUTO;
  d->raster_types = PAPPL_PWG_RASTER_TYPE_BLACK_1 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
  d->orient_default = IPP_ORIENT_PORTRAIT;
  d->sides_supported = PAPPL_SIDES_ONE_SIDED;
  d->sides_default = PAPPL_SIDES_ONE_SIDED;
  d->num_resolution = 1;
  d->x_resolution[0] = d->y_resolution[0] = 203;
  d->x_default = d->y_default = 203;
  d->borderless = true;
  d->left_right = 0;
  d->bottom_top = 0;
  // The media are as wide as the line the printer prints (576 or 384 dots
  // at 203 dpi: 72.1 or 48.1 mm) and as long as the document; 297 mm is the
  // length given to programs that need one, and a roll takes any length up
  // to 3 m. White at the end of a page is not printed.
  static const char* const kMedia80[] = {"om_receipt-80_72.1x297mm", "roll_max_72.1x3000mm",
                                         "roll_min_72.1x10mm"};
  static const char* const kMedia58[] = {"om_receipt-58_48.1x297mm", "roll_max_48.1x3000mm",
                                         "roll_min_48.1x10mm"};
  const char* const* media = narrow ? kMedia58 : kMedia80;
  d->num_media = 3;
  for (int i = 0; i < 3; ++i) d->media[i] = media[i];
  d->num_source = 1;
  d->source[0] = "main-roll";
  d->num_type = 1;
  d->type[0] = "continuous";
  pappl_media_col_t m{};
  m.size_width = narrow ? 4810 : 7210;
  m.size_length = 29700;
  std::snprintf(m.size_name, sizeof m.size_name, "%s", media[0]);
  std::snprintf(m.source, sizeof m.source, "main-roll");
  std::snprintf(m.type, sizeof m.type, "continuous");
  m.tracking = PAPPL_MEDIA_TRACKING_CONTINUOUS;
  d->media_default = m;
  d->media_ready[0] = m;
  d->tracking_supported = PAPPL_MEDIA_TRACKING_CONTINUOUS;
  d->darkness_supported = 0;
  d->identify_cb = identify;
  d->identify_supported = PAPPL_IDENTIFY_ACTIONS_SOUND;
  d->identify_default = PAPPL_IDENTIFY_ACTIONS_SOUND;
  d->has_supplies = true;
  set_icons(d);

  d->num_vendor = 3;
  d->vendor[0] = "cut-after";
  d->vendor[1] = "drawer-after-job";
  d->vendor[2] = "escpos-raw";
  *attrs = ippNew();
  ippAddStrings(*attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "cut-after-supported", 3,
                nullptr, kCutValues);
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "cut-after-default",
               nullptr, "after-job");
  ippAddStrings(*attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD),
                "drawer-after-job-supported", 3, nullptr, kDrawerValues);
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "drawer-after-job-default",
               nullptr, "never");
  ippAddStrings(*attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "escpos-raw-supported", 2,
                nullptr, kRawValues);
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "escpos-raw-default",
               nullptr, "refuse");
  // What IPP Everywhere asks a printer to say, as this one is: no preferred
  // attributes, one rendering (auto), one-sided.
  ippAddBoolean(*attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD),
               "print-rendering-intent-supported", nullptr, "auto");
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD),
               "print-rendering-intent-default", nullptr, "auto");
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD),
               "pwg-raster-document-sheet-back", nullptr, "normal");
  return true;
}

const char* autoadd_callback(const char*, const char*, const char* device_id, void*) {
  if (!device_id) return nullptr;
  // Receipt printers name their command set ESC/POS (or ESCPOS) in their IEEE 1284 ID.
  if (std::strstr(device_id, "ESC/POS") || std::strstr(device_id, "ESCPOS")) {
    return std::strstr(device_id, "58") ? "escpos-58mm" : "escpos-80mm";
  }
  return nullptr;
}

void add_system_callbacks(pappl_system_t* system, const std::string& spool_dir) {
  papplSystemAddMIMEFilter(system, "text/plain", "application/vnd.escpos", print_text, nullptr);
  papplSystemSetMIMECallback(system, detect_format, nullptr);
  papplSystemAddTimerCallback(system, 0, 5, status_timer, nullptr);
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
