// Windows has no descriptor limit to lower: the calls exist so that the
// suite compiles, and fail. The test that needs them is skipped under Wine.
#pragma once

#include <errno.h>

typedef unsigned long rlim_t;
struct rlimit {
  rlim_t rlim_cur;
  rlim_t rlim_max;
};
enum { RLIMIT_NOFILE = 7 };

inline int getrlimit(int, rlimit*) {
  errno = ENOSYS;
  return -1;
}
inline int setrlimit(int, const rlimit*) {
  errno = ENOSYS;
  return -1;
}
