// Benchmarks of the library against the floor: each export family sending to
// a peer that discards, beside a bare send()/write() of the same bytes on the
// same descriptor; frame building alone; the status round trip against a bare
// 3-byte write and 1-byte read; and the virtual printer's parser and renderer.
// Prints a table and, with --results FILE, writes it as Markdown.
// Other modes, for ./bench.sh: --machine (one line naming the machine),
// --instructions CALLS and --profile job|vp JOBS (under callgrind), and for
// --peers: --receipt-json FILE, --sink DIR, --peers IP, --peers-once IP and
// --same-picture NAME=FILE... (see each below).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QUILLMAR_BENCH_CALLGRIND 1
#else
#define QUILLMAR_BENCH_CALLGRIND 0
#endif

#include "bench_text.h"
#include "bench_vp.h"
#include "exports/frames.h"
#include "exports/session.h"
#include "loopback.h"
#include "quillmar.h"
#include "quillmar_printer.h"
#include "sample_receipt.h"

namespace {

namespace fr = quillmar::frames;
using Bytes = std::vector<uint8_t>;

// --- Peers -----------------------------------------------------------------------

// Reads everything from fd and throws it away; answers one byte to each
// 3-byte status request when `answer` is set.
class Drain {
 public:
  // Spins on a non-blocking descriptor, so the sender never pays for waking
  // it: the peer costs the same for the library and for the floor.
  explicit Drain(int fd) : fd_(fd) {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    thread_ = std::thread([this] {
      uint8_t buf[65536];
      size_t pending = 0;
      while (!stop_) {
        const ssize_t r = ::read(fd_, buf, sizeof buf);
        if (r <= 0) {
          std::this_thread::yield();
          continue;
        }
        bytes_ += static_cast<uint64_t>(r);
        if (answer_) {
          pending += static_cast<size_t>(r);
          while (pending >= 3) {
            const uint8_t reply = 0x16;
            (void)!::write(fd_, &reply, 1);
            pending -= 3;
          }
        }
      }
    });
  }
  ~Drain() {
    stop_ = true;
    thread_.join();
  }
  void set_answer(bool on) { answer_ = on; }
  uint64_t bytes() const { return bytes_; }

