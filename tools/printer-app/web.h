// The web pages in a receipt printer's words, and the application's icon.
#pragma once

#include <pappl/pappl.h>

namespace qpa {

// The names the web pages give the rolls (each driver's media, such as
// "80 mm roll (72.1 mm printed), 297 mm page"), the printer settings and
// their values ("Paper cut: after each job"); and the icon beside the
// server's name on every page. Before the server runs.
void add_web_strings(pappl_system_t* system);

// The web pages' words for PAPPL's localization key `key`, or null.
const char* web_word(const char* key);

// The application's own icon (a receipt printer), for the printers' pages.
void set_icons(pappl_pr_driver_data_t* data);

}  // namespace qpa
