#include "raster_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "parts.h"

namespace qpa {

namespace {

struct Options {
  pappl_pr_options_t* p = nullptr;
  ~Options() { papplJobDeletePrintOptions(p); }
  void make(pappl_job_t* job, bool color) {
    papplJobDeletePrintOptions(p);
    const int pages = papplJobGetImpressions(job);
    p = papplJobCreatePrintOptions(job, pages > 0 ? static_cast<unsigned>(pages) : 0, color);
  }
};

struct Raster {
  int fd = -1;
  cups_raster_t* ras = nullptr;
  ~Raster() {
    if (ras) cupsRasterClose(ras);
    if (fd >= 0) ::close(fd);
  }
};

// Before the job is started: the reason in the log and the job's reasons.
bool fail(pappl_job_t* job, const char* why, pappl_jreason_t reason = PAPPL_JREASON_NONE) {
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", why);
  if (reason != PAPPL_JREASON_NONE) papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
  return false;
}

// Once started: the job being built fails as well, so that the job's end
// sends nothing of it (no page of a document that cannot be read whole).
bool stop(pappl_job_t* job, const char* why, pappl_jreason_t reason) {
  fail_job_build(why);
  return fail(job, why, reason);
}

// 8-bit lines dithered to the 1-bit lines a bi-level job's header asks for
// (PAPPL's 16 x 16 matrix): for black (K) data a pixel above the matrix is
// black, for grey (W) one at or below it.
void dither_line(const cups_page_header2_t& in, const pappl_pr_options_t& out, unsigned y,
                 const unsigned char* pixels, unsigned char* line) {
  const unsigned char* dither = out.dither[y & 15];
  std::memset(line, 0, out.header.cupsBytesPerLine);
  const bool black = in.cupsColorSpace == CUPS_CSPACE_K;
  for (unsigned x = 0; x < in.cupsWidth && x / 8 < out.header.cupsBytesPerLine; ++x) {
    const bool dot = black ? pixels[x] > dither[x & 15] : pixels[x] <= dither[x & 15];
    if (dot) line[x / 8] |= static_cast<unsigned char>(0x80 >> (x & 7));
  }
}

}  // namespace

bool print_raster_file(pappl_job_t* job, pappl_device_t* device, void*) {
  Raster r;
  const char* name = papplJobGetFilename(job);
  r.fd = name ? ::open(name, O_RDONLY | O_CLOEXEC) : -1;
  if (r.fd < 0) return fail(job, "Unable to open the job's raster document.");
  r.ras = cupsRasterOpen(r.fd, CUPS_RASTER_READ);
  cups_page_header2_t header;
  if (!r.ras || !cupsRasterReadHeader2(r.ras, &header)) {
    return fail(job, "Unable to read the job's raster document.",
                PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
  }
  const unsigned header_pages = header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount];
  if (header_pages > 0) papplJobSetImpressions(job, static_cast<int>(header_pages));
  Options options;
  options.make(job, header.cupsBitsPerPixel > 8);
  if (!options.p) return fail(job, "Unable to make the job's print options.");
  if (!start_job(job, options.p, device)) return false;

  pappl_printer_t* printer = papplJobGetPrinter(job);
  pappl_system_t* system = papplPrinterGetSystem(printer);
  pappl_pr_driver_data_t driver;
  papplPrinterGetDriverData(printer, &driver);
  bool ok = true;
  unsigned page = 0;
  do {
    if (papplJobIsCanceled(job)) break;
    ++page;
    papplJobSetImpressionsCompleted(job, 1);
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Page %u raster data is %ux%ux%u", page, header.cupsWidth,
                header.cupsHeight, header.cupsBitsPerPixel);
    papplSystemAddEvent(system, printer, job, PAPPL_EVENT_JOB_PROGRESS, nullptr);
    options.make(job, header.cupsBitsPerPixel > 8);
    if (!options.p) {
      ok = stop(job, "Unable to make the job's print options.", PAPPL_JREASON_NONE);
      break;
    }
    if (header.cupsWidth == 0 || header.cupsHeight == 0 ||
        (header.cupsBitsPerColor != 1 && header.cupsBitsPerColor != 8) ||
        header.cupsColorOrder != CUPS_ORDER_CHUNKED ||
        header.cupsBytesPerLine != (header.cupsWidth * header.cupsBitsPerPixel + 7) / 8) {
      ok = stop(job, "Bad raster data seen.", PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
      break;
    }
    if (header.cupsBitsPerPixel > 8 && !(driver.color_supported & PAPPL_COLOR_MODE_COLOR)) {
      ok = stop(job, "Unsupported raster data seen.", PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR);
      break;
    }
    pappl_pr_options_t* o = options.p;
    // A page keeps the client's own header and lines, unless its lines are
    // 8-bit and the job's are 1-bit (print-color-mode bi-level): they are
    // dithered to the job's then. A 1-bit page is handed on as it is, its
    // own width, not in lines as wide as the job's 8-bit page.
    if (header.cupsBitsPerPixel == 1 || o->header.cupsBitsPerPixel >= 8) o->header = header;
    if (!start_page(job, o, device, page)) {
      ok = false;
      break;
    }
    // The line handed on is as wide as the wider of the two headers' lines,
    // the part the page does not fill white.
    const size_t in_bytes = header.cupsBytesPerLine;
    const size_t out_bytes = o->header.cupsBytesPerLine;
    std::vector<unsigned char> pixels(in_bytes > out_bytes ? in_bytes : out_bytes,
                                      o->header.cupsColorSpace == CUPS_CSPACE_K ? 0x00 : 0xFF);
    std::vector<unsigned char> line(out_bytes > 0 ? out_bytes : 1);
    const bool dither = header.cupsBitsPerPixel == 8 && o->header.cupsBitsPerPixel == 1;
    unsigned y = 0;
    for (; !papplJobIsCanceled(job) && y < header.cupsHeight && y < o->header.cupsHeight; ++y) {
      if (!cupsRasterReadPixels(r.ras, pixels.data(), header.cupsBytesPerLine)) break;
      if (dither) {
        dither_line(header, *o, y, pixels.data(), line.data());
        write_line(job, o, device, y, line.data());
      } else {
        write_line(job, o, device, y, pixels.data());
      }
    }
    bool short_page = false;
    if (!papplJobIsCanceled(job) && y < header.cupsHeight) {
      // Lines beyond the job's page are read and dropped; a page whose
      // lines end before its header's height is a document cut short.
      short_page = y < o->header.cupsHeight;
      for (; !short_page && y < header.cupsHeight; ++y) {
        short_page = !cupsRasterReadPixels(r.ras, pixels.data(), header.cupsBytesPerLine);
      }
    }
    // A page shorter than the job's page ends with its own lines: the
    // rest of the job's page is white paper, which is not printed (the
    // paper is cut below the last dot), so no white line is handed on.
    if (!end_page(job, o, device, page)) {
      ok = false;
      break;
    }
    if (papplJobIsCanceled(job)) break;
    if (short_page) {
      ok =
          stop(job, "The raster document ends within a page.", PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
      break;
    }
  } while (cupsRasterReadHeader2(r.ras, &header));

  if (!end_job(job, options.p, device)) return false;
  if (ok && header_pages == 0) papplJobSetImpressions(job, static_cast<int>(page));
  return ok;
}

}  // namespace qpa
