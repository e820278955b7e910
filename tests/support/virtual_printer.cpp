/*
 * Runs the printer program as a child process and talks to it as a client. The constructor forks
 * and executes it with a pipe as its standard output, and read_line() cuts that pipe into lines,
 * first for the ready message and later for job lines. Its pid stays set until alive() or stop()
 * reaps the child, and the wait status is kept from then on. Client is independent of the process
 * object: a non-blocking socket whose waits go through poll().
 */
#include "virtual_printer.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "loopback.h"
#include "watchdog.h"

#ifndef VP_PROGRAM
#error "VP_PROGRAM: the path of quillmar-virtual-printer"
#endif

namespace qtest {

namespace {

// The directories temp_dir() made, removed with all they hold when the test
// process ends (by the process that made them, not by a forked child).
struct TempDirs {
  // Guards paths, so that threads may call temp_dir() at the same time.
  std::mutex mutex;
  std::vector<std::string> paths;
  // Taken when temp_dirs() is first called; a forked child inherits the value, and its own
  // getpid() then differs.
  pid_t owner = ::getpid();
  ~TempDirs() {
    if (::getpid() != owner) return;
    for (const auto& path : paths) {
      // The error_code overload keeps remove_all from throwing out of a destructor; a directory
      // already removed by ~VirtualPrinter is no error.
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  }
};

TempDirs& temp_dirs() {
  static TempDirs dirs;
  return dirs;
}

}  // namespace

bool fuse_available(std::string* why) {
  const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *why = std::string("/dev/fuse cannot be opened (") + std::strerror(errno) + ")";
    return false;
  }
  ::close(fd);
  return true;
}

std::string temp_dir() {
  TempDirs& dirs = temp_dirs();
  // In $TMPDIR when it is set (a run of its own can check what is left).
  const char* base = std::getenv("TMPDIR");
  std::string tmpl =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qvp-test-XXXXXX";
  // mkdtemp replaces the XXXXXX inside tmpl itself, so d points into tmpl and is copied out before
  // tmpl goes.
  const char* d = ::mkdtemp(tmpl.data());
  // This fallback is never added to paths, so the shared /tmp is not removed at exit;
  // ~VirtualPrinter checks for the same value.
  if (d == nullptr) return "/tmp";
  const std::lock_guard<std::mutex> lock(dirs.mutex);
  dirs.paths.emplace_back(d);
  return d;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream f(path);
  std::string l;
  while (std::getline(f, l)) lines.push_back(l);
  return lines;
}

// --- The program ------------------------------------------------------------------

VirtualPrinter::VirtualPrinter(std::vector<std::string> args, const Launch& launch) {
  out_dir_ = temp_dir();
  if (launch.prepare) launch.prepare(out_dir_);
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--tcp") ip_ = args[i + 1];
  }
  args.insert(args.begin(), VP_PROGRAM);
  args.push_back("--out");
  args.push_back(out_dir_);
  int fds[2];
  // Leaves pid_ at -1 and ready_ false; the other methods cope with that state.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // The program goes with the test, also when the test is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Had the parent died before prctl took effect, no death signal would come; a changed parent
    // pid reveals that case.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(fds[1], 1);
    if (launch.file_size_limit > 0) {
      const auto limit = static_cast<rlim_t>(launch.file_size_limit);
      const rlimit r{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &r);
    }
    // Under AddressSanitizer, a small quarantine: freed memory would stay
    // resident, and the peak would no longer say what the program holds.
    if (const char* asan = std::getenv("ASAN_OPTIONS")) {
      ::setenv("ASAN_OPTIONS", (std::string(asan) + ":quarantine_size_mb=16").c_str(), 1);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  // With the parent's write end closed, the child's exit shows as end of file, so a program that
  // fails to start ends the wait below early. A failed fork ends the same way.
  out_fd_ = fds[0];
  if (launch.stdout_pipe > 0) ::fcntl(out_fd_, F_SETPIPE_SZ, launch.stdout_pipe);
  const auto t0 = std::chrono::steady_clock::now();
  std::string line;
  while (read_line(&line, kStartMs - ms_since(t0))) {
    if (line.find("ready;") != std::string::npos) {
      ready_ = true;
      break;
    }
  }
}

VirtualPrinter::~VirtualPrinter() {
  // The program must be gone before its directory is removed, or it could still write there.
  stop();
  if (out_fd_ >= 0) ::close(out_fd_);
  // Everything the program wrote, subdirectories included.
  if (out_dir_ != "/tmp") {
    std::error_code ec;
    std::filesystem::remove_all(out_dir_, ec);
  }
}

bool VirtualPrinter::read_line(std::string* line, int64_t ms) {
  const auto t0 = std::chrono::steady_clock::now();
  for (;;) {
    // Buffered lines are served before the time is checked, so a line that has already been read
    // is returned even when ms is zero or negative.
    const auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      *line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    const int64_t left = ms - ms_since(t0);
    if (left <= 0 || out_fd_ < 0) return false;
    pollfd p{out_fd_, POLLIN, 0};
    // A time-out or an interrupting signal goes back to the top, where the time left is worked out
    // afresh.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(out_fd_, buf, sizeof buf);
    if (n <= 0) return false;
    buffer_.append(buf, static_cast<size_t>(n));
  }
}

bool VirtualPrinter::next_job(JobFiles* job, milliseconds timeout) {
  const auto t0 = std::chrono::steady_clock::now();
  std::string line;
  while (read_line(&line, timeout.count() - ms_since(t0))) {
    int n = 0;
    // Other output lines are consumed and dropped. A line starting "job 7:" gives n = 7 and the
    // files 0007.png and 0007.txt.
    if (std::sscanf(line.c_str(), "job %d:", &n) != 1) continue;
    char name[32];
    std::snprintf(name, sizeof name, "%04d", n);
    job->number = n;
    job->png = out_dir_ + "/" + name + ".png";
    job->txt = out_dir_ + "/" + name + ".txt";
    job->line = line;
    return true;
  }
  return false;
}

std::string VirtualPrinter::next_job(int ms, std::string* txt) {
  JobFiles job;
  // On a time-out txt and the last picture size keep their old values.
  if (!next_job(&job, milliseconds(ms))) return {};
  if (txt) *txt = read_file(job.txt);
  png_bytes_ = read_file(job.png).size();
  return job.line;
}

long VirtualPrinter::status_kib(const char* field) const {
  std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
  const std::string key = std::string(field) + ":";
  for (std::string l; std::getline(f, l);) {
    // The colon in key makes the whole field name match; atol then skips the blanks and stops at
    // the unit.
    if (l.rfind(key, 0) == 0) return std::atol(l.c_str() + key.size());
  }
  return -1;
}

long VirtualPrinter::rss_kb() const {
  const long kib = status_kib("VmRSS");
  return kib < 0 ? 0 : kib;
}

int VirtualPrinter::fds() const {
  int n = 0;
  if (DIR* d = ::opendir(("/proc/" + std::to_string(pid_) + "/fd").c_str())) {
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

// Returns the last count seen, equal to base or not, so the caller has to compare.
int VirtualPrinter::fds_settled(int base, int ms) const {
  const auto t0 = std::chrono::steady_clock::now();
  int n = fds();
  while (n != base && ms_since(t0) < ms) {
    std::this_thread::sleep_for(milliseconds(10));
    n = fds();
  }
  return n;
}

bool VirtualPrinter::alive() {
  if (pid_ <= 0) return false;
  int st = 0;
  // Reaping here stores the status for a later stop() and clears pid_, so that no signal goes to a
  // pid the system may have reused.
  if (::waitpid(pid_, &st, WNOHANG) == pid_) {
    status_ = st;
    pid_ = -1;
  }
  return pid_ > 0;
}

int VirtualPrinter::stop() {
  if (pid_ <= 0) return status_;
  ::kill(pid_, SIGTERM);
  const auto t0 = std::chrono::steady_clock::now();
  int st = 0;
  // Polls every 10 ms, which lets a program that ends promptly return early; after SIGKILL the
  // wait may block, as that signal cannot be caught.
  while (::waitpid(pid_, &st, WNOHANG) != pid_) {
    if (ms_since(t0) > 2000) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &st, 0);
      break;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  pid_ = -1;
  status_ = st;
  return st;
}

std::unique_ptr<VirtualPrinter> start_tcp(std::vector<std::string> args, std::string* address,
                                          const Launch& launch) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::string ip = unused_loopback_address();
    std::vector<std::string> a = args;
    a.insert(a.begin(), {"--tcp", ip});
    // A failed attempt is destroyed at the end of its round, which stops its program.
    // launch.prepare therefore runs again for the next one, with a new directory.
    auto p = std::make_unique<VirtualPrinter>(a, launch);
    if (p->ready()) {
      *address = ip;
      return p;
    }
  }
  return nullptr;
}

// --- The client -------------------------------------------------------------------

Client::Client(const std::string& ip, int connect_ms, int receive_buffer) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // Set before connect, because the window scale is agreed in the handshake.
  if (receive_buffer > 0) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  const sockaddr_in a = printer_address(ip);
  const auto t0 = std::chrono::steady_clock::now();
  int rc = ::connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd p{fd_, POLLOUT, 0};
    int err = -1;
    socklen_t len = sizeof err;
    // POLLOUT also reports a failed connect; SO_ERROR tells the two apart.
    if (::poll(&p, 1, connect_ms) == 1 &&
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
      rc = 0;
    }
  }
  connect_ms_ = ms_since(t0);
  connected_ = rc == 0;
}

