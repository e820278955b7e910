// The printer the command line names, opened once per invocation through the
// library's printer objects (quillmar_printer.h), and the one job a printing
// sub-command builds: written in one go at its end and confirmed by a status
// query, so that exit status 0 means the printer has every byte.
#pragma once

#include <string>

#include "cli.h"
#include "quillmar_printer.h"

namespace qcli {

// Where the printer is and how to open it.
struct Target {
  std::string target;   // qm_open's target: tcp:..., serial:..., file:..., memory:
  std::string kind;     // "tcp", "serial", "file" or "memory"
  std::string options;  // qm_open's options: model=...,baud=...
  bool confirm = true;  // ask the status after the job
  int paper_dots = 576;
};

// Reads the printer options (or QUILLMAR_PRINTER); 0, or kBadInput after
// saying why.
int read_target(const Parsed& printer_options, Target* out);

// The model names the library knows, "RQ41-A, RQ50, ...".
std::string model_names();

class Printer {
 public:
  explicit Printer(const Target& t) : t_(t) {}
  ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // Opens the printer: 0, or an exit status after saying why.
  int open();
  // Opens the printer and starts the job, first resetting the printer's
  // modes (ESC @) when `reset` is set, so that the invocation prints in the
  // styles its command line gives and no others.
  int start(bool reset);
  qm_printer* get() const { return p_; }

  // A call's result: 0 stays 0; a failure says "`what`: the reason" and
  // gives the exit status: kBadInput for input the library refused inside
  // the job (nothing is sent then), kFailed otherwise.
  int check(int result, const std::string& what);

  // Ends the job: one write, then the status query unless `confirm` is
  // false, the target takes none or --no-confirm was given. 0, or kFailed
  // (kNotReady) after saying why. A memory: printer's bytes then go to
  // standard output.
  int finish(bool confirm = true);
  // Closes the connection; the next start opens it again.
  void close();

  // A script's one job: from begin_script on, start begins the job only
  // once (resetting the modes each time it is asked) and finish leaves it
  // open; end_script ends it as finish does, abort_script drops it unsent.
  void begin_script() { script_ = true; }
  int end_script();
  void abort_script();
  bool is_open() const { return p_ != nullptr; }

  const Target& target() const { return t_; }

 private:
  Target t_;
  qm_printer* p_ = nullptr;
  bool in_job_ = false;
  bool script_ = false;
};

}  // namespace qcli
