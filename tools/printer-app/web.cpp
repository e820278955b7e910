// The web pages in a receipt printer's words, and the application's icon:
// see web.h. PAPPL 1.3.1 shows a size it cannot name in millimetres
// (72.1 mm) in inches ("2.83858 x 11.6929\""), and a setting's values as
// capitalised keywords ("After-job"); the words below name them instead, in
// every language (numbers and millimetres read in any of them better than
// inches). PAPPL 1.3.1's own strings files cannot carry them: any strings
// resource added makes each Get-Printer-Attributes answer repeat
// printer-strings-languages-supported once more (see
// pappl-workarounds/web_words.cpp).
#include "web.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "app.h"

namespace qpa {

// The icon at 48, 128 and 512 pixels (icons.cpp, made from icons/*.png).
extern const unsigned char kIcon48[], kIcon128[], kIcon512[];
extern const size_t kIcon48Size, kIcon128Size, kIcon512Size;

namespace {

// "80" for an 80 mm roll (its media as wide as the printed line or the
// paper), "58" for a 58 mm one, "112" for a 112 mm one.
int roll_mm(int width_hundredths) {
  if (width_hundredths >= 10000) return 112;
  if (width_hundredths >= 7000) return 80;
  if (width_hundredths >= 4500) return 58;
  return static_cast<int>(std::lround(width_hundredths / 100.0));
}

std::string mm(int hundredths) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", hundredths / 100.0);
  return buf;
}

std::string media_label(const char* name) {
  pwg_media_t* pwg = pwgMediaForPWG(name);
  if (!pwg) return "";
  const int roll = roll_mm(pwg->width);
  std::string label = std::to_string(roll) + " mm roll";
  // Media as wide as the printed line, not the paper: said so.
  if (roll * 100 - pwg->width >= 200) label += " (" + mm(pwg->width) + " mm printed)";
  const std::string length = mm(pwg->length);
  if (std::strncmp(name, "roll_max_", 9) == 0) return label + ", pages up to " + length + " mm";
  if (std::strncmp(name, "roll_min_", 9) == 0) return label + ", pages from " + length + " mm";
  if (std::strncmp(name, "roll_", 5) == 0) return label;
  return label + ", " + mm(pwg->length) + " mm page";
}

// The words, looked up by PAPPL's key ("media.NAME", "cut-after.never"):
// filled before the server runs, read only afterwards.
std::map<std::string, std::string> g_words;

void add_pair(const std::string& key, const std::string& text) { g_words[key] = text; }

}  // namespace

void add_web_strings(pappl_system_t* system) {
  for (int i = 0; i < kDriverCount; ++i) {
    pappl_pr_driver_data_t data{};
    ipp_t* attrs = nullptr;
    if (!driver_callback(system, kDrivers[i].name, nullptr, nullptr, &data, &attrs, nullptr))
      continue;
    ippDelete(attrs);
    for (int m = 0; m < data.num_media; ++m) {
      const std::string label = media_label(data.media[m]);
      if (!label.empty()) add_pair(std::string("media.") + data.media[m], label);
    }
  }
  add_pair("media-source.main-roll", "Paper roll");
  add_pair("cut-after", "Paper cut");
  add_pair("cut-after.after-job", "After each job");
  add_pair("cut-after.after-copy", "After each copy");
  add_pair("cut-after.never", "Never");
  // A printer without a cutter.
  add_pair("cut-after.tear-off-after-job", "No cutter: fed to the tear bar after each job");
  add_pair("cut-after.tear-off-after-copy", "No cutter: fed to the tear bar after each copy");
  add_pair("drawer-after-job", "Cash drawer after each job");
  add_pair("drawer-after-job.never", "Stays closed");
  add_pair("drawer-after-job.pin-2", "Opened (pin 2)");
  add_pair("drawer-after-job.pin-5", "Opened (pin 5)");
  add_pair("escpos-raw", "Raw ESC/POS jobs");
  add_pair("escpos-raw.refuse", "Refused");
  add_pair("escpos-raw.accept", "Printed as sent");
  // The icon beside the server's name on every page.
  papplSystemAddResourceData(system, "/navicon.png", "image/png", kIcon48, kIcon48Size);
}

const char* web_word(const char* key) {
  if (!key) return nullptr;
  const auto it = g_words.find(key);
  return it == g_words.end() ? nullptr : it->second.c_str();
}

void set_icons(pappl_pr_driver_data_t* data) {
  const unsigned char* const bytes[3] = {kIcon48, kIcon128, kIcon512};
  const size_t sizes[3] = {kIcon48Size, kIcon128Size, kIcon512Size};
  for (int i = 0; i < 3; ++i) {
    data->icons[i].filename[0] = '\0';
    data->icons[i].data = bytes[i];
    data->icons[i].datalen = sizes[i];
  }
}

}  // namespace qpa
