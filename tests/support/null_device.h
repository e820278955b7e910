// A null device of this test process's own.
//
// The library holds a port for exclusive use with flock, and a lock belongs
// to the inode: every process that opens "/dev/null" as its port competes
// for the same lock, so tests running in parallel would refuse each other.
// Where the process may make device nodes (root, as in CI), this makes a
// node of the same driver (character device 1:3) in a private directory,
// with an inode and a lock of its own; elsewhere it falls back to
// "/dev/null" itself.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qtest {

inline const std::string& null_device_path() {
  static const std::string path = [] {
    char dir[] = "/tmp/quillmar-null-XXXXXX";
    if (::mkdtemp(dir) != nullptr) {
      std::string node = std::string(dir) + "/null";
      if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
          ::close(fd);
          static std::string keep;
          keep = node;
          std::atexit([] {
            ::unlink(keep.c_str());
            ::rmdir(keep.substr(0, keep.rfind('/')).c_str());
          });
          return node;
        }
        ::unlink(node.c_str());
      }
      ::rmdir(dir);
    }
    return std::string("/dev/null");
  }();
  return path;
}

}  // namespace qtest