 private:
  int fd_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> answer_{false};
  std::atomic<uint64_t> bytes_{0};
  std::thread thread_;
};

// Empties a non-blocking descriptor: the peer of a sink without a Drain,
// emptied by the sending thread itself between calls.
void empty(int fd) {
  uint8_t buf[65536];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
}

struct TcpSink {
  int peer = -1;
  std::unique_ptr<Drain> drain;
  qm_printer** printer = nullptr;
  // Connected through the exports, or through a printer object in *printer.
  explicit TcpSink(bool drained = true, qm_printer** through = nullptr) : printer(through) {
    peer = qtest::accept_one_on_loopback([through](const std::string& ip) {
      if (through != nullptr) return qm_open(through, ("tcp:" + ip).c_str(), "") == 0;
      return AbreSocket(ip.c_str(), 0) == 1;
    });
    if (drained) {
      drain = std::make_unique<Drain>(peer);
    } else {
      ::fcntl(peer, F_SETFL, ::fcntl(peer, F_GETFL) | O_NONBLOCK);
    }
  }
  void empty_peer() const { empty(peer); }
  ~TcpSink() {
    drain.reset();
    if (printer != nullptr) {
      qm_close(*printer);
      *printer = nullptr;
    } else {
      FechaSocket();
    }
    ::close(peer);
  }
  int library_fd() const { return static_cast<int>(quillmar::session.tcp.handle()); }
};

struct PtySink {
  int master = -1, slave = -1;
  std::unique_ptr<Drain> drain;
  explicit PtySink(bool drained = true) {
    char name[128];
    termios raw{};
    cfmakeraw(&raw);
    ::openpty(&master, &slave, name, &raw, nullptr);
    AbrePortaSerial(name, 0);
    if (drained) {
      drain = std::make_unique<Drain>(master);
    } else {
      ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
  }
  void empty_peer() const { empty(master); }
  ~PtySink() {
    drain.reset();
    FechaPortaSerial();
    ::close(slave);
    ::close(master);
  }
  int library_fd() const { return static_cast<int>(quillmar::session.serial.handle()); }
};

// --- Families ------------------------------------------------------------------------

struct Family {
  std::string name;
  std::function<int()> call;  // the export
  std::vector<Bytes> frames;  // what it sends, for the floor
  // A list the export splits in place: the caller copies it into writable
  // memory before each call, and the floor makes the same copy, so that the
  // ratio holds only the library's own work.
  const char* list = nullptr;
};

std::vector<Family> families() {
  static const std::string line = "1 ARROZ TIPO 1 5KG        1 UN x 22,90   22,90";
  static const std::string qr =
      "https://www.sefaz.example/nfce/"
      "consulta?p=35200000000000000000650010000000011000000019|2|1|1|ABCDEF";
  static char pairs[] = "10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31";
  static char raw[] = "27,64,29,86,65,0";
  std::vector<Family> f;
  auto frame_of = [](size_t n, const uint8_t* b) { return Bytes(b, b + n); };
  static fr::TextBuffer tb;
  static fr::SymbolBuffer sb;
  {
    uint8_t b[3];
    f.push_back({"device (AcionaGuilhotina)",
                 [] { return AcionaGuilhotina(); },
                 {frame_of(fr::cut(b), b)}});
  }
  {
    uint8_t b[9];
    f.push_back({"device (ImprimeLogoNV)",
                 [] { return ImprimeLogoNV(1, 1, 0); },
                 {frame_of(fr::stored_logo(b, 1, 1, 0), b)}});
  }
  {
    uint8_t b[fr::kRawFrameCapacity];
    char copy[sizeof raw];
    std::memcpy(copy, raw, sizeof raw);
    f.push_back({"raw (ComandoTx)",
                 [] {
                   char l[sizeof raw];
                   std::memcpy(l, raw, sizeof raw);
                   return ComandoTx(l);
                 },
                 {frame_of(fr::raw_command(b, copy), b)},
                 raw});
  }
  f.push_back({"text (ImprimeTexto, 46 chars)",
               [] { return ImprimeTexto(line.c_str(), 0, 0, 0, 0); },
               {frame_of(fr::text(tb, line.c_str(), 0, 0, 0, 0), tb)}});
  static const std::string longest(fr::kTextMax, 'x');
  f.push_back({"text (ImprimeTexto, longest)",
               [] { return ImprimeTexto(longest.c_str(), 0, 0, 0, 0); },
               {frame_of(fr::text(tb, longest.c_str(), 0, 0, 0, 0), tb)}});
  f.push_back({"formatted (ImprimeTxFormatado)",
               [] { return ImprimeTxFormatado(line.c_str(), 1, 0, 56); },
               {frame_of(fr::formatted_text(tb, line.c_str(), 1, 0, 56, 0), tb)}});
  {
    uint8_t b[fr::kBarcodeFrameCapacity];
    f.push_back({"barcode (ImprimeCodigoBarras)",
                 [] { return ImprimeCodigoBarras(1, 2, 1, 1, 1, "789123456789"); },
                 {frame_of(fr::barcode(b, 1, 2, 1, 1, 1, "789123456789"), b)}});
  }
  {
    uint8_t a[fr::kCode128HalfFrameSize], b[fr::kCode128HalfFrameSize];
    char copy[sizeof pairs];
    std::memcpy(copy, pairs, sizeof pairs);
    const size_t n = fr::code128_halves(a, b, copy, 1, 1, 2);
    f.push_back({"code128 (ImprimeCode128_C, 2 frames)",
                 [] {
                   char l[sizeof pairs];
                   std::memcpy(l, pairs, sizeof pairs);
                   return ImprimeCode128_C(l, 1, 1, 2);
                 },
                 {frame_of(n, a), frame_of(n, b)},
                 pairs});
  }
  {
    static uint8_t b[fr::kQrMethod1FrameCapacity];
    f.push_back({"qr method 1 (ImprimeQRCODE_M1)",
                 [] { return ImprimeQRCODE_M1(1, 2, 4, 1, qr.c_str()); },
                 {frame_of(fr::qr_method1(b, 1, 2, 4, 1, qr.c_str()), b)}});
  }
  f.push_back({"symbols (ImprimeQRCODE_M2)",
               [] { return ImprimeQRCODE_M2(1, 2, 4, 1, qr.c_str()); },
               {frame_of(fr::qr_method2(sb, 1, 2, 4, 1, qr.c_str()), sb)}});
  f.push_back({"symbols (ImprimePDF417_M2)",
               [] { return ImprimePDF417_M2(1, 3, 2, 1, qr.c_str()); },
               {frame_of(fr::pdf417(sb, 1, 3, 2, 1, qr.c_str()), sb)}});
  return f;
}

bool send_all(int fd, const Bytes& b, bool socket) {
  const ssize_t w =
      socket ? ::send(fd, b.data(), b.size(), MSG_NOSIGNAL) : ::write(fd, b.data(), b.size());
  if (w == static_cast<ssize_t>(b.size())) return true;
  // A full pseudo-terminal: wait like the library does.
  size_t done = w > 0 ? static_cast<size_t>(w) : 0;
  while (done < b.size()) {
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 1000);
    const ssize_t r = socket ? ::send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL)
                             : ::write(fd, b.data() + done, b.size() - done);
    if (r > 0)
      done += static_cast<size_t>(r);
    else if (errno != EAGAIN && errno != EINTR)
      return false;
  }
  return true;
}

