// Memory: the bytes collected, status answered from a configured reply.
// What tests and previews print to.
#include <cstdio>

#include "core/transport.h"
#include "platform/failure.h"

namespace quillmar {

namespace {

// The reply byte of a three-byte status request, or -1 for none.
int answer(const MemoryReplies& r, const uint8_t* q) {
  if (q[0] == 0x10 && q[1] == 0x04 && q[2] >= 1 && q[2] <= 4) return r.eot[q[2]];
  if (q[0] == 0x1B && q[1] == 'v' && q[2] == 0x01) return r.paper_sensor;
  if (q[0] == 0x1D && q[1] == 'r' && (q[2] == 0x02 || q[2] == 0x32)) return r.drawer;
  if (q[0] == 0x1D && q[1] == 'r' && (q[2] == 0x01 || q[2] == 0x31)) return r.paper_sensor;
  return -1;
}

}  // namespace

bool Memory::write_all(const uint8_t* data, size_t n, int, size_t* written) {
  bytes_.append(reinterpret_cast<const char*>(data), n);
  *written = n;
  // A write made only of status requests is answered, as a printer answers
  // them; requests inside other data are not looked for.
  if (!replies_.answers || n == 0 || n % 3 != 0) return true;
  std::string replies;
  for (size_t i = 0; i < n; i += 3) {
    const int a = answer(replies_, data + i);
    if (a < 0) return true;
    replies.push_back(static_cast<char>(a));
  }
  pending_ += replies;
  return true;
}

void Memory::failure_words(char* buf, size_t cap, size_t, size_t) const {
  std::snprintf(buf, cap, "closed");
}

platform::ReadResult Memory::read(uint8_t* buf, size_t cap, size_t* got, int) {
  *got = 0;
  if (pending_.empty()) {  // no reply, and no wait for one
    platform::refused(replies_.answers ? "no request to answer" : "set to give no reply");
    return platform::ReadResult::kTimeout;
  }
  const size_t n = pending_.size() < cap ? pending_.size() : cap;
  pending_.copy(reinterpret_cast<char*>(buf), n);
  pending_.erase(0, n);
  *got = n;
  return platform::ReadResult::kData;
}

bool Memory::close() {
  open_ = false;
  return true;
}

const uint8_t* Memory::collected(size_t* n) const {
  *n = bytes_.size();
  return reinterpret_cast<const uint8_t*>(bytes_.data());
}

void Memory::clear_collected() { bytes_.clear(); }

}  // namespace quillmar