bool Client::send(const Bytes& b, int ms) {
  size_t off = 0;
  while (off < b.size()) {
    pollfd p{fd_, POLLOUT, 0};
    // The time starts anew for each wait, so a long transfer may take more than ms in total as
    // long as bytes keep moving.
    if (::poll(&p, 1, ms) <= 0) return false;
    const ssize_t n = ::send(fd_, b.data() + off, b.size() - off, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

int Client::recv_byte(int ms) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return -1;
  uint8_t b = 0;
  const ssize_t n = ::recv(fd_, &b, 1, 0);
  if (n == 1) return b;
  // Errors other than EAGAIN, such as a reset, count as the peer's close.
  return n < 0 && errno == EAGAIN ? -1 : -2;
}

int Client::recv_bytes(Bytes* out, size_t n, int ms) {
  out->clear();
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return 0;
  out->resize(n);
  // One recv call, so fewer than n bytes may come back even if more are on their way.
  const ssize_t got = ::recv(fd_, out->data(), n, 0);
  if (got < 0 && errno == EAGAIN) {
    out->clear();
    return 0;
  }
  if (got <= 0) {
    out->clear();
    return -1;
  }
  out->resize(static_cast<size_t>(got));
  return static_cast<int>(got);
}

void Client::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Client::reset() {
  if (fd_ < 0) return;
  // Lingering switched on with a time of zero makes close() drop unsent data and send RST.
  linger l{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close();
}

}  // namespace qtest
