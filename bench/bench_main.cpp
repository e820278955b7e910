// Benchmarks of the library against the floor: each export family sending to
// a peer that discards, beside a bare send()/write() of the same bytes on the
// same descriptor; frame building alone; the status round trip against a bare
// 3-byte write and 1-byte read; and the virtual printer's parser and renderer.
// Prints a table and, with --results FILE, writes it as Markdown.
#include <benchmark/benchmark.h>
#include <fcntl.h>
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
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_vp.h"
#include "frames.h"
#include "library.h"
#include "loopback.h"
#include "quillmar.h"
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

 private:
  int fd_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> answer_{false};
  std::thread thread_;
};

struct TcpSink {
  int peer = -1;
  std::unique_ptr<Drain> drain;
  TcpSink() {
    peer = qtest::accept_one_on_loopback(
        [](const std::string& ip) { return AbreSocket(ip.c_str(), 0) == 1; });
    drain = std::make_unique<Drain>(peer);
  }
  ~TcpSink() {
    drain.reset();
    FechaSocket();
    ::close(peer);
  }
  int library_fd() const { return quillmar::state::remote_socket; }
};

struct PtySink {
  int master = -1, slave = -1;
  std::unique_ptr<Drain> drain;
  PtySink() {
    char name[128];
    termios raw{};
    cfmakeraw(&raw);
    ::openpty(&master, &slave, name, &raw, nullptr);
    AbrePortaSerial(name, 0);
    drain = std::make_unique<Drain>(master);
  }
  ~PtySink() {
    drain.reset();
    FechaPortaSerial();
    ::close(slave);
    ::close(master);
  }
  int library_fd() const { return quillmar::state::serial_handle; }
};

// --- Families ------------------------------------------------------------------------

struct Family {
  std::string name;
  std::function<int()> call;  // the export
  std::vector<Bytes> frames;  // what it sends, for the floor
};

std::vector<Family> families() {
  static const std::string line = "1 ARROZ TIPO 1 5KG        1 UN x 22,90   22,90";
  static const std::string qr = "https://www.sefaz.example/nfce/consulta?p=35200000000000000000650010000000011000000019|2|1|1|ABCDEF";
  static char pairs[] = "10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31";
  static char raw[] = "27,64,29,86,65,0";
  std::vector<Family> f;
  auto frame_of = [](size_t n, const uint8_t* b) { return Bytes(b, b + n); };
  static fr::TextBuffer tb;
  static fr::SymbolBuffer sb;
  {
    uint8_t b[3];
    f.push_back({"device (AcionaGuilhotina)", [] { return AcionaGuilhotina(); }, {frame_of(fr::cut(b), b)}});
  }
  {
    uint8_t b[9];
    f.push_back({"device (ImprimeLogoNV)", [] { return ImprimeLogoNV(1, 1, 0); },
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
                 {frame_of(fr::raw_command(b, copy), b)}});
  }
  f.push_back({"text (ImprimeTexto, 46 chars)", [] { return ImprimeTexto(line.c_str(), 0, 0, 0, 0); },
               {frame_of(fr::text(tb, line.c_str(), 0, 0, 0, 0), tb)}});
  static const std::string longest(fr::kTextMax, 'x');
  f.push_back({"text (ImprimeTexto, longest)", [] { return ImprimeTexto(longest.c_str(), 0, 0, 0, 0); },
               {frame_of(fr::text(tb, longest.c_str(), 0, 0, 0, 0), tb)}});
  f.push_back({"formatted (ImprimeTxFormatado)", [] { return ImprimeTxFormatado(line.c_str(), 1, 0, 56); },
               {frame_of(fr::formatted_text(tb, line.c_str(), 1, 0, 56, 0), tb)}});
  {
    uint8_t b[fr::kBarcodeFrameCapacity];
    f.push_back({"barcode (ImprimeCodigoBarras)", [] { return ImprimeCodigoBarras(1, 2, 1, 1, 1, "789123456789"); },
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
                 {frame_of(n, a), frame_of(n, b)}});
  }
  {
    static uint8_t b[fr::kQrMethod1FrameCapacity];
    f.push_back({"qr method 1 (ImprimeQRCODE_M1)", [] { return ImprimeQRCODE_M1(1, 2, 4, 1, qr.c_str()); },
                 {frame_of(fr::qr_method1(b, 1, 2, 4, 1, qr.c_str()), b)}});
  }
  f.push_back({"symbols (ImprimeQRCODE_M2)", [] { return ImprimeQRCODE_M2(1, 2, 4, 1, qr.c_str()); },
               {frame_of(fr::qr_method2(sb, 1, 2, 4, 1, qr.c_str()), sb)}});
  f.push_back({"symbols (ImprimePDF417_M2)", [] { return ImprimePDF417_M2(1, 3, 2, 1, qr.c_str()); },
               {frame_of(fr::pdf417(sb, 1, 3, 2, 1, qr.c_str()), sb)}});
  return f;
}

