// The null device as a Windows program names it: NUL takes every byte
// written and reads as its end of file. Every process may open it, so
// parallel tests never refuse each other.
#pragma once

#include <string>

namespace qtest {

inline const std::string& null_device_path() {
  static const std::string path = "NUL";
  return path;
}

}  // namespace qtest
