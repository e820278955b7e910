// What the POSIX sources share beyond the contract: keeping descriptors off
// 0, 1 and 2.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "deadline.h"
#include "failure.h"  // failed(), timed_out(), refused()
#include "platform.h"

namespace quillmar::platform {

// The descriptor moved to 3 or above (the original closed); -1 stays -1.
int above_standard_descriptors(int fd);

}  // namespace quillmar::platform
