/*
 * Stands in for the C heap functions, the write and send calls and operator new: each replacement
 * first adds to the calling thread's current Counts, then does the real work. A thread-local
 * pointer links the two halves; CountScope points it at its own Counts and restores the previous
 * value when destroyed, so scopes must end in reverse order on the thread that opened them. With
 * no scope open the pointer is null and calls are merely forwarded. Forwarding goes to the __libc_
 * entry points or raw system calls, because the ordinary names would lead back here.
 */
#include "counters.h"

#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

extern "C" {
// glibc's own names for its allocator, declared by hand.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace qfault {
namespace {

// Constant-initialised, so reading it from inside malloc needs no set-up.
thread_local Counts* t_counts = nullptr;

void note_allocation() {
  if (t_counts != nullptr) ++t_counts->allocations;
}

void note_write(int fd, size_t n) {
  // Descriptors 0 to 2 are left out. The size is added before the call is made, so a write that
  // fails or is cut short still counts in full.
  if (t_counts != nullptr && fd > STDERR_FILENO) {
    ++t_counts->writes;
    t_counts->bytes += n;
  }
}

ssize_t result(long r) { return static_cast<ssize_t>(r); }

// The throwing forms of operator new may not return null, so a failed allocation becomes bad_alloc
// here.
void* checked(void* p) {
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

// The old pointer is saved before being replaced. While an inner scope lives the outer one
// receives nothing, and the inner totals are not added to it afterwards.
CountScope::CountScope() : outer_(t_counts) { t_counts = &counts_; }
CountScope::~CountScope() { t_counts = outer_; }

}  // namespace qfault

using qfault::note_allocation;
using qfault::note_write;
using qfault::result;

// --- Heap ---------------------------------------------------------------------

extern "C" {

void* malloc(size_t n) {
  note_allocation();
  return __libc_malloc(n);
}

void* calloc(size_t count, size_t n) {
  note_allocation();
  return __libc_calloc(count, n);
}

void* realloc(void* p, size_t n) {
  note_allocation();
  return __libc_realloc(p, n);
}

void* memalign(size_t alignment, size_t n) {
  note_allocation();
  return __libc_memalign(alignment, n);
}

void* aligned_alloc(size_t alignment, size_t n) {
  note_allocation();
  return __libc_memalign(alignment, n);
}

int posix_memalign(void** out, size_t alignment, size_t n) {
  note_allocation();
  void* p = __libc_memalign(alignment, n);
  // The error is the return value, and *out is left untouched.
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

// --- Writes -------------------------------------------------------------------

ssize_t write(int fd, const void* data, size_t n) {
  note_write(fd, n);
  return result(::syscall(SYS_write, fd, data, n));
}

ssize_t writev(int fd, const iovec* iov, int count) {
  size_t n = 0;
  for (int i = 0; i < count; ++i) n += iov[i].iov_len;
  note_write(fd, n);
  return result(::syscall(SYS_writev, fd, iov, count));
}

ssize_t send(int fd, const void* data, size_t n, int flags) {
  note_write(fd, n);
  // A send is a sendto without an address.
  return result(::syscall(SYS_sendto, fd, data, n, flags, nullptr, 0));
}

ssize_t sendto(int fd, const void* data, size_t n, int flags, const sockaddr* to,
               socklen_t to_len) {
  note_write(fd, n);
  return result(::syscall(SYS_sendto, fd, data, n, flags, to, to_len));
}

ssize_t sendmsg(int fd, const msghdr* m, int flags) {
  size_t n = 0;
  for (size_t i = 0; i < m->msg_iovlen; ++i) n += m->msg_iov[i].iov_len;
  note_write(fd, n);
  return result(::syscall(SYS_sendmsg, fd, m, flags));
}

}  // extern "C"

// --- operator new, every form ---------------------------------------------------

void* operator new(size_t n) {
  // Calls __libc_malloc directly; going through malloc above would count one new twice.
  note_allocation();
  return qfault::checked(__libc_malloc(n));
}
void* operator new[](size_t n) {
  note_allocation();
  return qfault::checked(__libc_malloc(n));
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  note_allocation();
  return __libc_malloc(n);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  note_allocation();
  return __libc_malloc(n);
}
void* operator new(size_t n, std::align_val_t a) {
  note_allocation();
  return qfault::checked(__libc_memalign(static_cast<size_t>(a), n));
}
void* operator new[](size_t n, std::align_val_t a) {
  note_allocation();
  return qfault::checked(__libc_memalign(static_cast<size_t>(a), n));
}
// glibc's free takes blocks from malloc and memalign alike, so every form of delete ends here and
// can ignore size and alignment. Releases are not counted.
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { __libc_free(p); }
