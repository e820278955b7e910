/*
 * Carries out printer commands from several inputs on one shared print engine and turns the result
 * into numbered jobs. Bytes go through an input's parser into command(), which holds a command
 * while the printer is stopped, answers it at once if it is real-time, or passes it to engine().
 * engine() notes it in the transcript, then answers it or has the renderer draw it; a cut, a
 * silence or the end of an input leads to end_job(), which packs page and transcript into a Job.
 * Public methods take mu_, which is not recursive, so the private helpers expect it to be held and
 * must not call a public method.
 */
#include "printer.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "files.h"

namespace qvp {

// Exact, case-sensitive match; on an unknown word it returns false and leaves *out untouched. The
// words must stay the same as those in state_name().
bool parse_state(const std::string& s, PrinterState* out) {
  if (s == "online")
    *out = PrinterState::Online;
  else if (s == "offline")
    *out = PrinterState::Offline;
  else if (s == "cover-open")
    *out = PrinterState::CoverOpen;
  else if (s == "paper-out")
    *out = PrinterState::PaperOut;
  else
    return false;
  return true;
}

const char* state_name(PrinterState s) {
  switch (s) {
    case PrinterState::Online: return "online";
    case PrinterState::Offline: return "offline";
    case PrinterState::CoverOpen: return "cover-open";
    case PrinterState::PaperOut: return "paper-out";
  }
  return "?";
}

namespace {
// The highest N of the N.png files in dir (four digits or more), so new jobs
// never overwrite.
int last_job_number(const std::string& dir) {
  int last = 0;
  DIR* d = ::opendir(dir.c_str());
  // A directory that cannot be opened counts as empty, so numbering starts at 1.
  if (!d) return 0;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    const size_t digits = name.find_first_not_of("0123456789");
    // Skips names with no leading digit, with digits alone, or with anything but ".png" after
    // them: "0012.png" gives 12, "12a.png" is skipped. The limit of nine digits keeps the number
    // within what atoi can return in a 32-bit int.
    if (digits == 0 || digits == std::string::npos || digits > 9 || name.substr(digits) != ".png") {
      continue;
    }
    last = std::max(last, std::atoi(name.c_str()));
  }
  ::closedir(d);
  return last;
}

// The line cut at `max` bytes, on a UTF-8 character boundary; a copy of its
// own size, not a shortened string that keeps the long one's memory.
std::string bounded_line(const std::string& s, size_t max) {
  if (s.size() <= max) return s;
  // s[cut] is the first byte left out. While it is a continuation byte the cut moves back, so a
  // split character is dropped whole: with max 5, "abcd" plus a two-byte character is cut at 4 and
  // reports 2 more bytes.
  size_t cut = max;
  while (cut > 0 && (static_cast<uint8_t>(s[cut]) & 0xC0) == 0x80) --cut;
  return s.substr(0, cut) + " ... (" + std::to_string(s.size() - cut) + " more bytes not kept)";
}
}  // namespace

// font_ is declared before renderer_ and so is built first; the renderer's constructor takes it by
// reference.
VirtualPrinter::VirtualPrinter(const PrinterOptions& options)
    : options_(options), renderer_(options.render, font_), drawer_open_(options.drawer_open) {
  // Numbering carries on from the files already there: with 0041.png as the highest, the next job
  // is 42.
  if (!options_.out_dir.empty()) next_job_ = last_job_number(options_.out_dir) + 1;
  paper_fault_armed_ = options_.paper_out_after_mm > 0;
  // Without holding, the fault would change the reported state but printing would go on.
  if (paper_fault_armed_) options_.hold_when_stopped = true;
}

bool VirtualPrinter::stopped() const {
  return options_.hold_when_stopped && options_.state != PrinterState::Online;
}

PrinterState VirtualPrinter::state() const {
  std::lock_guard<std::mutex> lock(mu_);
  return options_.state;
}

bool VirtualPrinter::paper_near_end() const {
  std::lock_guard<std::mutex> lock(mu_);
  return paper_near_end_;
}

size_t VirtualPrinter::held_commands() const {
  std::lock_guard<std::mutex> lock(mu_);
  size_t n = 0;
  // A held job end has a reason and adds 0; a held command has none and adds 1.
  for (const Held& h : held_) n += h.end_reason.empty();
  return n;
}

