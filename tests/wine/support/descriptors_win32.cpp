#include "descriptors.h"

#include <windows.h>

#include <cstdint>

namespace qtest {

// Every handle value that names an open object, probed in order (handle
// values are multiples of 4, the lowest free one taken first) until a long
// run of free values. Under Wine GetProcessHandleCount reports 0, and
// /proc/self/fd would be the wineserver's, shared by every Wine process.
size_t open_descriptors() {
  size_t n = 0;
  unsigned free_run = 0;
  for (uintptr_t value = 4; free_run < 1024; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
      ++n;
      free_run = 0;
    } else {
      ++free_run;
    }
  }
  return n;
}

}  // namespace qtest