bool send_all(int fd, const Bytes& b, bool socket) {
  const ssize_t w = socket ? ::send(fd, b.data(), b.size(), MSG_NOSIGNAL) : ::write(fd, b.data(), b.size());
  if (w == static_cast<ssize_t>(b.size())) return true;
  // A full pseudo-terminal: wait like the library does.
  size_t done = w > 0 ? static_cast<size_t>(w) : 0;
  while (done < b.size()) {
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 1000);
    const ssize_t r = socket ? ::send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL)
                             : ::write(fd, b.data() + done, b.size() - done);
    if (r > 0) done += static_cast<size_t>(r);
    else if (errno != EAGAIN && errno != EINTR) return false;
  }
  return true;
}

// One benchmark per family and transport: rounds of a block of export calls
// and a block of bare writes of the same frames, alternating on the same
// descriptor, so that both see the same machine. The fastest block of each
// stands for it (a shared machine only ever adds time); the benchmark's own
// time is that of one round.
constexpr int kBlock = 32;

template <typename Library, typename Floor>
void paired(benchmark::State& st, Library library, Floor floor) {
  using clock = std::chrono::steady_clock;
  double best_lib = 1e18, best_floor = 1e18;
  for (auto _ : st) {
    auto t0 = clock::now();
    for (int i = 0; i < kBlock; ++i) library();
    auto t1 = clock::now();
    for (int i = 0; i < kBlock; ++i) floor();
    auto t2 = clock::now();
    const double lib = std::chrono::duration<double, std::nano>(t1 - t0).count() / kBlock;
    const double flo = std::chrono::duration<double, std::nano>(t2 - t1).count() / kBlock;
    best_lib = std::min(best_lib, lib);
    best_floor = std::min(best_floor, flo);
    st.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
  }
  st.counters["library_ns"] = best_lib;
  st.counters["floor_ns"] = best_floor;
  st.counters["ratio"] = best_lib / best_floor;
}

template <typename Sink>
void register_families(const char* transport, bool socket) {
  for (const Family& fam : families()) {
    const std::string name = std::string(transport) + "/" + fam.name;
    benchmark::RegisterBenchmark(name.c_str(), [fam, socket](benchmark::State& st) {
      Sink sink;
      const int fd = sink.library_fd();
      paired(
          st,
          [&] {
            if (fam.call() != 1) st.SkipWithError("the export reported a failure");
          },
          [&] {
            for (const Bytes& b : fam.frames) {
              if (!send_all(fd, b, socket)) st.SkipWithError("bare write failed");
            }
          });
    })->UseManualTime()->MinTime(0.5);
  }
}

template <typename Sink>
void register_status(const char* transport, bool socket) {
  const std::string name = std::string(transport) + "/status round trip (Le_Status)";
  benchmark::RegisterBenchmark(name.c_str(), [socket](benchmark::State& st) {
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
  })->UseManualTime()->MinTime(0.5);
}

void register_builders() {
  const std::vector<Bytes> receipt = sample_receipt_frames();
  size_t bytes = 0;
  for (const Bytes& b : receipt) bytes += b.size();
  benchmark::RegisterBenchmark("build/sample receipt frames (no I/O)", [receipt, bytes](benchmark::State& st) {
    for (auto _ : st) {
      const size_t n = build_sample_receipt();
      benchmark::DoNotOptimize(n);
    }
    st.counters["frames"] = static_cast<double>(receipt.size());
    st.counters["ns/frame"] = benchmark::Counter(static_cast<double>(receipt.size()),
                                                 benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(bytes));
  });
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
      if (r.counters.count("bytes_per_second")) res.bytes_per_second = r.counters.at("bytes_per_second").value;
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

  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  std::ostringstream table;
  table << "| benchmark | library ns | floor ns | ratio |\n|---|---:|---:|---:|\n";
  for (const std::string& name : collector.order) {
    const auto& r = collector.results[name];
    if (!r.counters.count("ratio")) continue;
    const double ratio = r.counters.at("ratio");
    table << "| " << name << " | " << fmt(r.counters.at("library_ns")) << " | "
          << fmt(r.counters.at("floor_ns")) << " | " << fmt(ratio, "%.3f")
          << (ratio > 1.10 ? " (above 1.10)" : "") << " |\n";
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
    if (name.find("render") != std::string::npos) figure = fmt(r.ns / 1e6, "%.2f") + " ms per receipt";
    table << "| " << name << " | " << figure << " |\n";
  }
  std::printf("\n%s", table.str().c_str());
  if (!results_file.empty()) {
    std::ofstream out(results_file);
    out << "# Benchmark results\n\n"
        << "Machine: " << machine() << "\n\n"
        << "Command: `./bench.sh` (runs `quillmar_bench --results bench/results.md`; Google Benchmark, "
           "real time per iteration, each beside the floor measured in the same run)\n\n"
        << "The floor is a bare `send()` (TCP) or `write()` (pseudo-terminal) of the same bytes on the "
           "same descriptor; the status floor is a bare 3-byte write and 1-byte read. Peers discard "
           "what they get (a loopback TCP socket and a pseudo-terminal drained by a thread).\n\n"
        << table.str();
  }
  benchmark::Shutdown();
  return 0;
}
