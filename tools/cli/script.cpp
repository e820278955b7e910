/*
 * Runs a list of sub-commands as one print job. run_script takes each line from Lines, cuts it
 * with split_words, finds and parses the command, and runs it on the one Printer, which keeps the
 * job open from begin_script to end_script even when a command calls finish. The first failure
 * ends the loop, and abort_script drops the job. The globals tell other code that a script is
 * running and give fail the line to name.
 */
#include "script.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli.h"
#include "commands.h"
#include "printer.h"

namespace qcli {
namespace {

bool g_in_script = false;
// Not reset when a script ends, so it means something only together with g_in_script.
bool g_script_is_standard_input = false;
std::string g_where;  // "receipt:3", while a line runs

// The longest script line, and the most lines: a script is a receipt.
constexpr size_t kMaxLine = 1024 * 1024;

// Reads lines from a file descriptor, at most kMaxLine bytes each.
class Lines {
 public:
  explicit Lines(int fd) : fd_(fd) {}
  // 1 a line, 0 the end, -1 a failure (reason in *error).
  int next(std::string* line, std::string* error) {
    for (;;) {
      const size_t nl = buf_.find('\n');
      if (nl != std::string::npos) {
        line->assign(buf_, 0, nl);
        buf_.erase(0, nl + 1);
        return 1;
      }
      // Reached only with no line feed buffered, so the buffer stops growing within one chunk of
      // the limit.
      if (buf_.size() > kMaxLine) {
        *error = "a line of more than " + std::to_string(kMaxLine) + " bytes";
        return -1;
      }
      // A last line without a line feed still counts as a line; the call after it finds the buffer
      // empty and returns 0.
      if (eof_) {
        if (buf_.empty()) return 0;
        line->swap(buf_);
        buf_.clear();
        return 1;
      }
      char chunk[65536];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *error = std::string("cannot be read: ") + std::strerror(errno);
        return -1;
      }
      if (n == 0) eof_ = true;
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buf_;
  bool eof_ = false;
};

// Sub-commands that are no part of a receipt's job.
const char* not_in_a_job(const std::string& name) {
  if (name == "status") return "status is asked outside a job: run it alone";
  if (name == "version") return "version prints no receipt: run it alone";
  if (name == "store-logos")
    return "store-logos rewrites the printer's flash memory, no part of a receipt: run it alone";
  return nullptr;
}

}  // namespace

bool in_script() { return g_in_script; }
bool script_reads_standard_input() { return g_in_script && g_script_is_standard_input; }
int fail(int status, const std::string& message) {
  std::fprintf(stderr, "quillmar: %s%s%s\n", g_where.c_str(), g_where.empty() ? "" : ": ",
               message.c_str());
  return status;
}

bool split_words(const std::string& line, std::vector<std::string>* words, std::string* error) {
  words->clear();
  std::string w;
  // Kept apart from w so that '' makes an empty word, while blanks alone make none.
  bool in_word = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // A carriage return counts as a blank, so a line ending in CR LF leaves none on its last word.
    if (c == ' ' || c == '\t' || c == '\r') {
      if (in_word) words->push_back(w), w.clear(), in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\\') {
      if (i + 1 < line.size()) w += line[++i];
      continue;
    }
    if (c == '\'') {
      const size_t end = line.find('\'', i + 1);
      if (end == std::string::npos) {
        *error = "a ' is not closed";
        return false;
      }
      w.append(line, i + 1, end - i - 1);
      i = end;
      continue;
    }
    if (c == '"') {
      size_t j = i + 1;
      for (; j < line.size() && line[j] != '"'; ++j) {
        if (line[j] == '\\' && j + 1 < line.size() && (line[j + 1] == '"' || line[j + 1] == '\\'))
          ++j;
        w += line[j];
      }
      if (j >= line.size()) {
        *error = "a \" is not closed";
        return false;
      }
      i = j;
      continue;
    }
    w += c;
  }
  if (in_word) words->push_back(w);
  return true;
}

int run_script(const std::string& path, Printer* printer) {
  const bool standard_input = path == "-";
  const int fd = standard_input ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return fail(kBadInput, "cannot open the script " + path + ": " + std::strerror(errno));
  const std::string name = standard_input ? "standard input" : path;
  g_in_script = true;
  g_script_is_standard_input = standard_input;
  printer->begin_script();
  Lines lines(fd);
  std::string line, error;
  int status = 0, commands_run = 0;
  for (int number = 1;; ++number) {
    g_where.clear();
    const int got = lines.next(&line, &error);
    if (got == 0) break;
    // Blank and comment lines are counted too, so the number matches the line in the script.
    g_where = name + ":" + std::to_string(number);
    if (got < 0) {
      status = fail(kBadInput, error);
      break;
    }
    std::vector<std::string> words;
    if (!split_words(line, &words, &error)) {
      status = fail(kBadInput, error);
      break;
    }
    // The first word may be empty (''); index 0 of an empty string is its NUL, so the test still
    // holds.
    if (words.empty() || words[0][0] == '#') continue;  // blank, or a comment
    const Command* command = find_command(words[0]);
    if (command == nullptr) {
      status = fail(kBadInput, "unknown command " + words[0] + " (see quillmar --help)");
      break;
    }
    if (const char* why = not_in_a_job(words[0])) {
      status = fail(kBadInput, why);
      break;
    }
    Parsed options;
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    if (!parse(rest, words[0], false, &options, nullptr, &error)) {
      status = fail(kBadInput, error);
      break;
    }
    if (options.has("--help")) {
      status = fail(kBadInput, "--help is for the command line");
      break;
    }
    // The printer's width was settled before the script, so a line may repeat it but not change
    // it: 58 on a 576-dot printer compares true with false and is refused.
    if (options.has("--paper") &&
        (options.get("--paper") == "58") != (printer->target().paper_dots == 384)) {
      status = fail(kBadInput, "--paper differs from the printer's: give it before the script");
      break;
    }
    status = command->run(options, printer);
    if (status != 0) break;
    ++commands_run;
  }
  g_where.clear();
  if (!standard_input) ::close(fd);
  // A script of blanks and comments alone fails, so that status 0 does not stand for an empty job.
  // g_where is clear by now, so the message names no line.
  if (status == 0 && commands_run == 0) status = fail(kBadInput, name + " holds no sub-command");
  if (status != 0) {
    printer->abort_script();
    g_in_script = false;
    return status;
  }
  // This turns script mode off and lets finish end the job, so a failure to send or confirm it
  // becomes the script's status.
  status = printer->end_script();
  g_in_script = false;
  return status;
}

}  // namespace qcli
