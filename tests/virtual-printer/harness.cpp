#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#define ZX_USE_UTF8 1
#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace vptest {

std::string temp_dir() {
  char tmpl[] = "/tmp/qvp-test-XXXXXX";
  const char* d = ::mkdtemp(tmpl);
  return d ? d : "/tmp";
}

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

void keep_picture(const std::string& png, const std::string& name) {
  const std::string dir = std::string(VP_PICTURE_DIR);
  ::mkdir(dir.c_str(), 0777);
  std::ofstream(dir + "/" + name + ".png", std::ios::binary) << read_file(png);
}

std::unique_ptr<PrinterProcess> start_tcp(std::vector<std::string> args, std::string* address) {
  std::random_device rd;
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::string ip = "127." + std::to_string(1 + rd() % 250) + "." +
                           std::to_string(rd() % 256) + "." + std::to_string(1 + rd() % 250);
    std::vector<std::string> a = args;
    a.insert(a.begin(), {"--tcp", ip});
    auto p = std::make_unique<PrinterProcess>(a);
    if (p->ready()) {
      *address = ip;
      return p;
    }
  }
  return nullptr;
}

PrinterProcess::PrinterProcess(std::vector<std::string> args) {
  out_dir_ = temp_dir();
  args.insert(args.begin(), VP_PROGRAM);
  args.push_back("--out");
  args.push_back(out_dir_);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(fds[1], 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  out_fd_ = fds[0];
  std::string line;
  while (read_line(&line, milliseconds(5000))) {
    if (line.find("ready;") != std::string::npos) {
      ready_ = true;
      break;
    }
  }
}

PrinterProcess::~PrinterProcess() {
  stop();
  if (out_fd_ >= 0) ::close(out_fd_);
}

bool PrinterProcess::read_line(std::string* line, milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      *line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 || out_fd_ < 0) return false;
    pollfd p{out_fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(out_fd_, buf, sizeof buf);
    if (n <= 0) return false;
    buffer_.append(buf, static_cast<size_t>(n));
  }
}

bool PrinterProcess::next_job(JobFiles* job, milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string line;
  while (read_line(&line, std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now()))) {
    int n = 0;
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

long PrinterProcess::rss_kb() const {
  std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
  std::string l;
  while (std::getline(f, l)) {
    if (l.rfind("VmRSS:", 0) == 0) return std::atol(l.c_str() + 6);
  }
  return 0;
}

bool PrinterProcess::alive() {
  if (pid_ <= 0) return false;
  int st = 0;
  const int r = ::waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    status_ = st;
    pid_ = -1;
    return false;
  }
  return true;
}

int PrinterProcess::stop() {
  if (pid_ <= 0) return status_;
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      pid_ = -1;
      status_ = st;
      return st;
    }
    ::usleep(20000);
  }
  ::kill(pid_, SIGKILL);
  int st = 0;
  ::waitpid(pid_, &st, 0);
  pid_ = -1;
  status_ = st;
  return st;
}

std::vector<std::string> decode_luminance(const std::vector<uint8_t>& lum, int width, int height,
                                          const std::string& format, bool codabar_start_end) {
  // A white border: the paper's edge is no quiet zone for the decoder.
  const int pad = 40;
  const int w = width + 2 * pad, h = height + 2 * pad;
  std::vector<uint8_t> img(static_cast<size_t>(w) * static_cast<size_t>(h), 255);
  for (int y = 0; y < height; ++y) {
    std::memcpy(&img[static_cast<size_t>((y + pad) * w + pad)], &lum[static_cast<size_t>(y * width)],
                static_cast<size_t>(width));
  }
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormatFromString(format));
  hints.setTryHarder(true);
  hints.setReturnCodabarStartEnd(codabar_start_end);
  hints.setMaxNumberOfSymbols(8);
  std::vector<std::string> out;
  for (const auto& r : ZXing::ReadBarcodes(ZXing::ImageView(img.data(), w, h, ZXing::ImageFormat::Lum), hints)) {
    if (r.isValid()) out.emplace_back(r.bytes().begin(), r.bytes().end());
  }
  return out;
}

std::vector<std::string> decode(const std::string& png, const std::string& format,
                                bool codabar_start_end) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png.c_str())) return {};
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> buffer(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) return {};
  return decode_luminance(buffer, static_cast<int>(image.width), static_cast<int>(image.height),
                          format, codabar_start_end);
}

}  // namespace vptest
