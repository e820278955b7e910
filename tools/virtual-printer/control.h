// The control socket (--control PATH): a Unix stream socket through which a
// test or a person changes the running printer's state, paper and drawer.
// Each line is one request, answered with one line:
//
//   state online|offline|cover-open|paper-out
//   paper ok|near-end|out
//   drawer open|closed
//   fault paper-out-after MM | fault none
//   status
//
// answered with "ok state=S paper=P drawer=D held=N jobs=J" (the state after
// the change), or "error: REASON". Several clients may be connected; a line
// longer than 256 bytes closes its client.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "printer.h"

namespace qvp {

// The answer to one request line; changes the printer as it asks.
std::string control_request(VirtualPrinter& printer, const std::string& line);

class Control {
 public:
  Control(std::string path, VirtualPrinter& printer) : path_(std::move(path)), printer_(printer) {}
  ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // Listens at the path (which must not exist) and serves it on a thread of
  // its own. False with a reason.
  bool open(std::string* error);

 private:
  void serve();

  std::string path_;
  VirtualPrinter& printer_;
  int listener_ = -1;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace qvp
