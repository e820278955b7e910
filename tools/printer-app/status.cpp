// The printer's status: printer-state-reasons and the paper roll's level,
// from each status query, while idle (a timer) and around each job.
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "app.h"
#include "convert.h"
#include "device_link.h"
#include "parts.h"

namespace qpa {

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

void printer_created(pappl_printer_t* printer, void*) {
  // The paper's level is unknown until the first status query.
  set_status(printer, kReasonOffline);
  papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
  // PAPPL 1.3.1 goes through a printer's completed jobs newest first to
  // forget those beyond its 100 that ended over a minute ago, and, when no
  // job's document is preserved, stops at the first job too recent to
  // forget: a printer that ends a job at least once a minute keeps every
  // job it ever ended, and the server grows without end. With one document
  // preserved (the last ended job's, removed when the next ends) it goes
  // through them all, at each job's end: the server keeps the jobs of the
  // last minute and 100 more.
  papplPrinterSetMaxPreservedJobs(printer, 1);
}

}  // namespace qpa