// The floor of a family: the caller's copy of its list, if it has one, and a
// bare write of each of its frames.
bool floor_send(const Family& fam, int fd, bool socket) {
  if (fam.list != nullptr) {
    char l[128];
    std::memcpy(l, fam.list, std::strlen(fam.list) + 1);
    benchmark::DoNotOptimize(l);
  }
  for (const Bytes& b : fam.frames) {
    if (!send_all(fd, b, socket)) return false;
  }
  return true;
}

// One benchmark per family and transport: rounds of a block of export calls
// and a block of bare writes of the same frames on the same descriptor, the
// order swapped every round. Each round gives one ratio library/floor taken
// a few microseconds apart, so both blocks see the same machine (this
// machine's loopback runs at two speeds that change between rounds, which
// the fastest block of each side would mix up). A row reports the median of
// the per-round ratios and their spread: the quartiles and the extremes.
constexpr int kBlock = 32;

// The value at fraction q (0 to 1) of sorted values, interpolated.
double quantile(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  const double at = q * static_cast<double>(sorted.size() - 1);
  const size_t lo = static_cast<size_t>(at);
  const size_t hi = std::min(lo + 1, sorted.size() - 1);
  return sorted[lo] + (sorted[hi] - sorted[lo]) * (at - static_cast<double>(lo));
}

template <typename Library, typename Floor>
void paired(benchmark::State& st, Library library, Floor floor) {
  using clock = std::chrono::steady_clock;
  auto block = [](auto& f) {
    const auto t0 = clock::now();
    for (int i = 0; i < kBlock; ++i) f();
    return std::chrono::duration<double, std::nano>(clock::now() - t0).count() / kBlock;
  };
  std::vector<double> lib, flo, ratio;
  bool library_first = true;
  for (auto _ : st) {
    const auto t0 = clock::now();
    double l, f;
    if (library_first) {
      l = block(library);
      f = block(floor);
    } else {
      f = block(floor);
      l = block(library);
    }
    library_first = !library_first;
    lib.push_back(l);
    flo.push_back(f);
    ratio.push_back(l / f);
    st.SetIterationTime(std::chrono::duration<double>(clock::now() - t0).count());
  }
  for (auto* v : {&lib, &flo, &ratio}) std::sort(v->begin(), v->end());
  st.counters["library_ns"] = quantile(lib, 0.5);
  st.counters["floor_ns"] = quantile(flo, 0.5);
  st.counters["ratio"] = quantile(ratio, 0.5);
  st.counters["ratio_p25"] = quantile(ratio, 0.25);
  st.counters["ratio_p75"] = quantile(ratio, 0.75);
  st.counters["ratio_min"] = ratio.empty() ? 0 : ratio.front();
  st.counters["ratio_max"] = ratio.empty() ? 0 : ratio.back();
  st.counters["rounds"] = static_cast<double>(ratio.size());
}