void VirtualPrinter::set_state(PrinterState s) {
  std::lock_guard<std::mutex> lock(mu_);
  // From the first state set at run time on, the printer really stops when it is not online, even
  // if it began by just reporting its state.
  options_.hold_when_stopped = true;
  // Must come before release_held(), whose loop tests stopped() and would print nothing under the
  // old state.
  options_.state = s;
  if (s == PrinterState::Online) release_held();
}

void VirtualPrinter::set_paper_near_end(bool near_end) {
  std::lock_guard<std::mutex> lock(mu_);
  paper_near_end_ = near_end;
}

void VirtualPrinter::set_drawer(bool open) {
  std::lock_guard<std::mutex> lock(mu_);
  drawer_open_ = open;
  // Cancels the timer of an earlier pulse, so that tick() does not close a drawer that was set
  // open here.
  drawer_timed_ = false;
}

void VirtualPrinter::set_paper_out_after(double mm) {
  std::lock_guard<std::mutex> lock(mu_);
  options_.paper_out_after_mm = mm;
  paper_fault_armed_ = mm > 0;
  if (paper_fault_armed_) options_.hold_when_stopped = true;
}

// Prints what a stopped printer kept, in order, until it is empty or the
// printer stops again (the paper fault firing once more).
void VirtualPrinter::release_held() {
  // Noted before the held commands are printed, so the line stands ahead of theirs in the
  // transcript.
  if (held_dropped_) {
    note("  ! " + std::to_string(held_dropped_) +
         " commands dropped: more than the printer holds while stopped");
    held_dropped_ = 0;
  }
  size_t i = 0;
  for (; i < held_.size() && !stopped(); ++i) {
    if (held_[i].end_reason.empty()) {
      std::vector<uint8_t> reply_lost;
      // Called directly: command() would find held_ not empty and append the command to the list
      // being worked through.
      engine(held_[i].command, reply_lost);
    } else {
      end_job(held_[i].end_reason.c_str());
    }
  }
  // The first i entries are done. If the paper fault stopped the loop, the rest stay in order for
  // the next release, and their bytes are counted afresh below.
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(i));
  held_bytes_ = 0;
  for (const Held& h : held_) held_bytes_ += h.command.head.size() + h.command.data.size();
}

uint8_t VirtualPrinter::realtime_status(int n) const {
  const bool online = options_.state == PrinterState::Online;
  const bool cover = options_.state == PrinterState::CoverOpen;
  const bool paper_out = options_.state == PrinterState::PaperOut;
  switch (n) {
    case 1:  // printer: bit 2 drawer signal (high = closed), bit 3 offline
      // 0x12 is the fixed part of these replies. Offline with the drawer closed gives 0x12 | 0x04
      // | 0x08 = 0x1E; bit 3 is set in any state but Online, cover open and paper out included.
      return static_cast<uint8_t>(0x12 | (drawer_open_ ? 0 : 0x04) | (online ? 0 : 0x08));
    case 2:  // offline cause: bit 2 cover open, bit 5 paper end
      return static_cast<uint8_t>(0x12 | (cover ? 0x04 : 0) | (paper_out ? 0x20 : 0));
    case 3: return 0x12;  // no error
    case 4:               // paper roll sensor: bits 5 and 6 paper end
      return static_cast<uint8_t>(0x12 | (paper_out ? 0x60 : 0) | (paper_near_end_ ? 0x0C : 0));
    default: return 0x12;
  }
}

void VirtualPrinter::note(const std::string& line) {
  // Charges a long line just for the part that would be kept, so its full length does not make the
  // limit refuse it.
  const size_t bytes = std::min(line.size(), kMaxLineBytes);
  if (transcript_.size() >= kMaxTranscriptLines ||
      transcript_bytes_ + bytes > kMaxTranscriptBytes) {
    ++transcript_overflow_;
    return;
  }
  transcript_.push_back(bounded_line(line, kMaxLineBytes));
  transcript_bytes_ += transcript_.back().size();
}

