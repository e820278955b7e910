// Who may administer the server, and which Host headers it answers: see
// access.h.
#include "access.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace qpa {

namespace {

std::atomic<pappl_system_t*> g_system{nullptr};
std::mutex g_mu;
// Guarded by g_mu; empty means no admin group. The atomics are read without the lock.
std::string g_admin_group;
std::atomic<bool> g_auth_service{false};

// The owner of the TCP socket whose local end is `local` and remote end is
// `remote` (both as the kernel lists them), from /proc/net/tcp or tcp6.
// Each line: "sl local_address rem_address st ... uid ...", an address as
// the hex of its 32-bit words in host order, then ":" and the port in hex.
bool tcp_owner(const char* table, const std::string& local, const std::string& remote, uid_t* uid) {
  FILE* f = std::fopen(table, "r");
  if (!f) return false;
  char line[512];
  bool found = false;
  if (std::fgets(line, sizeof line, f)) {  // the header
    while (!found && std::fgets(line, sizeof line, f)) {
      char loc[64], rem[64];
      unsigned st = 0, owner = 0;
      // The starred fields are skipped and not counted, so a full row gives 4. The widths of 63
      // leave room for the NUL in the 64-byte buffers.
      if (std::sscanf(line, " %*s %63s %63s %x %*s %*s %*s %u", loc, rem, &st, &owner) != 4)
        continue;
      if (strcasecmp(loc, local.c_str()) == 0 && strcasecmp(rem, remote.c_str()) == 0) {
        *uid = static_cast<uid_t>(owner);
        found = true;
      }
    }
  }
  std::fclose(f);
  return found;
}

std::string hex_v4(const in_addr& a, uint16_t port) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%08X:%04X", static_cast<unsigned>(a.s_addr),
                static_cast<unsigned>(ntohs(port)));
  return buf;
}

// Each group of 4 bytes is taken as a host word, as in hex_v4: on a little-endian machine the
// address part of ::1 ends in "01000000".
std::string hex_v6(const in6_addr& a, uint16_t port) {
  uint32_t w[4];
  std::memcpy(w, a.s6_addr, sizeof w);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%08X%08X%08X%08X:%04X", static_cast<unsigned>(w[0]),
                static_cast<unsigned>(w[1]), static_cast<unsigned>(w[2]),
                static_cast<unsigned>(w[3]), static_cast<unsigned>(ntohs(port)));
  return buf;
}

bool is_loopback(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) {
    return (ntohl(reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr) >> 24) == 127;
  }
  if (a.ss_family == AF_INET6) {
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6&>(a).sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

// A v4-mapped IPv6 address as the IPv4 address it maps.
in_addr mapped_v4(const in6_addr& a) {
  in_addr v4{};
  std::memcpy(&v4.s_addr, a.s6_addr + 12, 4);
  return v4;
}

// Root and the server's effective user pass before any lookup, so they need no admin group. Anyone
// else must have that group as primary or supplementary group; a group or user that cannot be
// looked up means no.
bool user_is_admin(uid_t uid) {
  if (uid == 0 || uid == ::geteuid()) return true;
  std::string name;
  {
    // Copied under the lock so that the group and user lookups below run without holding it.
    std::lock_guard<std::mutex> lock(g_mu);
    name = g_admin_group;
  }
  if (name.empty()) return false;
  std::vector<char> buf(16384);
  struct group gr {};
  struct group* grp = nullptr;
  if (::getgrnam_r(name.c_str(), &gr, buf.data(), buf.size(), &grp) != 0 || !grp) return false;
  const gid_t admin = grp->gr_gid;
  std::vector<char> pbuf(16384);
  passwd pw{}, *pwp = nullptr;
  if (::getpwuid_r(uid, &pw, pbuf.data(), pbuf.size(), &pwp) != 0 || !pwp) return false;
  if (pwp->pw_gid == admin) return true;
  int n = 64;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  // When the array is too small, getgrouplist returns -1 and sets n to the size needed: a list of
  // 100 groups gets a second call with 100 entries. On success n is the number filled in, which
  // bounds the loop.
  if (::getgrouplist(pwp->pw_name, pwp->pw_gid, groups.data(), &n) < 0) {
    groups.resize(static_cast<size_t>(n));
    if (::getgrouplist(pwp->pw_name, pwp->pw_gid, groups.data(), &n) < 0) return false;
  }
  for (int i = 0; i < n; ++i) {
    if (groups[static_cast<size_t>(i)] == admin) return true;
  }
  return false;
}

// An empty run is refused, so a Host of "localhost:" with nothing after the colon fails.
bool all_digits(const char* s, size_t n) {
  if (n == 0) return false;
  for (size_t i = 0; i < n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

// Case and one trailing dot on either side are ignored: "Printer.local." equals "printer.local".
// An empty name matches nothing, not even another empty one.
bool same_name(const std::string& a, const std::string& b) {
  auto strip = [](std::string s) {
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
  };
  const std::string x = strip(a), y = strip(b);
  return !x.empty() && strcasecmp(x.c_str(), y.c_str()) == 0;
}

}  // namespace

void set_access(pappl_system_t* system, const char* admin_group, bool auth_service) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_admin_group = admin_group ? admin_group : "";
  g_auth_service.store(auth_service);
  // Stored last, so that a thread that first sees serving() true also finds the group and the auth
  // setting in place.
  g_system.store(system);
}

bool local_peer_uid(int fd, uid_t* uid) {
  sockaddr_storage mine{}, peer{};
  socklen_t mine_len = sizeof mine, peer_len = sizeof peer;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &mine_len) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) {
    return false;
  }
  if (mine.ss_family == AF_UNIX) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    *uid = cred.uid;
    return true;
  }
  // Only a client on this machine has its own socket in this machine's table; a remote one has no
  // local owner to find.
  if (!is_loopback(peer)) return false;
  // The client's socket has the client's address as its local end and ours
  // as its remote end.
  if (peer.ss_family == AF_INET) {
    const auto& p = reinterpret_cast<const sockaddr_in&>(peer);
    const auto& m = reinterpret_cast<const sockaddr_in&>(mine);
    return tcp_owner("/proc/net/tcp", hex_v4(p.sin_addr, p.sin_port),
                     hex_v4(m.sin_addr, m.sin_port), uid);
  }
  const auto& p = reinterpret_cast<const sockaddr_in6&>(peer);
  const auto& m = reinterpret_cast<const sockaddr_in6&>(mine);
  if (tcp_owner("/proc/net/tcp6", hex_v6(p.sin6_addr, p.sin6_port),
                hex_v6(m.sin6_addr, m.sin6_port), uid)) {
    return true;
  }
  // An IPv4 client of a dual-stack listener: its own socket is an IPv4 one.
  if (IN6_IS_ADDR_V4MAPPED(&p.sin6_addr) && IN6_IS_ADDR_V4MAPPED(&m.sin6_addr)) {
    return tcp_owner("/proc/net/tcp", hex_v4(mapped_v4(p.sin6_addr), p.sin6_port),
                     hex_v4(mapped_v4(m.sin6_addr), m.sin6_port), uid);
  }
  return false;
}

