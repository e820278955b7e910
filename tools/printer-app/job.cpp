// The drivers and the jobs: each job is built whole in memory with a
// printer object of the memory: kind (qm_image for raster, qm_text for
// text), then sent as one job of the printer and confirmed. Nothing reaches
// the printer before the whole job has been converted, so a job that cannot
// be converted is aborted with its reason and never half printed.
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
#include "parts.h"
#include "quillmar_printer.h"

namespace qpa {

namespace {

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

thread_local std::unique_ptr<Build> t_build;
thread_local bool t_duplicate = false;

// How long a printer that has taken a job may stay silent (no answer to its
// status queries) before the job is failed: one that answers with a cause
// (paper out, cover open) is waited for as long as it takes.
constexpr auto kSilenceLimit = std::chrono::seconds(30);

enum class Ready { kYes, kCanceled, kSilent };

// Waits until the printer can print, setting its printer-state-reasons from
// each status query (one a second while it cannot). With `bounded`, a
// printer that answers no query for kSilenceLimit ends the wait (kSilent).
Ready wait_until_ready(pappl_job_t* job, pappl_device_t* device, bool bounded) {
  pappl_printer_t* printer = papplJobGetPrinter(job);
  bool waited = false;
  auto silent_since = std::chrono::steady_clock::now();
  for (;;) {
    bool answered = false;
    const unsigned reasons = device_reasons(printer, device, &answered);
    set_status(printer, reasons);
    if (can_print(reasons)) break;
    if (answered) silent_since = std::chrono::steady_clock::now();
    if (bounded && std::chrono::steady_clock::now() - silent_since > kSilenceLimit) {
      return Ready::kSilent;
    }
    if (!waited) {
      papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Waiting for the printer: %s",
                  reasons_text(reasons).c_str());
      papplJobSetMessage(job, "Waiting for the printer: %s", reasons_text(reasons).c_str());
      papplJobSetReasons(job, PAPPL_JREASON_PRINTER_STOPPED, PAPPL_JREASON_NONE);
      waited = true;
    }
    for (int i = 0; i < 10; ++i) {
      if (papplJobIsCanceled(job)) return Ready::kCanceled;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  if (waited) {
    papplJobSetReasons(job, PAPPL_JREASON_NONE, PAPPL_JREASON_PRINTER_STOPPED);
    papplJobSetMessage(job, "Printing");
  }
  return Ready::kYes;
}

bool abort_job(pappl_job_t* job, const std::string& why,
               pappl_jreason_t reason = PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR) {
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", why.c_str());
  papplJobSetMessage(job, "%s", why.c_str());
  papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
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
  if (wait_until_ready(job, device, false) != Ready::kYes) return false;
  std::string error;
  bool sent_any = false;
  const int sent = send_job(job, device, bytes, n, &error, &sent_any);
  if (sent == kDeliveryCanceled) {
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Cancelled: %s", error.c_str());
    return false;
  }
  if (sent != 0) {
    papplPrinterSetReasons(papplJobGetPrinter(job), PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
    return abort_job(job,
                     (sent_any ? "The printer may have printed part of the job: "
                               : "The job was not sent: ") +
                         error,
                     PAPPL_JREASON_ABORTED_BY_SYSTEM);
  }
  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Sent %lu bytes, confirmed by the printer",
              static_cast<unsigned long>(n));
  mark_sent(job);
  // The printer prints what it holds of the job once it can (paper put
  // back); one that stops answering fails the job in bounded time.
  if (wait_until_ready(job, device, true) == Ready::kSilent) {
    papplJobSetReasons(job, PAPPL_JREASON_NONE, PAPPL_JREASON_PRINTER_STOPPED);
    return abort_job(job,
                     "The printer took the job, then answered no status query for " +
                         std::to_string(kSilenceLimit.count()) +
                         " s: it may not have printed all of it",
                     PAPPL_JREASON_ABORTED_BY_SYSTEM);
  }
  return true;
}

}  // namespace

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

void add_system_callbacks(pappl_system_t* system, const std::string& spool_dir) {
  papplSystemAddMIMEFilter(system, "text/plain", "application/vnd.escpos", print_text, nullptr);
  papplSystemSetMIMECallback(system, detect_format, nullptr);
  papplSystemAddTimerCallback(system, 0, 5, status_timer, nullptr);
  start_job_order(system, spool_dir);
}

}  // namespace qpa
