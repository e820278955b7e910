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
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app.h"
#include "convert.h"
#include "device_link.h"
#include "quillmar_printer.h"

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

// Waits until the printer can print, setting its printer-state-reasons from
// each status query. False when the job was cancelled meanwhile.
bool wait_until_ready(pappl_job_t* job, pappl_device_t* device) {
  pappl_printer_t* printer = papplJobGetPrinter(job);
  bool waited = false;
  for (;;) {
    const unsigned reasons = device_reasons(printer, device);
    papplPrinterSetReasons(printer, static_cast<pappl_preason_t>(reasons),
                           static_cast<pappl_preason_t>(kStatusReasons & ~reasons));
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
  if (!wait_until_ready(job, device)) return false;
  std::string error;
  bool sent_any = false;
  if (send_job(papplJobGetPrinter(job), device, bytes, n, &error, &sent_any) != 0) {
    papplPrinterSetReasons(papplJobGetPrinter(job), PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
    return abort_job(job, (sent_any ? "The printer may have printed part of the job: "
                                    : "The job was not sent: ") +
                              error);
  }
  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Sent %zu bytes, confirmed by the printer", n);
  wait_until_ready(job, device);
  return true;
}

// --- raster -------------------------------------------------------------

bool start_job(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  auto* b = new Build;
  papplJobSetData(job, b);
  b->open(papplJobGetPrinter(job));
  return true;
}

bool start_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned) {
  auto* b = static_cast<Build*>(papplJobGetData(job));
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

bool write_line(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned,
                const unsigned char* line) {
  auto* b = static_cast<Build*>(papplJobGetData(job));
  if (b->page) b->page->add_line(line);
  return true;
}

bool end_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned page) {
  auto* b = static_cast<Build*>(papplJobGetData(job));
  if (b->page && b->page->valid() && b->page->height() > 0 && b->error.empty()) {
    std::string opts = b->gray_input ? "dither=floyd" : "dither=threshold";
    if (b->page->width() > b->settings.paper_dots) opts += ",width=fit";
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
  std::unique_ptr<Build> b(static_cast<Build*>(papplJobGetData(job)));
  papplJobSetData(job, nullptr);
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
      papplPrinterSetReasons(printer, static_cast<pappl_preason_t>(reasons),
                             static_cast<pappl_preason_t>(kStatusReasons & ~reasons));
    }
    g_polling.store(false);
  }).detach();
  return true;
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

}  // namespace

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
  d->identify_supported = PAPPL_IDENTIFY_ACTIONS_NONE;
  d->identify_default = PAPPL_IDENTIFY_ACTIONS_NONE;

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
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD),
               "drawer-after-job-default", nullptr, "never");
  ippAddStrings(*attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "escpos-raw-supported",
                2, nullptr, kRawValues);
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "escpos-raw-default",
               nullptr, "refuse");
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

void add_system_callbacks(pappl_system_t* system) {
  papplSystemAddMIMEFilter(system, "text/plain", "application/vnd.escpos", print_text, nullptr);
  papplSystemSetMIMECallback(system, detect_format, nullptr);
  papplSystemAddTimerCallback(system, 0, 5, status_timer, nullptr);
}

}  // namespace qpa
