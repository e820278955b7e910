// The descriptors (on Windows: handles, sockets among them) this process
// holds open, for tests that show nothing leaks.
#pragma once

#include <cstddef>

namespace qtest {

size_t open_descriptors();

}  // namespace qtest
