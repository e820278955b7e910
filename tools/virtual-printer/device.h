// The device node (--device PATH): a one-file FUSE file system mounted on
// PATH that behaves like a USB printer's node (usblp). ESC/POS goes in by
// write; status replies come back by read and poll. It is a regular file to
// the system, opened for direct, unseekable, stream-like I/O, with no ioctl
// handler: isatty and tcgetattr say ENOTTY as on a real node.
//
// As on usblp: one opener at a time (EBUSY for a second); a read with
// nothing to answer says EAGAIN when the file is non-blocking and waits
// otherwise; poll says POLLIN while a reply waits and POLLOUT while the
// printer takes data. A request left waiting ends with EINTR when its caller
// is interrupted, so a waiting client can always be killed.
//
// Fault modes: refuse (open says ENODEV), no-read (writes are held back:
// EAGAIN, or a wait, and never POLLOUT), no-answer (a read gets end of file
// at once, as from a printer that answers with an empty packet),
// reset-after N (after N bytes of one open every call says EIO until it is
// closed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "server.h"

struct fuse_session;
struct fuse_req;
struct fuse_pollhandle;
struct fuse_file_info;

namespace qvp {

class DeviceNode {
 public:
  struct Events {
    virtual ~Events() = default;
    // The printer takes this input's bytes now.
    virtual bool may_write() = 0;
    // Bytes written to the node; status replies are appended to `reply`.
    virtual void written(const uint8_t* bytes, size_t n, std::vector<uint8_t>& reply) = 0;
    // The opener closed the node, or the fault mode reset it.
    virtual void closed(const char* reason) = 0;
  };

  // Calls held waiting: a blocking read or write waits as on a real node,
  // however many threads make one, up to these bounds (then EAGAIN).
  static constexpr size_t kMaxWaitingCalls = 1024;            // per kind
  static constexpr size_t kMaxWaitingWriteBytes = 16u << 20;  // the held writes' data

  DeviceNode(std::string path, Fault fault, size_t reset_after, Events& events);
  ~DeviceNode();  // unmounts and removes the file
  DeviceNode(const DeviceNode&) = delete;
  DeviceNode& operator=(const DeviceNode&) = delete;

  // Creates PATH (refused when it exists, unless it is the file a killed
  // printer's node left there) and mounts the node on it.
  bool open(std::string* error);
  // The channel to the kernel, to poll for POLLIN; -1 once it has gone.
  int fd() const;
  // Answers the kernel's requests waiting now.
  void process();
  // Held writes go on once the printer takes them; pollers are woken.
  void service();
  // Replies to bytes taken earlier (carried out on the input's turn).
  void reply(const std::vector<uint8_t>& bytes);

  // The file system's operations.
  void on_open(fuse_req* req, fuse_file_info* fi);
  void on_read(fuse_req* req, size_t size, int flags);
  void on_write(fuse_req* req, const char* data, size_t size, int flags);
  void on_poll(fuse_req* req, fuse_pollhandle* ph);
  void on_release(fuse_req* req);
  void on_interrupt(fuse_req* req);

 private:
  struct Waiting {
    fuse_req* req;
    size_t size;                // read: the most bytes wanted
    std::vector<uint8_t> data;  // write: the bytes
  };
  size_t accept(const uint8_t* bytes, size_t n);
  void answer_reads();
  void hold(std::deque<Waiting>& q, Waiting w);
  unsigned readiness() const;
  void wake();

  std::string path_;
  Fault fault_;
  size_t reset_after_;
  Events& events_;
  fuse_session* se_ = nullptr;
  bool created_ = false, mounted_ = false, broken_ = false;
  void* buf_mem_ = nullptr;  // the session's receive buffer
  size_t buf_size_ = 0;
  bool opened_ = false, gone_ = false;
  size_t bytes_ = 0;  // taken in this open
  ReplyQueue replies_;
  std::deque<Waiting> reads_, writes_;
  size_t held_write_bytes_ = 0;
  fuse_pollhandle* poller_ = nullptr;
  unsigned polled_ = 0;  // readiness the poller was last told
};

}  // namespace qvp