// The order decides: a remote client is left to the auth service before any uid lookup, then a
// loopback client with credentials, and the rest are judged by uid. A connection whose ends or
// owner cannot be read is refused.
http_status_t local_admin_status(pappl_client_t* client) {
  http_t* http = papplClientGetHTTP(client);
  if (!http) return HTTP_STATUS_FORBIDDEN;
  const int fd = httpGetFd(http);
  sockaddr_storage mine{}, peer{};
  socklen_t mine_len = sizeof mine, peer_len = sizeof peer;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &mine_len) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) {
    return HTTP_STATUS_FORBIDDEN;
  }
  const bool unix_socket = mine.ss_family == AF_UNIX;
  if (!unix_socket && !is_loopback(peer)) return HTTP_STATUS_NONE;
  // A loopback client that brings a password is checked by the auth
  // service, where there is one.
  const char* authorization = httpGetField(http, HTTP_FIELD_AUTHORIZATION);
  // Without an auth service the header is ignored and the uid decides, as it does for a
  // Unix-socket client either way.
  if (!unix_socket && g_auth_service.load() && authorization && *authorization)
    return HTTP_STATUS_NONE;
  uid_t uid = 0;
  if (!local_peer_uid(fd, &uid)) return HTTP_STATUS_FORBIDDEN;
  if (user_is_admin(uid)) return HTTP_STATUS_CONTINUE;
  papplLogClient(client, PAPPL_LOGLEVEL_WARN,
                 "Administration refused to uid %u: not root, the server's user or a member of "
                 "the admin group",
                 static_cast<unsigned>(uid));
  return HTTP_STATUS_FORBIDDEN;
}

bool serving() { return g_system.load() != nullptr; }

bool host_allowed(const char* host_field) {
  if (!host_field || !*host_field) return false;
  std::string host = host_field;
  // Handled first because an IPv6 address has colons of its own, which the port split below would
  // misread. "[::1]:8000" gives the rest ":8000" and the literal "::1".
  if (host[0] == '[') {
    const size_t close = host.find(']');
    if (close == std::string::npos) return false;
    const std::string rest = host.substr(close + 1);
    if (!rest.empty() && (rest[0] != ':' || !all_digits(rest.c_str() + 1, rest.size() - 1)))
      return false;
    std::string literal = host.substr(1, close - 1);
    const size_t zone = literal.find('%');  // fe80::1%25eth0
    // inet_pton takes no zone, so "fe80::1%25eth0" is checked as "fe80::1".
    if (zone != std::string::npos) literal.resize(zone);
    in6_addr a6{};
    return ::inet_pton(AF_INET6, literal.c_str(), &a6) == 1;
  }
  // What follows the last colon must be a port: "localhost:8000" becomes "localhost". An
  // unbracketed "::1" is cut to ":", which is no address.
  const size_t colon = host.rfind(':');
  if (colon != std::string::npos) {
    if (!all_digits(host.c_str() + colon + 1, host.size() - colon - 1)) return false;
    host.resize(colon);
  }
  in_addr a4{};
  if (::inet_pton(AF_INET, host.c_str(), &a4) == 1) return true;
  if (same_name(host, "localhost")) return true;
  if (pappl_system_t* system = g_system.load()) {
    char name[256] = "";
    if (papplSystemGetHostName(system, name, sizeof name) && same_name(host, name)) return true;
  }
  char machine[256] = "";
  // The size leaves out the last byte of the zeroed buffer, so the name stays terminated even if
  // it is cut short.
  if (::gethostname(machine, sizeof machine - 1) == 0) {
    if (same_name(host, machine) || same_name(host, std::string(machine) + ".local")) return true;
  }
  return false;
}

}  // namespace qpa
