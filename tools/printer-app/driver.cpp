// The drivers: the two paper widths, what each says of itself in IPP, the
// printer settings it offers, Identify-Printer and auto-add.
#include <cstdio>
#include <cstring>

#include "app.h"
#include "media.h"
#include "parts.h"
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
  set_roll_media(d, narrow);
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

}  // namespace qpa
