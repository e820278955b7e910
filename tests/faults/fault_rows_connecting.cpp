// Fault rows: connecting to a printer that never completes the handshake or
// refuses it.
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

#include "fake_printer.h"
#include "fault_table.h"
#include "quillmar.h"
#include "watchdog.h"

namespace qtest {
namespace {

using std::chrono::steady_clock;

// Linux leaves a new connection unanswered while the accept queue is full, so the call has to give
// up by its own deadline.
void handshake_full_backlog(Figures& fig) {
  StalledListener listener;
  ASSERT_TRUE(listener.ok());
  const Timed t = timed(fig, kConnectMs, "AbreSocket",
                        [&] { return AbreSocket(listener.address().c_str(), 0); });
  EXPECT_EQ(0, t.result);
  // A quick refusal would return 0 as well; the lower bound proves that the deadline was what
  // ended the call, with 50 ms allowed for timer error.
  EXPECT_GE(t.ms, kConnectMs - 50);
  EXPECT_EQ(0, ImprimeAutoTeste()) << "a frame was reported sent with nothing open";
}

void syn_dropped_in_namespace(Figures& fig) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
  int pipe_fds[2];
  ASSERT_EQ(0, ::pipe(pipe_fds));
  const int status = in_child(kConnectMs + kSlackMs + 5000, [&] {
    if (::unshare(CLONE_NEWNET) != 0) return kSkip;
    // A new network namespace starts with its loopback interface down.
    if (std::system("ip link set lo up 2>/dev/null") != 0) return kSkip;
    // Matches segments with SYN set and ACK clear, so only the opening of a connection to port
    // 9100 is dropped.
    if (std::system("nft 'add table inet qfault; "
                    "add chain inet qfault in { type filter hook input priority 0 ; } ; "
                    "add rule inet qfault in tcp dport 9100 tcp flags & (syn | ack) == syn drop'"
                    " 2>/dev/null") != 0) {
      return kSkip;
    }
    // Something listens, so only the rule stands between the call and success.
    int l = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in sa = printer_address("127.0.0.1");  // the namespace's own loopback
    if (::bind(l, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 || ::listen(l, 4) != 0) {
      return kSkip;
    }
    const auto t0 = steady_clock::now();
    // The first slot holds the result and the second the elapsed milliseconds; both go through the
    // pipe as one block.
    int64_t out[2] = {AbreSocket("127.0.0.1", 0), 0};
    out[1] = ms_since(t0);
    (void)!::write(pipe_fds[1], out, sizeof out);
    return 0;
  });
  ::close(pipe_fds[1]);
  int64_t out[2] = {-1, -1};
  // The parent's write end is closed first, so if nothing was written the read meets end of file
  // instead of waiting. Anything but a full block counts as no result.
  const bool got = ::read(pipe_fds[0], out, sizeof out) == static_cast<ssize_t>(sizeof out);
  ::close(pipe_fds[0]);
  // Has to come before the status check, which takes every value but 0 as a failure.
  if (status == kSkip) GTEST_SKIP() << "no network namespace or nftables here";
  ASSERT_EQ(0, status);
  ASSERT_TRUE(got);
  EXPECT_EQ(0, out[0]);
  EXPECT_GE(out[1], kConnectMs - 50);
  EXPECT_LE(out[1], kConnectMs + kSlackMs);
  // Copied by hand, since this row does not measure through timed().
  fig.longest_ms = out[1];
}

void connection_refused(Figures& fig) {
  TcpPrinter::Options o;
  o.listen = false;
  TcpPrinter printer(o);
  EXPECT_EQ(0, timed(fig, kConnectMs, "AbreSocket", [&] {
                 return AbreSocket(printer.address().c_str(), 0);
               }).result);
  // After a refused connect, a print call must report failure too.
  EXPECT_EQ(0, ImprimeTexto("x", 0, 0, 0, 0));
}

}  // namespace

// Appends to the rows already present, so the caller's order of calls sets the order of the table.
void add_connecting_rows(std::vector<FaultRow>& rows) {
  rows.insert(
      rows.end(),
      {
          {"HandshakeNeverCompletesFullBacklog", "handshake never completes",
           "listener with a full accept queue (backlog 0, two clients queued)", "AbreSocket",
           kConnectMs, "0 after the connect deadline, nothing open", handshake_full_backlog},
          {"HandshakeNeverCompletesSynDropped", "handshake never completes",
           "network namespace whose nftables rule drops SYNs to port 9100", "AbreSocket",
           kConnectMs, "0 after the connect deadline (skips without namespaces or nft)",
           syn_dropped_in_namespace},
          {"ConnectionRefused", "connection refused", "nothing listens on the address",
           "AbreSocket, then ImprimeTexto", kConnectMs, "0, and the frame is reported unsent",
           connection_refused},
      });
}

}  // namespace qtest
