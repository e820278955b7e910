// The virtual printer as the tests meet it: the real program in a process of
// its own, on its own loopback address and pseudo-terminal path, and the
// decoder that reads symbols back from its pictures.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vptest {

using std::chrono::milliseconds;

struct JobFiles {
  int number = 0;
  std::string png;
  std::string txt;
  std::string line;  // the program's line for the job
};

class PrinterProcess {
 public:
  // Starts the program with `args` plus --out (a fresh temporary directory);
  // waits until it is ready. The TCP address and pty path, if wanted, are in
  // `args`.
  explicit PrinterProcess(std::vector<std::string> args);
  ~PrinterProcess();
  PrinterProcess(const PrinterProcess&) = delete;
  PrinterProcess& operator=(const PrinterProcess&) = delete;

  bool ready() const { return ready_; }
  const std::string& out_dir() const { return out_dir_; }
  // Waits for the next job line; false after `timeout`.
  bool next_job(JobFiles* job, milliseconds timeout = milliseconds(8000));
  // Resident memory of the process, in kB (0 if unknown).
  long rss_kb() const;
  bool alive();
  // Stops the program (SIGTERM, then SIGKILL after a deadline); returns its exit status.
  int stop();

 private:
  bool read_line(std::string* line, milliseconds timeout);
  int pid_ = -1;
  int out_fd_ = -1;
  std::string buffer_;
  std::string out_dir_;
  bool ready_ = false;
  int status_ = -1;
};

// The program listening on a fresh loopback address (127.x.y.z:9100), with
// `args` besides; retries on an address already in use. `address` receives it.
std::unique_ptr<PrinterProcess> start_tcp(std::vector<std::string> args, std::string* address);

// A fresh temporary directory / a path inside one for the pty link.
std::string temp_dir();
std::string read_file(const std::string& path);
std::vector<std::string> read_lines(const std::string& path);
// Copies a picture to the build tree's tools/virtual-printer-pictures/NAME.png.
void keep_picture(const std::string& png, const std::string& name);

// Decodes every symbol of one zxing format name ("QRCode", "Code128", ...)
// in the PNG; returns the raw bytes of each.
std::vector<std::string> decode(const std::string& png, const std::string& format,
                                bool codabar_start_end = false);

// The same for a picture in memory (luminance, 255 white).
std::vector<std::string> decode_luminance(const std::vector<uint8_t>& lum, int width, int height,
                                          const std::string& format,
                                          bool codabar_start_end = false);

}  // namespace vptest
