// Serves one file through FUSE as a printer's device node, passing the bytes written to it to an
// Events object. open() mounts the session; process() then takes requests off the kernel channel,
// and the ll_ functions hand them to the node kept as session user data. Writes go through accept
// to events_, and replies collect in replies_ until read. Calls that must wait sit in reads_ and
// writes_ until answer_reads, service, an interrupt, a release or the destructor answers them.
// Nothing here locks, so these calls belong on one thread.
#define FUSE_USE_VERSION 34
#include "device.h"

#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lines.h"

namespace qvp {

namespace {

DeviceNode& node(fuse_req_t req) { return *static_cast<DeviceNode*>(fuse_req_userdata(req)); }

// The mount's root is itself the file, so the root inode is a regular one; its size stays 0
// whatever is queued.
struct stat file_stat() {
  struct stat st {};
  st.st_ino = FUSE_ROOT_ID;
  st.st_mode = S_IFREG | 0666;
  st.st_nlink = 1;
  st.st_uid = ::getuid();
  st.st_gid = ::getgid();
  return st;
}

void ll_getattr(fuse_req_t req, fuse_ino_t, fuse_file_info*) {
  const struct stat st = file_stat();
  // Timeout 0: the kernel may not go on using these attributes from its cache.
  fuse_reply_attr(req, &st, 0);
}
// Truncation and the like change nothing: the node holds no bytes.
void ll_setattr(fuse_req_t req, fuse_ino_t, struct stat*, int, fuse_file_info*) {
  const struct stat st = file_stat();
  fuse_reply_attr(req, &st, 0);
}
void ll_lookup(fuse_req_t req, fuse_ino_t, const char*) { fuse_reply_err(req, ENOENT); }
void ll_open(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) { node(req).on_open(req, fi); }
void ll_read(fuse_req_t req, fuse_ino_t, size_t size, off_t, fuse_file_info* fi) {
  node(req).on_read(req, size, fi->flags);
}
void ll_write(fuse_req_t req, fuse_ino_t, const char* buf, size_t size, off_t, fuse_file_info* fi) {
  node(req).on_write(req, buf, size, fi->flags);
}
// Runs at each close of a descriptor, duplicates too; the node is freed for the next opener only
// in release, when the last one has gone.
void ll_flush(fuse_req_t req, fuse_ino_t, fuse_file_info*) { fuse_reply_err(req, 0); }
void ll_release(fuse_req_t req, fuse_ino_t, fuse_file_info*) { node(req).on_release(req); }
void ll_poll(fuse_req_t req, fuse_ino_t, fuse_file_info*, fuse_pollhandle* ph) {
  node(req).on_poll(req, ph);
}
void ll_interrupted(fuse_req_t req, void* data) {
  static_cast<DeviceNode*>(data)->on_interrupt(req);
}

constexpr unsigned kReadable = POLLIN | POLLRDNORM;
constexpr unsigned kWritable = POLLOUT | POLLWRNORM;

}  // namespace

DeviceNode::DeviceNode(std::string path, Fault fault, size_t reset_after, Events& events)
    : path_(std::move(path)), fault_(fault), reset_after_(reset_after), events_(events) {}

// Held requests are answered while the session still exists, and the unlink comes after the
// unmount, because until then the path names the mount and not the file under it.
DeviceNode::~DeviceNode() {
  for (auto* q : {&reads_, &writes_}) {
    for (Waiting& w : *q) fuse_reply_err(w.req, EIO);
    q->clear();
  }
  if (poller_) fuse_pollhandle_destroy(poller_);
  if (se_) {
    if (mounted_) fuse_session_unmount(se_);
    fuse_session_destroy(se_);
  }
  std::free(buf_mem_);
  if (created_) ::unlink(path_.c_str());
}

namespace {
// What the file under the mount holds: it tells a node a killed printer
// left behind from anyone else's file.
constexpr char kMark[] = "quillmar-virtual-printer device node (left by a printer that has gone)\n";
constexpr size_t kMarkSize = sizeof kMark - 1;

// A node file of ours left behind (the printer killed; its mount is removed
// by the system's unmount helper): a regular file of this user holding just
// the mark, no link, no mount.
bool leftover_of_ours(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO. The checks below use the descriptor, so they
  // concern the very file that was opened.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  // One byte longer than the mark, so a file that grew after fstat reads as too long and is not
  // taken for ours.
  char buf[kMarkSize + 1];
  const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
                    st.st_size == static_cast<off_t>(kMarkSize) &&
                    ::read(fd, buf, sizeof buf) == static_cast<ssize_t>(kMarkSize) &&
                    std::memcmp(buf, kMark, kMarkSize) == 0;
  ::close(fd);
  return ours;
}
}  // namespace

bool DeviceNode::open(std::string* error) {
  const int fd = ::open(path_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) {
    const bool marked = ::write(fd, kMark, kMarkSize) == static_cast<ssize_t>(kMarkSize);
    ::close(fd);
    if (!marked) {
      ::unlink(path_.c_str());
      *error = "cannot create " + path_ + ": " + std::strerror(errno);
      return false;
    }
  } else if (errno == EEXIST && leftover_of_ours(path_)) {
    LineOut::err().line("quillmar-virtual-printer: " + path_ +
                        " is a device node left by a printer that has gone; taking it over");
  } else if (errno == ENOTCONN) {
    // Still mounted, its printer gone, and not unmounted (the helper gone too).
    *error = path_ + " is the mount of a printer that has gone; unmount it (fusermount3 -u " +
             path_ + ") and start again";
    return false;
  } else {
    *error = errno == EEXIST ? path_ + " exists; not replacing it"
                             : "cannot create " + path_ + ": " + std::strerror(errno);
    return false;
  }
  // Set for a leftover taken over too: from here the destructor removes the file, also when the
  // mount below fails.
  created_ = true;
  static const fuse_lowlevel_ops ops = [] {
    fuse_lowlevel_ops o{};
    o.lookup = ll_lookup;
    o.getattr = ll_getattr;
    o.setattr = ll_setattr;
    o.open = ll_open;
    o.read = ll_read;
    o.write = ll_write;
    o.flush = ll_flush;
    o.release = ll_release;
    o.poll = ll_poll;
    return o;
  }();
  char name[] = "quillmar-virtual-printer";
  char opt[] = "-o";
  // auto_unmount: the system's unmount helper removes the mount when this
  // process ends in any way, a kill -9 too; the file under it is then a
  // leftover that the next start takes over.
  char fsname[] = "fsname=quillmar-virtual-printer,subtype=quillmar,auto_unmount";
  char* argv[] = {name, opt, fsname, nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, argv);
  // The handlers get `this` back through node(), so the object must stay at its address while the
  // session lives.
  se_ = fuse_session_new(&args, &ops, sizeof ops, this);
  fuse_opt_free_args(&args);
  if (!se_ || fuse_session_mount(se_, path_.c_str()) != 0) {
    *error = "cannot mount the device node on " + path_ +
             " (is /dev/fuse there, and may this user mount?)";
    return false;
  }
  mounted_ = true;
  // Non-blocking is what lets process() stop at EAGAIN once no request is left; otherwise its next
  // receive would wait.
  const int chan = fuse_session_fd(se_);
  ::fcntl(chan, F_SETFL, ::fcntl(chan, F_GETFL) | O_NONBLOCK);
  ::fcntl(chan, F_SETFD, FD_CLOEXEC);
  return true;
}

int DeviceNode::fd() const { return se_ && !broken_ ? fuse_session_fd(se_) : -1; }

void DeviceNode::process() {
  // A bounded batch, so that the other inputs are not kept waiting.
  for (int i = 0; i < 64 && !broken_; ++i) {
    fuse_buf buf{};
    // The library allocates the buffer at the first receive; handing the pointer back reuses it
    // for later requests, and the destructor frees it.
    buf.mem = buf_mem_;
    const int res = fuse_session_receive_buf(se_, &buf);
    buf_mem_ = buf.mem;
    if (res == -EINTR || res == -EAGAIN) return;
    if (res <= 0) {
      // Unmounted from outside, or the connection aborted: the node is gone.
      broken_ = true;
      LineOut::err().line("quillmar-virtual-printer: the device node " + path_ + " was unmounted");
      return;
    }
    fuse_session_process_buf(se_, &buf);
  }
}

void DeviceNode::on_open(fuse_req_t req, fuse_file_info*) {
  if (fault_ == Fault::Refuse) {
    fuse_reply_err(req, ENODEV);
    return;
  }
  if (opened_) {
    fuse_reply_err(req, EBUSY);
    return;
  }
  opened_ = true;
  gone_ = false;
  bytes_ = 0;
  replies_.clear();
  // Direct, unseekable and stream-like: no page cache, no file position, and
  // no position lock that would hold a write behind a waiting read.
  fuse_open_out out{};
  // The kernel's own reply structure is sent as raw bytes; fh stays 0, since no handler uses a
  // file handle.
  out.open_flags = FOPEN_DIRECT_IO | FOPEN_NONSEEKABLE | FOPEN_STREAM;
  fuse_reply_buf(req, reinterpret_cast<const char*>(&out), sizeof out);
}

// Gives what is queued without waiting for `size` bytes: with 4 queued, a read of 10 gets 4. Only
// an empty queue leads on to end of file, EAGAIN or a wait.
void DeviceNode::on_read(fuse_req_t req, size_t size, int flags) {
  if (gone_) {
    fuse_reply_err(req, EIO);
  } else if (!replies_.empty()) {
    const size_t n = std::min(size, replies_.size());
    fuse_reply_buf(req, reinterpret_cast<const char*>(replies_.data()), n);
    // Popped after the reply, which reads straight from the queue's memory.
    replies_.pop(n);
  } else if (fault_ == Fault::NoAnswer) {
    fuse_reply_buf(req, nullptr, 0);
  } else if (flags & O_NONBLOCK) {
    fuse_reply_err(req, EAGAIN);
  } else {
    hold(reads_, {req, size, {}});
  }
}

// A write is taken at once only when no older one is held; otherwise its bytes would overtake
// theirs.
void DeviceNode::on_write(fuse_req_t req, const char* data, size_t size, int flags) {
  if (gone_) {
    fuse_reply_err(req, EIO);
  } else if (events_.may_write() && writes_.empty()) {
    const size_t n = accept(reinterpret_cast<const uint8_t*>(data), size);
    if (n)
      fuse_reply_write(req, n);
    else
      fuse_reply_err(req, EIO);
  } else if (flags & O_NONBLOCK) {
    fuse_reply_err(req, EAGAIN);
  } else {
    // The bytes are copied because `data` points into the receive buffer, which the next request
    // overwrites.
    hold(writes_, {req, 0, std::vector<uint8_t>(data, data + size)});
  }
  wake();
}

void DeviceNode::hold(std::deque<Waiting>& q, Waiting w) {
  // A read brings no data, so only the count can turn it away.
  if (q.size() >= kMaxWaitingCalls || held_write_bytes_ + w.data.size() > kMaxWaitingWriteBytes) {
    fuse_reply_err(w.req, EAGAIN);
    return;
  }
  held_write_bytes_ += w.data.size();
  fuse_req_t req = w.req;
  // Queued before the callback is set, so that on_interrupt finds the entry even when it runs at
  // once. That call may erase the entry, hence the separate req.
  q.push_back(std::move(w));
  // May run at once, when the caller was interrupted already.
  fuse_req_interrupt_func(req, ll_interrupted, this);
}

// A request found in neither queue gets no reply here, as a request may be answered only once.
void DeviceNode::on_interrupt(fuse_req_t req) {
  for (auto* q : {&reads_, &writes_}) {
    auto it = std::find_if(q->begin(), q->end(), [&](const Waiting& w) { return w.req == req; });
    if (it == q->end()) continue;
    held_write_bytes_ -= it->data.size();
    q->erase(it);
    fuse_reply_err(req, EINTR);
    return;
  }
}

void DeviceNode::reply(const std::vector<uint8_t>& bytes) {
  if (!opened_ || gone_ || bytes.empty()) return;
  // An overflow drops the whole queue, older replies included.
  if (!replies_.push(bytes)) {
    LineOut::err().line("quillmar-virtual-printer: device: more than " +
                        std::to_string(ReplyQueue::kMaxBytes) +
                        " bytes of replies not read, discarded");
    replies_.clear();
  }
  answer_reads();
  wake();
}

size_t DeviceNode::accept(const uint8_t* bytes, size_t n) {
  // With reset_after_ 100 and 90 bytes taken, a write of 20 is cut to 10, the caller sees a short
  // write, and the node is then gone. The inner min keeps the unsigned subtraction from wrapping.
  if (fault_ == Fault::ResetAfter) n = std::min(n, reset_after_ - std::min(reset_after_, bytes_));
  std::vector<uint8_t> reply;
  if (n) events_.written(bytes, n, reply);
  bytes_ += n;
  if (!reply.empty() && !replies_.push(reply)) {
    LineOut::err().line("quillmar-virtual-printer: device: more than " +
                        std::to_string(ReplyQueue::kMaxBytes) +
                        " bytes of replies not read, discarded");
    replies_.clear();
  }
  if (fault_ == Fault::ResetAfter && bytes_ >= reset_after_) {
    gone_ = true;
    replies_.clear();
    events_.closed("device reset (fault mode)");
  }
  answer_reads();
  return n;
}

// Serves the oldest read first, each with what is there: 4 queued bytes and two held reads of 3
// give 3 and 1. After a reset every held read ends with EIO.
void DeviceNode::answer_reads() {
  while (!reads_.empty() && (gone_ || !replies_.empty())) {
    Waiting w = std::move(reads_.front());
    reads_.pop_front();
    if (gone_) {
      fuse_reply_err(w.req, EIO);
      continue;
    }
    const size_t n = std::min(w.size, replies_.size());
    fuse_reply_buf(w.req, reinterpret_cast<const char*>(replies_.data()), n);
    replies_.pop(n);
  }
}

void DeviceNode::service() {
  // The condition is tested anew for each write, since accept may change it. With reset_after_ 100
  // and three held writes of 60, the first returns 60, the second 40 and the third EIO.
  while (!writes_.empty() && (gone_ || events_.may_write())) {
    Waiting w = std::move(writes_.front());
    writes_.pop_front();
    held_write_bytes_ -= w.data.size();
    const size_t n = gone_ ? 0 : accept(w.data.data(), w.data.size());
    if (n)
      fuse_reply_write(w.req, n);
    else
      fuse_reply_err(w.req, EIO);
  }
  wake();
}

// Has to agree with on_read and on_write, so that a poller is told only of calls that would not
// wait. After a reset all is reported ready, so the poller makes its call and meets EIO.
unsigned DeviceNode::readiness() const {
  if (gone_) return kReadable | kWritable | POLLERR;
  unsigned r = 0;
  if (!replies_.empty() || fault_ == Fault::NoAnswer) r |= kReadable;
  if (writes_.empty() && events_.may_write()) r |= kWritable;
  return r;
}

void DeviceNode::on_poll(fuse_req_t req, fuse_pollhandle* ph) {
  // The node owns the handle and keeps just the newest; without one the caller only wants the
  // present state.
  if (ph) {
    if (poller_) fuse_pollhandle_destroy(poller_);
    poller_ = ph;
  }
  polled_ = readiness();
  fuse_reply_poll(req, polled_);
}

// A handle serves for one notification: the kernel then polls again and brings a new one if the
// caller still waits. Nothing is sent while the readiness equals what was last told.
void DeviceNode::wake() {
  if (!poller_ || readiness() == polled_) return;
  fuse_lowlevel_notify_poll(poller_);
  fuse_pollhandle_destroy(poller_);
  poller_ = nullptr;
}

void DeviceNode::on_release(fuse_req_t req) {
  for (auto* q : {&reads_, &writes_}) {
    for (Waiting& w : *q) fuse_reply_err(w.req, EIO);
    q->clear();
  }
  held_write_bytes_ = 0;
  // Saved before the flag is cleared: a reset has already called events_.closed, which is to hear
  // of each open's end once.
  const bool was_gone = gone_;
  opened_ = false;
  gone_ = false;
  // Replies nobody read are not kept for the next opener.
  replies_.clear();
  fuse_reply_err(req, 0);
  if (!was_gone) events_.closed("device closed");
}

}  // namespace qvp