void VirtualPrinter::command(Command& c, std::vector<uint8_t>& reply) {
  const bool realtime = c.op == Op::RealtimeStatus || c.op == Op::RealtimeCommand;
  // A command also waits when others are already held, so that it cannot overtake them.
  if (!realtime && (stopped() || !held_.empty())) {
    // A stopped printer keeps the command for later; realtime requests are
    // answered at once.
    const size_t bytes = c.head.size() + c.data.size();
    // Past the limit the command is dropped and counted; release_held() reports the count later.
    if (held_bytes_ + bytes > kMaxHeldBytes) {
      ++held_dropped_;
      return;
    }
    held_bytes_ += bytes;
    // Moves the command out, so the caller must not use c afterwards; its size was taken above for
    // that reason.
    held_.push_back({std::move(c), {}});
    return;
  }
  if (!realtime) {
    engine(c, reply);
    return;
  }
  // engine() does its own counting and noting, so real-time requests get theirs here. They leave
  // job_open_ alone.
  ++commands_;
  note(describe(c));
  answer_now(c, reply);
}

void VirtualPrinter::pulse_drawer() {
  drawer_open_ = true;
  // Each pulse restarts the time: with drawer_close_after at 5.0, the deadline is 5000 ms after
  // the latest pulse.
  drawer_timed_ = true;
  drawer_close_at_ = Clock::now() + std::chrono::milliseconds(
                                        static_cast<long>(options_.drawer_close_after * 1000));
}

bool VirtualPrinter::answer_now(const Command& c, std::vector<uint8_t>& reply) {
  const bool paper_out = options_.state == PrinterState::PaperOut;
  auto answer = [&](uint8_t b) {
    // With answers switched off the query still counts as handled, so engine() does not pass it on
    // to the renderer.
    if (options_.answer_status) reply.push_back(b);
  };
  switch (c.op) {
    case Op::RealtimeStatus: answer(realtime_status(c.param(0))); return true;
    case Op::TransmitStatus: {
      const uint8_t n = c.param(0);
      // The selector may come as the number 1 or as the ASCII digit '1' (49); likewise 2 or 50
      // below. Other values get no reply.
      if (n == 1 || n == 49) answer(paper_out ? 0x0C : 0x00);
      if (n == 2 || n == 50) answer(drawer_open_ ? 0x00 : 0x01);
      return true;
    }
    case Op::PaperSensor: answer(paper_out ? 0x04 : 0x00); return true;
    case Op::PrinterId: {
      std::vector<uint8_t> id;
      printer_id_reply(options_.identity, c.param(0), id);
      for (uint8_t b : id) answer(b);
      return true;
    }
    case Op::DrawerPulse: pulse_drawer(); return true;
    case Op::RealtimeCommand:
      if (c.param(0) == 1) pulse_drawer();
      return true;
    default: return false;
  }
}

// A command for the print engine: its transcript line, its effect, its reply
// (lost when it was held: the input it came from has moved on).
void VirtualPrinter::engine(Command& c, std::vector<uint8_t>& reply) {
  ++commands_;
  if (c.op == Op::Text) {
    std::string s = "TEXT \"";
    // Decoded with the modes in force now, not at arrival, so held text follows the settings held
    // before it. Quotes and backslashes are escaped to keep the end of the quoted text clear.
    for (const Decoded& d : decode_text(renderer_.text_mode(), c.data.data(), c.data.size())) {
      if (d.ch == '"' || d.ch == '\\') s += '\\';
      append_utf8(s, d.ch);
    }
    note(s + "\"");
  } else {
    note(describe(c));
  }
  // Returns before job_open_ is set, so a status query or drawer pulse opens no job.
  if (answer_now(c, reply)) return;
  if (c.op == Op::SymbolFunction && !options_.identity.qr && !c.data.empty() && c.data[0] == 49) {
    // A model without QR takes GS ( k's QR functions and prints nothing.
    if (c.data.size() >= 2 && c.data[1] == 81) note("  ! no QR on this model: not printed");
    return;
  }
  job_open_ = true;
  std::vector<std::string> notes;
  renderer_.apply(c, notes);
  // Graphics memory queries.
  for (uint8_t b : renderer_.take_replies()) {
    if (options_.answer_status) reply.push_back(b);
  }
  for (const auto& n : notes) note("  ! " + n);
  // Millimetres to rows at 203 dots per inch: 50 mm is 399.6, so the fault fires at 400 rows. It
  // is tested after drawing, so the command that crosses the limit is drawn first; the next one is
  // held.
  if (paper_fault_armed_ && renderer_.page_rows() >= options_.paper_out_after_mm * 203.0 / 25.4) {
    paper_fault_armed_ = false;
    options_.state = PrinterState::PaperOut;
    note("  ! paper out (fault mode)");
  }
  if (renderer_.page_mode()) return;  // a cut there is ignored, and ends no job
  // cut_ stays false here, so with nothing on the paper end_job() writes no job, whereas a real
  // cut yields one even when the page is empty.
  if ((c.op == Op::Cut || c.op == Op::PartialCut) && !options_.identity.cutter) {
    note("  ! no cutter on this model: the cut is not made");
    end_job("no cutter");
    return;
  }
  if (c.op == Op::Cut || c.op == Op::PartialCut) cut_ = true;
  if (c.op == Op::Cut) {
    end_job("cut");
  } else if (c.op == Op::PartialCut) {
    end_job("partial cut");
  }
}

