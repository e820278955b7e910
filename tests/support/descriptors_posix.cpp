/*
 * Counts /proc/self/fd entries; ".", ".." and the scan's own descriptor add three.
 */
#include "descriptors.h"

#include <dirent.h>

namespace qtest {

size_t open_descriptors() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

}  // namespace qtest
