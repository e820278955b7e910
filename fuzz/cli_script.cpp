// The command's text and script paths on any bytes, against a memory:
// printer: the first byte picks the path (even: a receipt script run by
// run_script; odd: `quillmar text` with the rest as its standard input,
// sent as it arrives) and, for text, its styles. Each run ends with a status
// the command knows and leaves no job open. Standard input is /dev/null,
// and script lines naming a path ('/') are left out, so that an input reads
// no device or file outside the working directory (and writes none: the
// printer is memory:). The script is a file in memory.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "printer.h"
#include "script.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "cli_script: %s\n", what);
    std::abort();
  }
}

// Standard output (a memory: printer's bytes) goes to /dev/null; standard
// input is /dev/null but while a text run reads its pipe. The command's
// one-line failures go to standard error (./fuzz.sh closes it for this
// target: -close_fd_mask=2).
// Standard output (a memory: printer's bytes) goes to /dev/null; standard
// input is /dev/null but while a text run reads its pipe. The command's
// one-line failures go to standard error (./fuzz.sh closes it for this
// target: -close_fd_mask=2).
void set_up() {
  static bool done = false;
  if (done) return;
  done = true;
  const int null = ::open("/dev/null", O_RDWR);
  check(null >= 0, "no /dev/null");
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::close(null);
}

bool allowed(int status) {
  return status == 0 || status == qcli::kFailed || status == qcli::kBadInput ||
         status == qcli::kNotReady;
}

// A file in memory holding `bytes`, named by its /proc/self/fd path: the
// script leaves nothing behind.
std::string script_file(const std::string& bytes) {
  static int fd = -1;
  if (fd < 0) fd = ::memfd_create("quillmar-script", MFD_CLOEXEC);
  check(fd >= 0, "no memory file for the script");
  check(::ftruncate(fd, 0) == 0 &&
            ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()),
        "cannot write the script");
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  set_up();
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  qcli::Target t;
  t.target = "memory:";
  t.kind = "memory";
  t.confirm = (mode & 2) != 0;
  t.paper_dots = (mode & 4) ? 384 : 576;
  int status = 0;
  if ((mode & 1) == 0) {
    // Lines naming a path are left out.
    std::string script;
    size_t start = 0;
    while (start <= rest.size()) {
      size_t end = rest.find('\n', start);
      if (end == std::string::npos) end = rest.size();
      const std::string line = rest.substr(start, end - start);
      if (line.find('/') == std::string::npos) script += line + "\n";
      start = end + 1;
    }
    qcli::Printer printer(t);
    status = qcli::run_script(script_file(script), &printer);
    check(!qcli::in_script(), "the script did not end");
  } else {
    int fds[2];
    check(::pipe(fds) == 0, "no pipe");
    // The fuzzer's inputs fit a pipe's buffer (at most 64 KiB).
    check(::write(fds[1], rest.data(), rest.size()) == static_cast<ssize_t>(rest.size()),
          "the pipe did not take the input");
    ::close(fds[1]);
    ::dup2(fds[0], 0);
    ::close(fds[0]);
    static const char* const kStyles[] = {"--bold", "--reverse", "--upside-down",
                                          "--font", "--width",   "--feed"};
    std::vector<std::string> words;
    for (int i = 0; i < 6; ++i) {
      if (((mode >> 3) & 0x1F) & (1 << (i % 5))) {
        words.push_back(kStyles[i]);
        if (i == 3) words.push_back("b");
        if (i == 4) words.push_back("2");
        if (i == 5) words.push_back("1");
      }
    }
    qcli::Parsed options;
    std::string error;
    check(qcli::parse(words, "text", false, &options, nullptr, &error), "the styles were refused");
    qcli::Printer printer(t);
    status = qcli::find_command("text")->run(options, &printer);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::close(null);
  }
  check(allowed(status), "an exit status the command does not have");
  return 0;
}
