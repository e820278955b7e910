// Printers announced over DNS-SD, browsed through the Avahi daemon. Avahi's
// client library is loaded when a browse is first asked for, so that the
// library needs neither it nor D-Bus otherwise.
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/strlst.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform.h"
#include "posix_shared.h"

namespace quillmar::platform {

namespace {

// The calls of libavahi-client and libavahi-common used here.
struct Avahi {
  // The types come from Avahi's own headers through decltype, which does not evaluate its operand,
  // so the names create no link-time need for the library.
  decltype(&::avahi_simple_poll_new) simple_poll_new = nullptr;
  decltype(&::avahi_simple_poll_get) simple_poll_get = nullptr;
  decltype(&::avahi_simple_poll_iterate) simple_poll_iterate = nullptr;
  decltype(&::avahi_simple_poll_free) simple_poll_free = nullptr;
  decltype(&::avahi_client_new) client_new = nullptr;
  decltype(&::avahi_client_free) client_free = nullptr;
  decltype(&::avahi_client_errno) client_errno = nullptr;
  decltype(&::avahi_service_browser_new) browser_new = nullptr;
  decltype(&::avahi_service_browser_free) browser_free = nullptr;
  decltype(&::avahi_service_resolver_new) resolver_new = nullptr;
  decltype(&::avahi_service_resolver_free) resolver_free = nullptr;
  decltype(&::avahi_address_snprint) address_snprint = nullptr;
  decltype(&::avahi_strerror) strerror = nullptr;
  decltype(&::avahi_string_list_find) string_list_find = nullptr;
  // True only when every pointer above is bound; check it before calling through any of them.
  bool loaded = false;
};

// F is deduced from the field, so the cast follows the field's type. Nothing checks that the name
// passed belongs to that field.
template <typename F>
bool bind(void* lib, const char* name, F* out) {
  *out = reinterpret_cast<F>(::dlsym(lib, name));
  return *out != nullptr;
}

// Loads the libraries on the first call; concurrent first callers wait for it to finish. A failed
// load also counts as done, so it is not tried again in this process. After a successful load the
// handles stay open, which keeps the pointers valid.
const Avahi& avahi() {
  static Avahi a;
  static std::once_flag once;
  std::call_once(once, [] {
    void* common = ::dlopen("libavahi-common.so.3", RTLD_NOW | RTLD_LOCAL);
    void* client = ::dlopen("libavahi-client.so.3", RTLD_NOW | RTLD_LOCAL);
    if (common == nullptr || client == nullptr) return;
    // The chain stops at the first symbol not found, leaving the later pointers null and loaded
    // false.
    a.loaded = bind(common, "avahi_simple_poll_new", &a.simple_poll_new) &&
               bind(common, "avahi_simple_poll_get", &a.simple_poll_get) &&
               bind(common, "avahi_simple_poll_iterate", &a.simple_poll_iterate) &&
               bind(common, "avahi_simple_poll_free", &a.simple_poll_free) &&
               bind(common, "avahi_address_snprint", &a.address_snprint) &&
               bind(common, "avahi_strerror", &a.strerror) &&
               bind(common, "avahi_string_list_find", &a.string_list_find) &&
               bind(client, "avahi_client_new", &a.client_new) &&
               bind(client, "avahi_client_free", &a.client_free) &&
               bind(client, "avahi_client_errno", &a.client_errno) &&
               bind(client, "avahi_service_browser_new", &a.browser_new) &&
               bind(client, "avahi_service_browser_free", &a.browser_free) &&
               bind(client, "avahi_service_resolver_new", &a.resolver_new) &&
               bind(client, "avahi_service_resolver_free", &a.resolver_free);
  });
  return a;
}

// The state of one browse, handed to both callbacks as their data pointer. It lives on
// browse_network's stack, so the browsers and the client must be freed before that function
// returns. The callbacks run inside simple_poll_iterate on the same thread, so the counters need
// no lock.
struct Browse {
  const Avahi* av = nullptr;
  AvahiClient* client = nullptr;
  std::vector<NetworkPrinter>* out = nullptr;
  int browsers_done = 0;  // browsers that said they have all for now
  int resolving = 0;      // resolvers not yet answered
  bool failed = false;
  std::string why;
};

// Ends one resolver, whether it found an address or failed. Duplicates are kept: a printer
// announced under both service types, or on two interfaces, is added once for each.
void on_resolved(AvahiServiceResolver* r, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                 const char* name, const char* type, const char*, const char*,
                 const AvahiAddress* address, uint16_t port, AvahiStringList* txt,
                 AvahiLookupResultFlags, void* data) {
  auto* b = static_cast<Browse*>(data);
  if (event == AVAHI_RESOLVER_FOUND && address != nullptr) {
    NetworkPrinter p;
    p.name = name != nullptr ? name : "";
    p.type = type != nullptr ? type : "";
    char text[AVAHI_ADDRESS_STR_MAX];
    b->av->address_snprint(text, sizeof text, address);
    p.address = text;
    p.port = port;
    // The entry is read by its size. "ty=ABC" has size 6, so the model takes the 3 characters
    // after the prefix; a bare "ty" or an empty "ty=" leaves the model empty.
    if (AvahiStringList* ty = b->av->string_list_find(txt, "ty")) {
      const char* t = reinterpret_cast<const char*>(ty->text);
      if (ty->size > 3 && std::strncmp(t, "ty=", 3) == 0) p.model.assign(t + 3, ty->size - 3);
    }
    b->out->push_back(std::move(p));
  }
  // Failures count down too, or one silent printer would hold the loop until its time is up.
  // Freeing the resolver here prevents a later event from lowering the count a second time.
  --b->resolving;
  b->av->resolver_free(r);
}

void on_browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                AvahiLookupResultFlags, void* data) {
  auto* b = static_cast<Browse*>(data);
  switch (event) {
    case AVAHI_BROWSER_NEW:
      // The address as IPv4: what a tcp: target takes without a scope.
      if (b->av->resolver_new(b->client, interface, protocol, name, type, domain, AVAHI_PROTO_INET,
                              static_cast<AvahiLookupFlags>(0), on_resolved, b) != nullptr) {
        // Counted only when the resolver exists, since one that was not made will never call back
        // to lower the count.
        ++b->resolving;
      }
      break;
    case AVAHI_BROWSER_ALL_FOR_NOW: ++b->browsers_done; break;
    case AVAHI_BROWSER_FAILURE:
      b->failed = true;
      b->why = b->av->strerror(b->av->client_errno(b->client));
      break;
    // A printer that leaves during the browse stays in the list if it was already resolved.
    case AVAHI_BROWSER_REMOVE:
    case AVAHI_BROWSER_CACHE_EXHAUSTED: break;
  }
}

// Holds the failure text past browse_network's return, separately for each thread, until that
// thread's next failure stored here.
thread_local std::string browse_failure;

}  // namespace