template <typename Sink>
void register_families(const char* transport, bool socket) {
  for (const Family& fam : families()) {
    const std::string name = std::string(transport) + "/" + fam.name;
    benchmark::RegisterBenchmark(name.c_str(),
                                 [fam, socket](benchmark::State& st) {
                                   Sink sink;
                                   const int fd = sink.library_fd();
                                   paired(
                                       st,
                                       [&] {
                                         if (fam.call() != 1)
                                           st.SkipWithError("the export reported a failure");
                                       },
                                       [&] {
                                         if (!floor_send(fam, fd, socket))
                                           st.SkipWithError("bare write failed");
                                       });
                                 })
        ->UseManualTime()
        ->MinTime(0.5);
  }
}

template <typename Sink>
void register_status(const char* transport, bool socket) {
  const std::string name = std::string(transport) + "/status round trip (Le_Status)";
  benchmark::RegisterBenchmark(name.c_str(),
                               [socket](benchmark::State& st) {
                                 Sink sink;
                                 sink.drain->set_answer(true);
                                 const int fd = sink.library_fd();
                                 const Bytes request = {0x10, 0x04, 0x01};
                                 paired(
                                     st,
                                     [&] {
                                       if (Le_Status() != 24) st.SkipWithError("no reply");
                                     },
                                     [&] {
                                       send_all(fd, request, socket);
                                       uint8_t reply;
                                       for (;;) {
                                         pollfd p{fd, POLLIN, 0};
                                         ::poll(&p, 1, 2000);
                                         if (::read(fd, &reply, 1) == 1) break;
                                       }
                                     });
                               })
      ->UseManualTime()
      ->MinTime(0.5);
}

void register_builders() {
  const std::vector<Bytes> receipt = sample_receipt_frames();
  size_t bytes = 0;
  for (const Bytes& b : receipt) bytes += b.size();
  benchmark::RegisterBenchmark(
      "build/sample receipt frames (no I/O)", [receipt, bytes](benchmark::State& st) {
        for (auto _ : st) {
          const size_t n = build_sample_receipt();
          benchmark::DoNotOptimize(n);
        }
        st.counters["frames"] = static_cast<double>(receipt.size());
        st.counters["ns/frame"] = benchmark::Counter(
            static_cast<double>(receipt.size()),
            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
        st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(bytes));
      });
  // The list reader inside its two frame builders, the list copy included.
  static const char kPairs[] = "10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31";
  benchmark::RegisterBenchmark("build/Code 128 halves from 22 pairs (no I/O)",
                               [](benchmark::State& st) {
                                 uint8_t a[fr::kCode128HalfFrameSize], b[fr::kCode128HalfFrameSize];
                                 for (auto _ : st) {
                                   char l[sizeof kPairs];
                                   std::memcpy(l, kPairs, sizeof kPairs);
                                   benchmark::DoNotOptimize(fr::code128_halves(a, b, l, 1, 1, 2));
                                 }
                               });
  static const char kRaw[] = "27,64,29,86,65,0";
  benchmark::RegisterBenchmark("build/raw command of 6 numbers (no I/O)", [](benchmark::State& st) {
    uint8_t out[fr::kRawFrameCapacity];
    for (auto _ : st) {
      char l[sizeof kRaw];
      std::memcpy(l, kRaw, sizeof kRaw);
      benchmark::DoNotOptimize(fr::raw_command(out, l));
    }
  });
}

