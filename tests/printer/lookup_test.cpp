// A name looked up within qm_open's deadline: against a name server that
// never answers, or answers late, qm_open("tcp:NAME:PORT", "timeout=500")
// gives QM_ETIMEDOUT with the lookup named in the reason within its 500 ms,
// not after the resolver's own 10 s; one that answers at once connects.
//
// The name server is a UDP socket of this test's own, in a network and
// mount namespace of its own (unshare -rmn: the test runs itself again in
// there), where /etc/resolv.conf is bound over by a file naming it. The
// machine's resolver and network are never touched; without user namespaces
// the test is skipped.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "printer_fixture.h"

namespace qmtest {
namespace {

using std::chrono::steady_clock;

constexpr const char* kInner = "QUILLMAR_LOOKUP_TEST_INNER";

// A name server on ip:53 that answers A queries with `answer` after
// `delay_ms` (never when negative), and AAAA queries with no address.
class NameServer {
 public:
  NameServer(const std::string& ip, const std::string& answer, int delay_ms)
      : answer_(answer), delay_ms_(delay_ms) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(53);
    ::inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    if (bound_) thread_ = std::thread([this] { Serve(); });
  }
  ~NameServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  bool bound() const { return bound_; }

 private:
  void Serve() {
    while (!stop_) {
      uint8_t q[512];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      timeval tv{0, 100000};
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      const ssize_t n = ::recvfrom(fd_, q, sizeof q, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 12 || delay_ms_ < 0) continue;
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_));
      if (stop_) return;
      // The question ends at its name's zero byte, then type and class.
      size_t at = 12;
      while (at < static_cast<size_t>(n) && q[at] != 0) at += q[at] + 1;
      if (at + 5 > static_cast<size_t>(n)) continue;
      const bool a = q[at + 1] == 0 && q[at + 2] == 1;
      std::vector<uint8_t> r(q, q + at + 5);
      r[2] = 0x81;  // a response, recursion desired
      r[3] = 0x80;  // recursion available, no error
      r[6] = 0;
      r[7] = a ? 1 : 0;  // answers
      r[8] = r[9] = r[10] = r[11] = 0;
      if (a) {
        const uint8_t rr[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
        r.insert(r.end(), rr, rr + sizeof rr);
        in_addr addr{};
        ::inet_pton(AF_INET, answer_.c_str(), &addr);
        const auto* b = reinterpret_cast<const uint8_t*>(&addr.s_addr);
        r.insert(r.end(), b, b + 4);
      }
      ::sendto(fd_, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }

  int fd_ = -1;
  bool bound_ = false;
  std::string answer_;
  int delay_ms_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct LookupCase {
  const char* name;
  int delay_ms;  // the name server's; negative: it never answers
  int result;
};
const LookupCase kLookupCases[] = {
    {"silent_server", -1, QM_ETIMEDOUT},
    {"server_answers_after_4_s", 4000, QM_ETIMEDOUT},
    {"server_answers_at_once", 0, QM_OK},
};
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class Lookup : public ::testing::TestWithParam<LookupCase> {};

// In the namespaces: the loopback interface up, resolv.conf replaced, the
// name server and a printer started, then qm_open timed.
void RunInside(const LookupCase& c) {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  ASSERT_EQ(0, ::ioctl(s, SIOCGIFFLAGS, &ifr));
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
  ASSERT_EQ(0, ::ioctl(s, SIOCSIFFLAGS, &ifr)) << std::strerror(errno);
  ::close(s);

  char dir[] = "/tmp/qm-lookup-XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(dir));
  const std::string conf = std::string(dir) + "/resolv.conf";
  const std::string server = qtest::unused_loopback_address();
  {
    std::ofstream f(conf);
    // The resolver's own deadline: 5 s a try, 2 tries.
    f << "nameserver " << server << "\noptions timeout:5 attempts:2\n";
  }
  ASSERT_EQ(0, ::mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr))
      << std::strerror(errno);

  qtest::TcpPrinter::Options o;
  o.ip = qtest::unused_loopback_address();
  o.port = 0;
  qtest::TcpPrinter printer(o);
  NameServer ns(server, o.ip, c.delay_ms);
  ASSERT_TRUE(ns.bound()) << std::strerror(errno);

  // A name no hosts file holds, so that the lookup asks the name server.
  const std::string target =
      "tcp:receipt-printer.quillmar-test.invalid:" + std::to_string(printer.port());
  qm_printer* p = nullptr;
  const auto t0 = steady_clock::now();
  const int r = qm_open(&p, target.c_str(), "timeout=500");
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - t0).count();
  const std::string reason = qm_error(nullptr);
  std::printf("figure: %s: qm_open -> %d in %lld ms: %s\n", c.name, r, static_cast<long long>(ms),
              reason.c_str());
  EXPECT_EQ(c.result, r) << reason;
  EXPECT_LT(ms, 1500) << "the lookup outlived the 500 ms time-out";
  if (c.result == QM_ETIMEDOUT) {
    EXPECT_TRUE(Says(reason, "name lookup")) << "the reason does not name the lookup";
    EXPECT_TRUE(Says(reason, "500 ms"));
  }
  if (p != nullptr) {
    EXPECT_EQ(QM_OK, qm_cut(p, 0)) << qm_error(p);
    EXPECT_EQ("1D 56 41 00", to_hex(printer.take(4, milliseconds(3000))));
    qm_close(p);
  }
  ::umount("/etc/resolv.conf");
  ::unlink(conf.c_str());
  ::rmdir(dir);
}

TEST_P(Lookup, StaysWithinTheDeadline) {
  if (std::getenv(kInner) != nullptr) {
    RunInside(GetParam());
    return;
  }
  if (::system("unshare -rmn true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no user namespaces here (unshare -rmn): no private name server";
  }
  const std::string filter =
      ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() +
      std::string(".") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string command =
      std::string(kInner) + "=1 unshare -rmn '" + self + "' --gtest_filter='" + filter + "' 2>&1";
  FILE* out = ::popen(command.c_str(), "r");
  ASSERT_NE(nullptr, out);
  std::string text;
  char buf[512];
  while (std::fgets(buf, sizeof buf, out) != nullptr) text += buf;
  const int status = ::pclose(out);
  const size_t figure = text.find("figure: ");
  if (figure != std::string::npos) {
    std::printf("%s", text.substr(figure, text.find('\n', figure) - figure + 1).c_str());
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
}

INSTANTIATE_TEST_SUITE_P(All, Lookup, ::testing::ValuesIn(kLookupCases),
                         [](const ::testing::TestParamInfo<LookupCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
}  // namespace qmtest
