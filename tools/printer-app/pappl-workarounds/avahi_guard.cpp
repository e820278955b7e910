// PAPPL 1.3.1 searches for DNS-SD printers (the devices sub-command, the web
// page for adding a printer) with an Avahi client it could not create when
// no Avahi daemon runs, and Avahi then stops the process on an assertion.
// This program's own avahi_service_browser_new, which PAPPL's call reaches
// first, refuses a missing client the way Avahi refuses a failed request
// (NULL), and otherwise hands the call to Avahi's.
//
// Shown by tests/printer-app/test_lifecycle.py
// (test_devices_lists_without_an_avahi_daemon, where no daemon runs).
#include <avahi-client/lookup.h>
#include <dlfcn.h>

extern "C" AvahiServiceBrowser* avahi_service_browser_new(
    AvahiClient* client, AvahiIfIndex interface, AvahiProtocol protocol, const char* type,
    const char* domain, AvahiLookupFlags flags, AvahiServiceBrowserCallback callback,
    void* userdata) {
  using Fn =
      AvahiServiceBrowser* (*)(AvahiClient*, AvahiIfIndex, AvahiProtocol, const char*, const char*,
                               AvahiLookupFlags, AvahiServiceBrowserCallback, void*);
  if (!client) return nullptr;
  static const Fn avahi = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "avahi_service_browser_new"));
  if (!avahi) return nullptr;
  return avahi(client, interface, protocol, type, domain, flags, callback, userdata);
}
