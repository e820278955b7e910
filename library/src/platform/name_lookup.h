// A name looked up within a deadline. The system's resolver has deadlines
// of its own (on Linux resolv.conf's timeout times its attempts, 10 s by
// default; on Windows the DNS client's) that no call can shorten, so the
// lookup runs on a thread of its own and the caller waits for it no longer
// than its deadline; a lookup still going then is left to finish alone and
// frees what it found. A literal address or a name in the hosts file
// answers at once. Included after the system's socket headers (netdb.h, or
// ws2tcpip.h), which declare getaddrinfo.
#pragma once

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "deadline.h"

namespace quillmar::platform {

namespace name_lookup {

// One lookup, shared by the caller and the thread that runs it: the last of
// the two to let go frees it (and the addresses, when nobody took them).
struct Shared {
  std::mutex lock;
  std::condition_variable done_signal;
  bool done = false;
  std::string host, service;
  addrinfo hints{};
  bool retry_without_flags = false;
  int result = EAI_FAIL;
  int error = 0;  // errno, for EAI_SYSTEM
  addrinfo* list = nullptr;
  ~Shared() {
    if (list != nullptr) ::freeaddrinfo(list);
  }
};

inline void run(const std::shared_ptr<Shared>& l) {
#if defined(_WIN32)
  // Windows Sockets for this thread's own use: a caller that stopped waiting
  // may end its own use meanwhile.
  WSADATA wsa_data;
  const bool started = ::WSAStartup(MAKEWORD(2, 0), &wsa_data) == 0;
#endif
  addrinfo hints = l->hints;
  addrinfo* list = nullptr;
  int g = ::getaddrinfo(l->host.c_str(), l->service.c_str(), &hints, &list);
#if !defined(_WIN32)
  if (l->retry_without_flags && (g == EAI_ADDRFAMILY || g == EAI_NONAME)) {
    hints.ai_flags = 0;
    g = ::getaddrinfo(l->host.c_str(), l->service.c_str(), &hints, &list);
  }
#endif
  const int error = errno;
#if defined(_WIN32)
  if (started) ::WSACleanup();
#endif
  const std::lock_guard<std::mutex> hold(l->lock);
  l->result = g;
  l->error = error;
  l->list = g == 0 ? list : nullptr;
  l->done = true;
  l->done_signal.notify_all();
}

}  // namespace name_lookup

// Looks `host` up before the deadline, with `hints` (and, where
// `retry_without_flags`, once more without their flags when the name was not
// found: AI_ADDRCONFIG hides ::1 and 127.x on loopback-only machines). 0
// with *out the addresses (the caller frees them with freeaddrinfo), or the
// getaddrinfo error (*error the errno of EAI_SYSTEM); -1 with *timed_out set
// when the deadline came first, or with *error set when no thread could be
// started for it.
inline int lookup_before(const char* host, const char* service, const addrinfo& hints,
                         bool retry_without_flags, const Deadline& deadline, addrinfo** out,
                         int* error, bool* timed_out) {
  *out = nullptr;
  *timed_out = false;
  *error = 0;
#if !defined(_WIN32)
  // A literal address needs no resolver: read in this thread (AI_NUMERICHOST
  // never asks one), it saves a thread's start and end on every connection.
  // Anything else (a name, or a literal this machine's addresses refuse
  // under the hints' flags) goes to the lookup's own thread as before.
  {
    addrinfo literal = hints;
    literal.ai_flags |= AI_NUMERICHOST;
    if (::getaddrinfo(host, service, &literal, out) == 0) return 0;
    *out = nullptr;
  }
#endif
  std::shared_ptr<name_lookup::Shared> l;
  try {
    l = std::make_shared<name_lookup::Shared>();
    l->host = host;
    l->service = service;
    l->hints = hints;
    l->retry_without_flags = retry_without_flags;
    std::thread(name_lookup::run, l).detach();
  } catch (const std::exception&) {
    *error = EAGAIN;  // no thread (or no memory) for it
    return -1;
  }
  std::unique_lock<std::mutex> hold(l->lock);
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline.remaining_ms());
  if (!l->done_signal.wait_until(hold, until, [&] { return l->done; })) {
    *timed_out = true;
    return -1;
  }
  *out = l->list;
  l->list = nullptr;
  *error = l->error;
  return l->result;
}

}  // namespace quillmar::platform