// Appends to out without clearing it, and printers found before a failure stay there. With ms at 0
// or below the loop ends before its first wait, so nothing is added.
bool browse_network(int ms, std::vector<NetworkPrinter>* out) {
  const Avahi& av = avahi();
  if (!av.loaded) {
    return refused("DNS-SD: Avahi's client library (libavahi-client3) cannot be loaded",
                   Cause::kMissing);
  }
  AvahiSimplePoll* poll = av.simple_poll_new();
  if (poll == nullptr) return refused("DNS-SD: out of memory");
  Browse b;
  b.av = &av;
  b.out = out;
  int error = 0;
  // Without the no-fail flag, a daemon that is not running makes this call fail at once instead of
  // waiting for it to appear.
  b.client = av.client_new(av.simple_poll_get(poll), static_cast<AvahiClientFlags>(0), nullptr,
                           nullptr, &error);
  if (b.client == nullptr) {
    av.simple_poll_free(poll);
    browse_failure = std::string("DNS-SD: ") + av.strerror(error) +
                     " (is the Avahi daemon, avahi-daemon, running?)";
    return refused(browse_failure.c_str(), Cause::kMissing);
  }
  AvahiServiceBrowser* browsers[2] = {};
  int made = 0;
  for (const char* type : {"_pdl-datastream._tcp", "_printer._tcp"}) {
    browsers[made] = av.browser_new(b.client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type, nullptr,
                                    static_cast<AvahiLookupFlags>(0), on_browsed, &b);
    // The index advances only on success, so the browsers made are packed from slot 0 and the
    // cleanup can stop at made.
    if (browsers[made] != nullptr) ++made;
  }
  if (made < 2) {
    b.failed = true;
    b.why = av.strerror(av.client_errno(b.client));
  }
  // Until both browsers have what the network said so far and every
  // printer found is resolved, or the time given is up.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Both conditions are needed: resolving is also 0 before anything is found, and the browsers can
  // finish while resolvers still wait.
  while (!b.failed && !(b.browsers_done >= 2 && b.resolving == 0)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    // The count is cut to whole milliseconds, so less than 1 ms left ends the browse. With 250
    // left the next wait is at most 100 ms, with 40 at most 40.
    if (left <= 0) break;
    // One wait of at most 100 ms for the daemon's messages; 1 (quit) or an
    // error ends the browse.
    if (av.simple_poll_iterate(poll, static_cast<int>(std::min<long long>(left, 100))) != 0) {
      break;
    }
  }
  // Browsers go before the client they belong to, and the client before the poll object whose
  // interface it uses.
  for (int i = 0; i < made; ++i) av.browser_free(browsers[i]);
  av.client_free(b.client);  // frees the resolvers still waiting
  av.simple_poll_free(poll);
  // Running out of time is not a failure: the call returns true with whatever was resolved by
  // then, possibly nothing.
  if (b.failed) {
    browse_failure = "DNS-SD: " + b.why;
    return refused(browse_failure.c_str());
  }
  return true;
}

}  // namespace quillmar::platform
