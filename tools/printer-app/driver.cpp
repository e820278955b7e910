// The drivers: one per paper roll (58, 80 and 112 mm), what each says of
// itself in IPP for the printer's model, the printer settings it offers,
// Identify-Printer and auto-add (-m auto: the driver of the roll of the
// model the printer names).
#include <cstdio>
#include <cstring>

#include "app.h"
#include "device_link.h"
#include "media.h"
#include "parts.h"
#include "printer_model.h"
#include "web.h"

namespace qpa {

pappl_pr_driver_t kDrivers[] = {
    {"escpos-80mm", "ESC/POS receipt printer, 80 mm paper (576 dots, 203 dpi)",
     "MFG:Quillmar;MDL:ESC/POS 80 mm;CMD:ESC/POS;", nullptr},
    {"escpos-58mm", "ESC/POS receipt printer, 58 mm paper (384 dots, 203 dpi)",
     "MFG:Quillmar;MDL:ESC/POS 58 mm;CMD:ESC/POS;", nullptr},
    {"escpos-112mm", "ESC/POS receipt printer, 112 mm paper (833 dots, 203 dpi)",
     "MFG:Quillmar;MDL:ESC/POS 112 mm;CMD:ESC/POS;", nullptr},
};
const int kDriverCount = 3;

namespace {

// The printer settings (IPP attributes NAME-default, set on the printer's
// web page "Printing Defaults" or with -o NAME-default=VALUE at add time).
// They are read from the printer, never from the job: a job cannot open the
// drawer or send raw commands where the printer is not set so.
const char* const kCutValues[] = {"after-job", "after-copy", "never"};
// A model without a cutter: the paper fed to the tear bar in place of each cut.
const char* const kTearOffValues[] = {"tear-off-after-job", "tear-off-after-copy", "never"};
const char* const kDrawerValues[] = {"never", "pin-2", "pin-5"};
const char* const kRawValues[] = {"refuse", "accept"};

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

// The model of the printer being made at `device_uri`: named by the URI
// (model=), by its device ID (saved with it, or a USB printer's own), or,
// when it is being added, by the printer itself (GS I).
const qm_model_facts* model_for(pappl_system_t* system, const Roll& roll, const char* device_uri,
                                const char* device_id) {
  if (!device_uri) return nullptr;  // the drivers' words, not a printer
  if (const qm_model_facts* m = model_of_uri(device_uri)) return m;
  if (const qm_model_facts* m = model_of_device_id(device_id)) return m;
  if (loading_state()) return nullptr;
  const Identification id = identification_for_add(device_uri, true);
  if (!id.model) {
    papplLog(system, PAPPL_LOGLEVEL_WARN,
             "%s: the printer's model is not known, printing as an ESC/POS %d mm printer: %s",
             device_uri, roll.mm, id.reason.c_str());
    return nullptr;
  }
  papplLog(system, PAPPL_LOGLEVEL_INFO, "%s: %s %s (%s)", device_uri, id.model->vendor,
           id.model->name, id.reason.c_str());
  const Roll* own = roll_of_model(*id.model);
  if (own && own != &roll) {
    papplLog(system, PAPPL_LOGLEVEL_WARN,
             "%s: the %s prints on %d mm paper; driver %s prints on %d mm, as it was asked",
             device_uri, id.model->name, own->mm, roll.driver, roll.mm);
  }
  return id.model;
}

}  // namespace

bool driver_callback(pappl_system_t* system, const char* driver_name, const char* device_uri,
                     const char* device_id, pappl_pr_driver_data_t* d, ipp_t** attrs, void*) {
  const Roll* roll = roll_of_driver(driver_name);
  if (!roll) return false;
  const Setup setup = setup_for(*roll, model_for(system, *roll, device_uri, device_id));
  d->printfile_cb = print_raw;
  d->rstartjob_cb = start_job;
  d->rstartpage_cb = start_page;
  d->rwriteline_cb = write_line;
  d->rendpage_cb = end_page;
  d->rendjob_cb = end_job;
  d->format = "application/vnd.escpos";
  // The model's maker and name ("Epson TM-T88V"): PAPPL makes the printer's
  // device ID of it, which the saved state keeps.
  std::snprintf(d->make_and_model, sizeof d->make_and_model, "%s", setup.make_and_model.c_str());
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
  set_roll_media(d, *roll, setup.side_margin);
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
  const bool cutter = has_cutter(setup.model);
  ippAddStrings(*attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "cut-after-supported", 3,
                nullptr, cutter ? kCutValues : kTearOffValues);
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "cut-after-default",
               nullptr, cutter ? "after-job" : "tear-off-after-job");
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

const char* autoadd_callback(const char*, const char* device_uri, const char* device_id, void*) {
  // A model the URI, the device ID or (being added) the printer names: the
  // driver of its roll (80 mm where the database gives no width).
  const qm_model_facts* m = model_of_uri(device_uri);
  if (!m) m = model_of_device_id(device_id);
  const bool ours = device_uri && is_qm_uri(device_uri);
  if (!m && ours && !loading_state()) m = identification_for_add(device_uri, false).model;
  if (m) {
    if (const Roll* roll = roll_of_model(*m)) return roll->driver;
    return m->features && *m->features ? "escpos-80mm" : nullptr;  // a customer display: none
  }
  // Receipt printers name their command set ESC/POS (or ESCPOS) in their IEEE 1284 ID.
  if (device_id && (std::strstr(device_id, "ESC/POS") || std::strstr(device_id, "ESCPOS"))) {
    if (std::strstr(device_id, "112")) return "escpos-112mm";
    return std::strstr(device_id, "58") ? "escpos-58mm" : "escpos-80mm";
  }
  // A printer of this application's schemes that does not say who it is:
  // the default.
  return ours ? "escpos-80mm" : nullptr;
}

}  // namespace qpa
