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
#include "media.h"
#include "parts.h"
#include "picture.h"
#include "printer_model.h"
#include "quillmar_printer.h"
#include "raster.h"
#include "raster_input.h"

namespace qpa {

namespace {

struct Settings {
  CutMode cut = CutMode::AfterJob;
  bool cutter = true;   // false: the paper is fed to the tear bar instead
  int drawer_pin = -1;  // -1: no drawer kick
  bool raw = false;
  int paper_dots = 576;
  // The options of the printer object a copy is built with: the model's
  // code tables and line. The copies, cuts and drawer kick are added as for
  // any ESC/POS printer.
  std::string open_options = "paper=80";
};

Settings settings_of(pappl_printer_t* printer) {
  Settings s;
  const Setup setup = printer_setup(printer);
  s.paper_dots = setup.dots;
  s.open_options = setup.options;
  s.cutter = has_cutter(setup.model);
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

// A picture job asks for its picture to be enlarged to the paper's width
// with print-scaling fit or fill; by default ("auto", "none") it is not.
bool enlarge_asked(pappl_job_t* job) {
  ipp_attribute_t* a = papplJobGetAttribute(job, "print-scaling");
  const char* v = a ? ippGetString(a, 0, nullptr) : nullptr;
  return v && (std::strcmp(v, "fit") == 0 || std::strcmp(v, "fill") == 0);
}

// A job being built: a memory: printer collecting one copy's bytes, then
// (finish) another with the job's copies, cuts and drawer kick.
struct Build {
  qm_printer* mem = nullptr;
  qm_printer* out = nullptr;
  Settings settings;
  std::string error;  // the first failure; the job is then aborted
  std::unique_ptr<PageRaster> page;
  bool gray_input = false;
  ~Build() {
    qm_close(mem);
    qm_close(out);
  }

  bool open(pappl_printer_t* printer) {
    settings = settings_of(printer);
    const std::string& options = settings.open_options;
    if (qm_open(&mem, "memory:", options.c_str()) != 0) {
      error = qm_error(nullptr);
      return false;
    }
    return check(qm_style(mem, "reset"));
  }
  bool check(int rc, qm_printer* p = nullptr) {
    if (rc != 0 && error.empty()) error = qm_error(p ? p : mem);
    return rc == 0;
  }
  // One copy's bytes so far are more than a printer job holds: the job
  // stops growing here (and is aborted), whatever is still to come.
  bool over_limit() {
    size_t n = 0;
    qm_memory(mem, &n);
    if (n <= QM_JOB_MAX) return false;
    if (error.empty()) {
      error = "the document makes more than the " + std::to_string(QM_JOB_MAX) +
              " bytes of printer commands a printer job holds";
    }
    return true;
  }
  // The job: `copies` of the copy built, the paper cut between them when
  // set so, cut at the end (unless never), then the drawer. Checked against
  // the job limit before any copy is made.
  void finish(int copies) {
    if (!error.empty()) return;
    size_t n = 0;
    const unsigned char* bytes = qm_memory(mem, &n);
    const size_t total = n * static_cast<size_t>(copies);
    if (total > QM_JOB_MAX) {
      error = std::to_string(copies) + " copies of " + std::to_string(n) +
              " bytes of printer commands are more than a printer job holds (" +
              std::to_string(QM_JOB_MAX) + ")";
      return;
    }
    const std::string options = "paper=" + std::string(settings.paper_dots == 384 ? "58" : "80");
    if (qm_open(&out, "memory:", options.c_str()) != 0) {
      error = qm_error(nullptr);
      return;
    }
    // The paper's end: a cut, or on a printer without a cutter the paper
    // fed to its tear bar.
    auto paper_end = [&] {
      return settings.cutter ? qm_cut(out, 0) : qm_raw(out, kTearOffFeed, sizeof kTearOffFeed);
    };
    for (int i = 0; i < copies && error.empty(); ++i) {
      check(qm_raw(out, bytes, n), out);
      if (settings.cut == CutMode::AfterCopy && i + 1 < copies) check(paper_end(), out);
    }
    if (settings.cut != CutMode::Never) check(paper_end(), out);
    if (settings.drawer_pin >= 0) check(qm_drawer(out, settings.drawer_pin), out);
  }
  const unsigned char* bytes(size_t* n) const { return qm_memory(out ? out : mem, n); }
};

thread_local std::unique_ptr<Build> t_build;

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
  const unsigned char* bytes = b.bytes(&n);
  if (n > QM_JOB_MAX) {
    return abort_job(job, "The job's " + std::to_string(n) +
                              " bytes of printer commands are more than a printer job holds (" +
                              std::to_string(QM_JOB_MAX) + ")");
  }
  if (papplJobIsCanceled(job)) return false;
  wait_for_older(job);
  std::lock_guard<std::mutex> one_at_a_time(delivery_lock(papplJobGetPrinter(job)));
  std::string error;
  // A USB printer that is not plugged in (or a URI several match) fails the
  // job at once, saying so, instead of waiting for it.
  if (device_missing(job, device, &error)) {
    return abort_job(job, "The job was not sent: " + error, PAPPL_JREASON_ABORTED_BY_SYSTEM);
  }
  if (wait_until_ready(job, device, false) != Ready::kYes) return false;
  bool sent_any = false;
  const int sent = send_job(job, device, bytes, n, &error, &sent_any);
  if (sent == kDeliveryCanceled) {
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Cancelled: %s", error.c_str());
    return false;
  }
  if (sent != 0) {
    papplPrinterSetReasons(papplJobGetPrinter(job), PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
    return abort_job(
        job,
        (sent_any ? "The printer may have printed part of the job: " : "The job was not sent: ") +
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
  t_build = std::make_unique<Build>();
  t_build->open(papplJobGetPrinter(job));
  return true;
}

bool start_page(pappl_job_t*, pappl_pr_options_t* options, pappl_device_t*, unsigned) {
  Build* b = t_build.get();
  if (!b) return true;
  const auto& h = options->header;
  // 8-bit grey: 0 is black in sGray, 255 in black_8. 1-bit lines: a set bit
  // is black, whatever colour space the page names (Ghostscript's 1-bit
  // Apple raster names sGray and means it so).
  const bool zero_is_black = h.cupsBitsPerPixel == 8 && (h.cupsColorSpace == CUPS_CSPACE_W ||
                                                         h.cupsColorSpace == CUPS_CSPACE_SW);
  b->page = std::make_unique<PageRaster>(static_cast<int>(h.cupsWidth),
                                         static_cast<int>(h.cupsBitsPerPixel), zero_is_black);
  b->page->reserve_rows(h.cupsHeight);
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

// The pages of a job go one after the other on the roll, each from its
// first dot to its last. A page too large for a job ends the job at once.
bool end_page(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*, unsigned) {
  Build* b = t_build.get();
  if (!b) return true;
  if (b->page && b->page->valid() && b->error.empty()) {
    b->page->finish();
    std::string why;
    if (!print_page(b->mem, *b->page, b->settings.paper_dots, false, b->gray_input, &why)) {
      b->error = why;
    }
    b->over_limit();
  }
  b->page.reset();
  // The job is aborted with its reason at its end (end_job).
  return b->error.empty();
}

void fail_job_build(const std::string& why) {
  if (Build* b = t_build.get(); b && b->error.empty()) b->error = why;
}

bool end_job(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
  std::unique_ptr<Build> b = std::move(t_build);
  if (!b) return false;
  b->finish(copies_of(job));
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
  Build b;
  b.settings = settings_of(papplJobGetPrinter(job));
  if (!b.settings.raw) {
    return abort_job(job,
                     "Raw ESC/POS jobs are refused: the printer is not set to take them "
                     "(escpos-raw-default=accept)");
  }
  std::string doc, error;
  if (!read_document(job, &doc, &error)) return abort_job(job, error);
  const int copies = copies_of(job);
  if (doc.size() * static_cast<size_t>(copies) > QM_JOB_MAX) {
    return abort_job(job, std::to_string(copies) + " copies of " + std::to_string(doc.size()) +
                              " bytes are more than a printer job holds (" +
                              std::to_string(QM_JOB_MAX) + ")");
  }
  if (qm_open(&b.mem, "memory:", "") != 0) return abort_job(job, qm_error(nullptr));
  for (int i = 0; i < copies; ++i) b.check(qm_raw(b.mem, doc.data(), doc.size()));
  return deliver(job, device, b);
}

bool print_text(pappl_job_t* job, pappl_device_t* device, void*) {
  Build b;
  if (!b.open(papplJobGetPrinter(job))) return abort_job(job, b.error);
  std::string doc, error;
  if (!read_document(job, &doc, &error)) return abort_job(job, error);
  // One copy is converted; the copies repeat its bytes.
  b.check(qm_text(b.mem, printer_text(doc).c_str()));
  b.over_limit();
  b.finish(copies_of(job));
  return deliver(job, device, b);
}

// PNG and JPEG: decoded here, not drawn by PAPPL on a page of the media's
// length (PAPPL 1.3.1 fills or centres a picture on the whole page, and
// loops for ever on a PNG whose data does not decode).
bool print_image(pappl_job_t* job, pappl_device_t* device, void*) {
  Build b;
  if (!b.open(papplJobGetPrinter(job))) return abort_job(job, b.error);
  const char* name = papplJobGetFilename(job);
  const char* format = papplJobGetFormat(job);
  const bool enlarge = enlarge_asked(job);
  PictureLimits limits;
  int max_width = 0, max_height = 0;
  limits.pixels = static_cast<long long>(papplSystemGetMaxImageSize(
      papplPrinterGetSystem(papplJobGetPrinter(job)), &max_width, &max_height));
  if (max_width > 0) limits.width = max_width;
  if (max_height > 0) limits.height = max_height;
  if (limits.pixels <= 0) limits.pixels = kMaxPicturePixels;
  Picture pic;
  std::string error;
  if (!name || !format ||
      !read_picture(name, format, b.settings.paper_dots, enlarge, &pic, &error, limits)) {
    return abort_job(job, "Cannot print the picture: " + (error.empty() ? "no document" : error));
  }
  if (!print_picture(b.mem, pic, b.settings.paper_dots, enlarge, &error)) {
    return abort_job(job, "Cannot print the picture: " + error);
  }
  pic = Picture();
  b.over_limit();
  b.finish(copies_of(job));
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

namespace {

// The formats the drivers take, each through its filter; raster documents
// are spooled (pappl-workarounds/raster_spool.cpp), then printed from their
// file.
struct Filter {
  const char* format;
  pappl_mime_filter_cb_t print;
};
const Filter kFilters[] = {
    {"text/plain", print_text},       {"image/png", print_image},
    {"image/jpeg", print_image},      {"image/pwg-raster", print_raster_file},
    {"image/urf", print_raster_file},
};

}  // namespace

bool takes_format(const char* format) {
  if (!format) return false;
  // What PAPPL lists in document-format-supported besides the filters':
  // application/octet-stream (typed as it is spooled) and the drivers' own.
  if (std::strcmp(format, "application/octet-stream") == 0 ||
      std::strcmp(format, "application/vnd.escpos") == 0)
    return true;
  for (const Filter& f : kFilters) {
    if (std::strcmp(format, f.format) == 0) return true;
  }
  return false;
}

void add_system_callbacks(pappl_system_t* system, const std::string& spool_dir) {
  for (const Filter& f : kFilters) {
    papplSystemAddMIMEFilter(system, f.format, "application/vnd.escpos", f.print, nullptr);
  }
  papplSystemSetMIMECallback(system, detect_format, nullptr);
  papplSystemAddTimerCallback(system, 0, 5, status_timer, nullptr);
  start_job_order(system, spool_dir);
}

}  // namespace qpa
