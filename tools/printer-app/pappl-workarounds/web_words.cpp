// PAPPL 1.3.1 names a media size it cannot give in whole millimetres in
// inches ("2.83858 x 11.6929\"" for a 72.1 mm roll) and a driver setting's
// values as capitalised keywords; its localization takes other words only
// from strings resources, and any strings resource added makes every
// Get-Printer-Attributes answer carry printer-strings-languages-supported
// once more than the last (ipptool's ipp-1.1 file fails on the duplicate).
//
// This program's own papplClientGetLocString, which the web pages' calls
// reach first, gives the words of web.h for the keys it has ("media.NAME",
// "cut-after.after-job"), and PAPPL's own for every other key.
//
// Shown by tests/printer-app/test_web.py, and by
// tests/printer-app/test_ipptool.py staying whole.
#include <dlfcn.h>

#include "web.h"

extern "C" const char* papplClientGetLocString(pappl_client_t* client, const char* s) {
  using Fn = const char* (*)(pappl_client_t*, const char*);
  static const Fn pappl = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "papplClientGetLocString"));
  if (const char* word = qpa::web_word(s)) return word;
  return pappl ? pappl(client, s) : s;
}