void VirtualPrinter::receive(Input& in, const uint8_t* bytes, size_t n,
                             std::vector<uint8_t>& reply) {
  std::lock_guard<std::mutex> lock(mu_);
  in.parser.feed(bytes, n, [&](Command& c) { command(c, reply); });
}

void VirtualPrinter::end_of_input(Input& in, const char* reason) {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<uint8_t> ignored;
  // finish() may still hand over commands, which must be carried out before the job is ended.
  const size_t lost = in.parser.finish([&](Command& c) { command(c, ignored); });
  end_input(reason, lost);
}

void VirtualPrinter::end_input(const char* reason, size_t dropped) {
  if (dropped)
    note("  ! a command cut short by the end of the input: " + std::to_string(dropped) +
         " bytes dropped");
  // The end is queued behind the held commands, so that the job boundary falls in the right place
  // when they are printed. The reason must not be empty, or release_held() would take the entry
  // for a command.
  if (!held_.empty()) {
    held_.push_back({{}, reason});
    return;
  }
  end_job(reason);
}

void VirtualPrinter::silence(Input& in) { yield(in, "2 s of silence"); }

void VirtualPrinter::yield(Input& in, const char* reason) {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<uint8_t> ignored;
  // If the printer is stopped, this text is held too, and the check below then leaves the job open
  // with no end queued.
  in.parser.flush_text([&](Command& c) { command(c, ignored); });
  // A stopped printer is not silent: what it holds is still to be printed.
  if (!held_.empty()) return;
  end_job(reason);
}

void VirtualPrinter::receive_waiting(Input& in, const uint8_t* bytes, size_t n, bool nothing_queued,
                                     std::vector<uint8_t>& reply, const Queue& queue) {
  std::lock_guard<std::mutex> lock(mu_);
  in.parser.feed(bytes, n, [&](Command& c) {
    const bool realtime = c.op == Op::RealtimeStatus || c.op == Op::RealtimeCommand;
    const bool query = c.op == Op::TransmitStatus || c.op == Op::PaperSensor;
    // Answered now, and left out of the holder's transcript: the job on the
    // paper is another input's.
    if (realtime || (query && nothing_queued)) {
      answer_now(c, reply);
      return;
    }
    // Changes the local copy, so later queries in the same bytes are queued as well: in text
    // followed by GS r, the query waits its turn behind the text.
    nothing_queued = false;
    // Runs with mu_ held, as do the queue callbacks of flush_waiting() and finish_waiting(): it
    // may store the command but must not call perform() or another locking method.
    queue(c);
  });
}

void VirtualPrinter::flush_waiting(Input& in, const Queue& queue) {
  std::lock_guard<std::mutex> lock(mu_);
  in.parser.flush_text(queue);
}

size_t VirtualPrinter::finish_waiting(Input& in, const Queue& queue) {
  std::lock_guard<std::mutex> lock(mu_);
  return in.parser.finish(queue);
}

void VirtualPrinter::perform(Command& c, std::vector<uint8_t>& reply) {
  std::lock_guard<std::mutex> lock(mu_);
  // Goes through command(), so a stopped printer holds a queued command like any other.
  command(c, reply);
}

void VirtualPrinter::end_queued(const char* reason, size_t dropped) {
  std::lock_guard<std::mutex> lock(mu_);
  end_input(reason, dropped);
}

void VirtualPrinter::tick(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mu_);
  // Acts on a drawer opened by a pulse; one opened through set_drawer() has no timer and stays
  // open.
  if (drawer_timed_ && now >= drawer_close_at_) {
    drawer_open_ = false;
    drawer_timed_ = false;
  }
}