// Under callgrind (./bench.sh --instructions): the instructions of `calls`
// export calls of each family and of as many floors, with collection on only
// around the calls, dumped once per side and family ("library NAME", "floor
// NAME"). No thread: the sending thread empties the peer between calls.
// Instructions leave out the kernel's work, so they show the library's own
// cost, the same in every run.
template <typename Sink>
void count_instructions(const char* transport, bool socket, int calls) {
#if QUILLMAR_BENCH_CALLGRIND
  for (const Family& fam : families()) {
    const std::string name = std::string(transport) + "/" + fam.name;
    Sink sink(false);
    const int fd = sink.library_fd();
    auto count = [&](const std::string& label, const std::function<bool()>& call) {
      for (int i = 0; i < 3; ++i) {  // warm: symbols bound, caches filled
        call();
        sink.empty_peer();
      }
      CALLGRIND_ZERO_STATS;
      for (int i = 0; i < calls; ++i) {
        CALLGRIND_TOGGLE_COLLECT;
        const bool ok = call();
        CALLGRIND_TOGGLE_COLLECT;
        if (!ok) std::fprintf(stderr, "%s: a call failed\n", label.c_str());
        sink.empty_peer();
      }
      CALLGRIND_DUMP_STATS_AT(label.c_str());
    };
    count("library " + name, [&] { return fam.call() == 1; });
    count("floor " + name, [&] { return floor_send(fam, fd, socket); });
  }
#else
  (void)transport, (void)socket, (void)calls;
  std::fprintf(stderr, "built without valgrind/callgrind.h: no instruction counts\n");
#endif
}

// Under callgrind (./bench.sh --profile job): `jobs` sample receipts, each
// one job written to a loopback TCP peer, collection on only around the
// jobs; the peer is emptied between them by this thread.
int profile_job(int jobs) {
#if QUILLMAR_BENCH_CALLGRIND
  qm_printer* printer = nullptr;
  TcpSink sink(false, &printer);
  for (int i = 0; i < 3; ++i) {  // warm: symbols bound, the job's buffer grown
    if (!send_sample_receipt_job(printer, false)) return 1;
    sink.empty_peer();
  }
  CALLGRIND_ZERO_STATS;
  for (int i = 0; i < jobs; ++i) {
    CALLGRIND_TOGGLE_COLLECT;
    const bool ok = send_sample_receipt_job(printer, false);
    CALLGRIND_TOGGLE_COLLECT;
    if (!ok) return 1;
    sink.empty_peer();
  }
  std::printf("%d jobs\n", jobs);
  return 0;
#else
  (void)jobs;
  std::fprintf(stderr, "built without valgrind/callgrind.h: no profile\n");
  return 1;
#endif
}

// ./bench.sh --peers, the sink every sender writes to: one process, a TCP
// listener on port 9100 of a random loopback address (written to DIR/address),
// a thread per connection that reads and discards, and answers 16 to a DLE
// EOT 1 that ends what has come (the request after a confirmed job). The
// first 64 KiB of connection N go to DIR/N.bin once it closes, then DIR/N.done
// appears: the check of the receipts reads them. Runs until killed.
int sink_mode(const char* dir) {
  std::string ip;
  const int listener = qtest::listen_on_loopback(&ip, 64);
  if (listener < 0) {
    std::perror("sink: no loopback address");
    return 1;
  }
  {
    std::ofstream(std::string(dir) + "/address.part") << ip << "\n";
    std::rename((std::string(dir) + "/address.part").c_str(),
                (std::string(dir) + "/address").c_str());
  }
  for (int n = 1;; ++n) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) {
      if (errno == EINTR) continue;
      std::perror("sink: accept");
      return 1;
    }
    std::thread([fd, n, dir = std::string(dir)] {
      constexpr size_t kKeep = 64 * 1024;
      std::vector<uint8_t> kept;
      uint8_t buf[65536];
      uint32_t tail = 0;
      for (;;) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        if (kept.size() < kKeep) {
          kept.insert(kept.end(), buf,
                      buf + std::min<size_t>(static_cast<size_t>(r), kKeep - kept.size()));
        }
        for (ssize_t i = 0; i < r; ++i) tail = (tail << 8 | buf[i]) & 0xFFFFFF;
        if (tail == 0x100401) {
          const uint8_t reply = 0x16;
          (void)!::write(fd, &reply, 1);
          tail = 0;
        }
      }
      ::close(fd);
      const std::string base = dir + "/" + std::to_string(n);
      std::ofstream(base + ".bin", std::ios::binary)
          .write(reinterpret_cast<const char*>(kept.data()),
                 static_cast<std::streamsize>(kept.size()));
      std::ofstream(base + ".done");
    }).detach();
  }
}

