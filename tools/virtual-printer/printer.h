// The simulated printer: the status it reports, its cash drawer, the print
// engine and the jobs it writes. One printer serves every input; its modes,
// stored symbol data and drawer persist across connections.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "bitmap.h"
#include "font.h"
#include "identity.h"
#include "parser.h"
#include "renderer.h"

namespace qvp {

enum class PrinterState { Online, Offline, CoverOpen, PaperOut };
bool parse_state(const std::string& s, PrinterState* out);
const char* state_name(PrinterState s);

struct Job {
  int number = 0;
  std::string png;  // path, or empty when no output directory
  std::string txt;
  std::string reason;  // what ended it
  size_t commands = 0;
  Bitmap page;
  std::vector<std::string> transcript;
};

struct PrinterOptions {
  RenderOptions render;
  Identity identity;  // who it says it is (GS I), what it lacks
  PrinterState state = PrinterState::Online;
  bool drawer_open = false;
  double drawer_close_after = 5.0;         // seconds; a pulse opens the drawer this long
  std::string out_dir;                     // where NNNN.png and NNNN.txt go; empty: nowhere
  bool answer_status = true;               // false: status queries go unanswered
  bool keep_pages = false;                 // keep the last jobs' pages for the window
  std::function<void(const Job&)> on_job;  // after each job is written
  std::function<void(const std::string&)> job_line;  // one line per job, for people
  // With a state set while running (--control) or the paper-out-after fault,
  // the printer stops printing while it is not online and keeps what it was
  // sent until it is online again, as a real one does; realtime status is
  // still answered. Off: the state is reported only.
  bool hold_when_stopped = false;
  double paper_out_after_mm = 0;  // > 0: run out of paper after this much of a job, once
};

// One input stream (a TCP connection, the pseudo-terminal): its own parser.
struct Input {
  std::string name;
  Parser parser;
};

class VirtualPrinter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kMaxTranscriptLines = 20000;
  // A transcript line longer than this is cut (and says so); past the total,
  // lines are counted instead of kept.
  static constexpr size_t kMaxLineBytes = 16 * 1024;
  static constexpr size_t kMaxTranscriptBytes = 4 * 1024 * 1024;
  static constexpr size_t kKeptPages = 8;

  explicit VirtualPrinter(const PrinterOptions& options);

  // Bytes from an input. Status replies are appended to `reply`, to be sent
  // back at once to the same input.
  void receive(Input& in, const uint8_t* bytes, size_t n, std::vector<uint8_t>& reply);
  // The input ended: a command cut short is dropped, the job ends.
  void end_of_input(Input& in, const char* reason);
  // The input has been silent long enough: pending text is printed, the job ends.
  void silence(Input& in);
  // The input holding the printer gives it up while another waits: its
  // pending text is printed and its job ends, `reason` saying why.
  void yield(Input& in, const char* reason);

  // An input that waits while another holds the printer. Its bytes are
  // parsed at once: real-time commands (DLE EOT, DLE DC4) are carried out
  // and answered now, and so are the status queries GS r and ESC v when
  // nothing of this input waits before them; every other command goes to
  // `queue`, in order, to be carried out on the input's turn (perform).
  using Queue = std::function<void(Command&)>;
  void receive_waiting(Input& in, const uint8_t* bytes, size_t n, bool nothing_queued,
                       std::vector<uint8_t>& reply, const Queue& queue);
  // The waiting input's pending text, to its queue (at its silence).
  void flush_waiting(Input& in, const Queue& queue);
  // The waiting input ended: what it sent, to its queue; the count of the
  // bytes of a command cut short, dropped.
  size_t finish_waiting(Input& in, const Queue& queue);
  // A queued command, on its input's turn.
  void perform(Command& c, std::vector<uint8_t>& reply);
  // A queued job end, on its input's turn, with the bytes its input's end
  // cut short.
  void end_queued(const char* reason, size_t dropped);
  // Closes the drawer when its time is up; returns the next deadline, if any.
  void tick(Clock::time_point now);
  bool drawer_deadline(Clock::time_point* when) const;
  // Something since the last job end reached the print engine (text, a
  // setting, paper motion): the job is open. Status queries open none.
  bool job_open() const;

  // Thread-safe views for the window.
  Bitmap current_page() const;
  std::vector<Job> jobs_so_far() const;  // pages of the last few jobs (keep_pages)
  PrinterState state() const;
  bool paper_near_end() const;
  size_t held_commands() const;

  // Changes made while running (the control socket). Setting the state back
  // to online prints what was held, in order.
  void set_state(PrinterState s);
  void set_paper_near_end(bool near_end);
  void set_drawer(bool open);
  // Arms the paper-out fault again: paper runs out `mm` into the next job
  // that reaches it (0: disarmed).
  void set_paper_out_after(double mm);
  bool drawer_open() const;
  int jobs_written() const;

 private:
  void command(Command& c, std::vector<uint8_t>& reply);
  void engine(Command& c, std::vector<uint8_t>& reply);
  bool stopped() const;
  void release_held();
  void note(const std::string& line);
  void end_job(const char* reason);
  uint8_t realtime_status(int n) const;
  // The reply of a status query (DLE EOT, GS r, ESC v) or the effect of a
  // real-time request; false for any other command.
  bool answer_now(const Command& c, std::vector<uint8_t>& reply);
  void pulse_drawer();
  void end_input(const char* reason, size_t dropped);

  PrinterOptions options_;
  Font font_;
  Renderer renderer_;
  mutable std::mutex mu_;
  bool drawer_open_;
  bool drawer_timed_ = false;
  Clock::time_point drawer_close_at_{};
  void write_job(Job& job, std::string* status);

  std::vector<std::string> transcript_;
  size_t transcript_bytes_ = 0;
  size_t transcript_overflow_ = 0;
  bool job_open_ = false;
  bool cut_ = false;  // the job ends with a cut
  size_t commands_ = 0;
  int next_job_ = 1;
  std::vector<Job> recent_;  // for the window, at most a few

  // Commands that reached a stopped printer, and job ends among them (an
  // empty `reason` marks a command).
  struct Held {
    Command command;
    std::string end_reason;
  };
  static constexpr size_t kMaxHeldBytes = 64 * 1024 * 1024;
  std::vector<Held> held_;
  size_t held_bytes_ = 0;
  size_t held_dropped_ = 0;
  bool paper_near_end_ = false;
  bool paper_fault_armed_ = false;
};

}  // namespace qvp