bool VirtualPrinter::drawer_deadline(Clock::time_point* when) const {
  std::lock_guard<std::mutex> lock(mu_);
  // No deadline is pending, and *when is left untouched.
  if (!drawer_timed_) return false;
  *when = drawer_close_at_;
  return true;
}

bool VirtualPrinter::job_open() const {
  std::lock_guard<std::mutex> lock(mu_);
  return job_open_;
}

bool VirtualPrinter::drawer_open() const {
  std::lock_guard<std::mutex> lock(mu_);
  return drawer_open_;
}

int VirtualPrinter::jobs_written() const {
  std::lock_guard<std::mutex> lock(mu_);
  // The last number given out. It starts from what out_dir held: 41 before the first job if
  // 0041.png was the highest there.
  return next_job_ - 1;
}

Bitmap VirtualPrinter::current_page() const {
  std::lock_guard<std::mutex> lock(mu_);
  // A copy of the rows fed so far; text in a line not yet printed is not in it.
  return renderer_.page();
}

std::vector<Job> VirtualPrinter::jobs_so_far() const {
  std::lock_guard<std::mutex> lock(mu_);
  return recent_;
}

void VirtualPrinter::end_job(const char* reason) {
  // Must come before the row count below, or a last line without a line feed would be missed.
  renderer_.finish_line();
  job_open_ = false;
  const bool cut = cut_;
  // Cleared before the early return, so that a cut cannot carry over to the next job.
  cut_ = false;
  if (renderer_.page_rows() == 0 && !cut) {
    // Nothing reached the paper (status queries, settings): no job.
    transcript_.clear();
    transcript_bytes_ = 0;
    transcript_overflow_ = 0;
    commands_ = 0;
    return;
  }
  Job job;
  job.number = next_job_++;
  job.reason = reason;
  job.commands = commands_;
  job.page = renderer_.take_page();
  // A cut with nothing before it is a job all the same, so that it can be
  // seen: its picture is one white row (a PNG has at least one).
  if (job.page.height == 0) job.page = Bitmap(job.page.width, 1);
  // Pushed directly, since note() could refuse the line at the very limit it reports.
  if (transcript_overflow_) {
    transcript_.push_back("... " + std::to_string(transcript_overflow_) + " more lines not kept");
  }
  job.transcript.swap(transcript_);
  transcript_bytes_ = 0;
  transcript_overflow_ = 0;
  commands_ = 0;
  std::string status = "not written";
  // Written before the callbacks, so that job_line has the outcome and on_job sees the paths
  // filled in.
  if (!options_.out_dir.empty()) write_job(job, &status);
  if (options_.job_line) {
    options_.job_line("job " + std::to_string(job.number) + ": " + std::to_string(job.page.width) +
                      " x " + std::to_string(job.page.height) + " dots, " +
                      std::to_string(job.commands) + " commands, ended by " + reason + ", " +
                      status);
  }
  // Both callbacks run with mu_ held and must not call back into the printer's public methods on
  // this thread.
  if (options_.on_job) options_.on_job(job);
  // Cleared after on_job has had it: the jobs kept for the window carry their page but no
  // transcript.
  job.transcript.clear();
  if (!options_.keep_pages) return;
  recent_.push_back(std::move(job));
  if (recent_.size() > kKeptPages) recent_.erase(recent_.begin());
}

void VirtualPrinter::write_job(Job& job, std::string* status) {
  char name[32];
  // Pads to four digits and grows beyond: 7 gives 0007, 12345 stays 12345.
  std::snprintf(name, sizeof name, "%04d", job.number);
  job.png = options_.out_dir + "/" + name + ".png";
  job.txt = options_.out_dir + "/" + name + ".txt";
  std::string error;
  // Text first, then the picture, which is tried if the text succeeded. last_job_number() counts
  // pictures, so a number is taken once its .png exists.
  const bool ok = write_file_whole(
                      job.txt,
                      [&](const std::string& tmp) {
                        std::ofstream txt(tmp, std::ios::binary | std::ios::trunc);
                        for (const auto& l : job.transcript) txt << l << '\n';
                        txt.close();
                        // Tested after close(), so that an error in writing out the last buffered
                        // bytes is seen too.
                        return !txt.fail();
                      },
                      &error) &&
                  write_png_whole(job.png, job.page, &error);
  // Leaves no transcript behind without its picture.
  if (!ok) ::unlink(job.txt.c_str());
  *status = ok ? job.png : "not written: " + error;
}

}  // namespace qvp
