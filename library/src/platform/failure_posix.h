// What the POSIX sources share beyond the contract: the record behind
// failure_text(), and keeping descriptors off 0, 1 and 2.
#pragma once

namespace quillmar::platform {

// Each records why a call failed and returns false, so that a failing path
// reads `return failed(errno);`. The library calls this layer one call at a
// time (under its lock), so one record serves.
bool failed(int error);
bool timed_out(int timeout_ms);
bool refused(const char* words);  // words with static storage

// The descriptor moved to 3 or above (the original closed); -1 stays -1.
int above_standard_descriptors(int fd);

}  // namespace quillmar::platform