// ./bench.sh --peers, Quillmar's side: the sample receipt through the
// exports, line by line, and through the printer object as one job (and as
// one job confirmed by a status reply), each on a connection of its own to
// the sink at `ip`. With `once`, one receipt per variant, each on its own
// connection closed after it, for the check that every sender sends the same
// receipt. Otherwise rounds of kBlock receipts for about two seconds each;
// prints per variant a tab-separated line: name, median, first and third
// quartile of the per-round microseconds per receipt, and writes per receipt.
int peers_mode(const char* ip, bool once, const char* job_file) {
  using clock = std::chrono::steady_clock;
  enum class Via { kExports, kJob, kBare };
  struct Variant {
    const char* name;
    std::function<bool()> send;
    int writes;
    Via via;
  };
  qm_printer* printer = nullptr;
  // The floors: the one job's bytes (as the sink got them in the check)
  // written bare on a socket of this process, and then the status request
  // and the wait for its reply.
  Bytes job;
  if (job_file != nullptr) {
    std::ifstream in(job_file, std::ios::binary);
    job.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  int bare = -1;
  auto bare_send = [&](bool ask) {
    if (!send_all(bare, job, true)) return false;
    if (!ask) return true;
    static const Bytes request = {0x10, 0x04, 0x01};
    if (!send_all(bare, request, true)) return false;
    uint8_t reply;
    pollfd pf{bare, POLLIN, 0};
    return ::poll(&pf, 1, 2000) == 1 && ::recv(bare, &reply, 1, 0) == 1;
  };
  std::vector<Variant> variants = {
      {"Quillmar, line by line (exports)", send_sample_receipt_by_line, kSampleReceiptCallsByLine,
       Via::kExports},
      {"Quillmar, one job", [&] { return send_sample_receipt_job(printer, false); }, 1, Via::kJob},
      {"Quillmar, one job, confirmed", [&] { return send_sample_receipt_job(printer, true); }, 2,
       Via::kJob},
  };
  if (!once && !job.empty()) {
    variants.push_back({"floor: the job's bytes in one bare send()",
                        [&] { return bare_send(false); }, 1, Via::kBare});
    variants.push_back({"floor: the same, then DLE EOT 1 and the reply",
                        [&] { return bare_send(true); }, 2, Via::kBare});
  }
  for (const Variant& v : variants) {
    if (v.via == Via::kBare) {
      const sockaddr_in a = qtest::printer_address(ip);
      bare = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const int one = 1;
      ::setsockopt(bare, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      if (bare < 0 || ::connect(bare, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        std::fprintf(stderr, "%s: cannot connect to %s\n", v.name, ip);
        return 1;
      }
    } else if (v.via == Via::kJob) {
      if (qm_open(&printer, (std::string("tcp:") + ip).c_str(), "") != 0) {
        std::fprintf(stderr, "%s: cannot connect to %s\n", v.name, ip);
        return 1;
      }
    } else if (AbreSocket(ip, 0) != 1) {
      std::fprintf(stderr, "%s: cannot connect to %s\n", v.name, ip);
      return 1;
    }
    auto close = [&] {
      if (v.via == Via::kBare) {
        ::close(bare);
        bare = -1;
      } else if (v.via == Via::kJob) {
        qm_close(printer);
        printer = nullptr;
      } else {
        FechaSocket();
      }
    };
    const int warm = once ? 1 : 200;
    for (int i = 0; i < warm; ++i) {
      if (!v.send()) {
        std::fprintf(stderr, "%s: a call failed\n", v.name);
        close();
        return 1;
      }
    }
    if (once) {
      close();
      std::printf("%s\n", v.name);
      continue;
    }
    std::vector<double> per_receipt;
    const auto end = clock::now() + std::chrono::seconds(2);
    while (clock::now() < end) {
      const auto t0 = clock::now();
      for (int i = 0; i < kBlock; ++i) {
        if (!v.send()) {
          std::fprintf(stderr, "%s: a call failed\n", v.name);
          close();
          return 1;
        }
      }
      per_receipt.push_back(std::chrono::duration<double, std::micro>(clock::now() - t0).count() /
                            kBlock);
    }
    close();
    std::sort(per_receipt.begin(), per_receipt.end());
    std::printf("%s\t%.2f\t%.2f\t%.2f\t%d\n", v.name, quantile(per_receipt, 0.5),
                quantile(per_receipt, 0.25), quantile(per_receipt, 0.75), v.writes);
  }
  return 0;
}

// Collects every run for the table.
class Collector : public benchmark::ConsoleReporter {
 public:
  struct Result {
    double ns = 0;
    std::map<std::string, double> counters;
    double bytes_per_second = 0;
    std::string error;
  };
  std::map<std::string, Result> results;
  std::vector<std::string> order;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      Result res;
      res.ns = r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
      for (const auto& [k, c] : r.counters) res.counters[k] = c.value;
      if (r.counters.count("bytes_per_second"))
        res.bytes_per_second = r.counters.at("bytes_per_second").value;
      if (r.error_occurred) res.error = r.error_message;
      const std::string name = r.run_name.function_name;
      if (!results.count(name)) order.push_back(name);
      results[name] = res;
    }
  }
};

std::string fmt(double v, const char* f = "%.0f") {
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

std::string machine() {
  std::string model = "unknown CPU";
  std::ifstream cpu("/proc/cpuinfo");
  for (std::string l; std::getline(cpu, l);) {
    if (l.rfind("model name", 0) == 0) {
      model = l.substr(l.find(':') + 2);
      break;
    }
  }
  utsname u{};
  ::uname(&u);
  std::ostringstream o;
  o << model << ", " << std::thread::hardware_concurrency() << " logical CPUs, " << u.sysname << " "
    << u.release << " " << u.machine << ", compiler " << __VERSION__;
  return o.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::string results_file;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--results") == 0 && i + 1 < argc) {
      results_file = argv[++i];
    } else if (std::strcmp(argv[i], "--machine") == 0) {
      std::printf("%s\n", machine().c_str());
      return 0;
    } else if (std::strcmp(argv[i], "--receipt-json") == 0 && i + 1 < argc) {
      std::ofstream out(argv[i + 1]);
      out << sample_receipt_json();
      return out ? 0 : 1;
    } else if (std::strcmp(argv[i], "--sink") == 0 && i + 1 < argc) {
      return sink_mode(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--peers") == 0 && i + 1 < argc) {
      return peers_mode(argv[i + 1], false, i + 2 < argc ? argv[i + 2] : nullptr);
    } else if (std::strcmp(argv[i], "--peers-once") == 0 && i + 1 < argc) {
      return peers_mode(argv[i + 1], true, nullptr);
    } else if (std::strcmp(argv[i], "--same-picture") == 0 && i + 2 < argc) {
      return same_picture(argc - i - 1, argv + i + 1);
    } else if (std::strcmp(argv[i], "--profile") == 0 && i + 2 < argc) {
      const int jobs = std::atoi(argv[i + 2]);
      if (std::strcmp(argv[i + 1], "job") == 0) return profile_job(jobs);
      if (std::strcmp(argv[i + 1], "vp") == 0) return profile_vp(jobs) ? 0 : 1;
      std::fprintf(stderr, "--profile job|vp JOBS\n");
      return 2;
    } else if (std::strcmp(argv[i], "--instructions") == 0 && i + 1 < argc) {
      const int calls = std::atoi(argv[++i]);
      count_instructions<TcpSink>("tcp", true, calls);
      count_instructions<PtySink>("pty", false, calls);
      return 0;
    } else {
      args.push_back(argv[i]);
    }
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());

  register_families<TcpSink>("tcp", true);
  register_families<PtySink>("pty", false);
  register_status<TcpSink>("tcp", true);
  register_status<PtySink>("pty", false);
  register_builders();
  register_vp_benchmarks();
  register_text_benchmarks();

  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  std::ostringstream table;
  table
      << "| benchmark | library ns | floor ns | median ratio | quartiles | min to max | rounds |\n"
      << "|---|---:|---:|---:|---:|---:|---:|\n";
  for (const std::string& name : collector.order) {
    const auto& r = collector.results[name];
    if (!r.counters.count("ratio")) continue;
    const auto c = [&](const char* k) { return r.counters.at(k); };
    const double ratio = c("ratio");
    table << "| " << name << " | " << fmt(c("library_ns")) << " | " << fmt(c("floor_ns")) << " | "
          << fmt(ratio, "%.3f") << (ratio > 1.05 ? " (above 1.05)" : "") << " | "
          << fmt(c("ratio_p25"), "%.3f") << " to " << fmt(c("ratio_p75"), "%.3f") << " | "
          << fmt(c("ratio_min"), "%.2f") << " to " << fmt(c("ratio_max"), "%.2f") << " | "
          << fmt(c("rounds")) << " |\n";
  }
  table << "\n| benchmark | figure |\n|---|---:|\n";
  for (const std::string& name : collector.order) {
    const auto& r = collector.results[name];
    if (r.counters.count("ratio")) continue;
    std::string figure = fmt(r.ns) + " ns per iteration";
    if (r.counters.count("ns/frame")) {
      figure = fmt(r.counters.at("ns/frame") * 1e9, "%.1f") + " ns per frame";
    }
    if (r.bytes_per_second > 0 && name.find("parse") != std::string::npos) {
      figure = fmt(r.bytes_per_second / 1e6, "%.1f") + " MB/s";
    }
    if (name.find("render") != std::string::npos)
      figure = fmt(r.ns / 1e6, "%.2f") + " ms per receipt";
    if (r.counters.count("print_ns_per_char") && r.counters.at("chars") > 0 &&
        r.counters.at("print_ns_per_char") > 0) {  // text, beside the printer's print time
      const double per_char = r.ns / r.counters.at("chars");
      const double print = r.counters.at("print_ns_per_char");
      figure = fmt(per_char, "%.1f") + " ns per character; printing it " + fmt(print) +
               " ns per character (" + fmt(print / per_char, "%.0f") + "x)";
    }
    if (r.counters.count("paper_ms")) {  // a rendering, beside the paper's time at 250 mm/s
      const double paper = r.counters.at("paper_ms");
      figure += "; paper " + fmt(r.counters.at("paper_mm")) + " mm, " + fmt(paper) + " ms (" +
                fmt(paper / (r.ns / 1e6), "%.0f") + "x paper speed); PNG " +
                fmt(r.counters.at("png_bytes")) + " bytes";
    }
    table << "| " << name << " | " << figure << " |\n";
  }
  std::printf("\n%s", table.str().c_str());
  if (!results_file.empty()) {
    // The body of the section; ./bench.sh adds the machine and the command.
    std::ofstream out(results_file);
    out << "Google Benchmark. The floor is a bare `send()` (TCP) or `write()` (pseudo-terminal) of "
           "the same bytes on the same descriptor; the status floor is a bare 3-byte write and "
           "1-byte read. Peers discard what they get (a loopback TCP socket and a pseudo-terminal "
           "drained by a thread). Each round times a block of "
        << kBlock
        << " export calls and a "
           "block of "
        << kBlock
        << " bare writes back to back, in alternating order, and gives "
           "one ratio library/floor; a row shows the median ns of each side, the median of the "
           "per-round ratios, their quartiles and their extremes. The two list exports "
           "(ComandoTx, Code 128) split the caller's list in place, so each call gets a fresh "
           "copy of it, and so does the floor.\n\n"
        << table.str();
  }
  benchmark::Shutdown();
  return 0;
}
