// What the Windows sources share beyond the contract: the record behind
// failure_text().
#pragma once

#include "deadline.h"  // winsock2.h, then windows.h
#include "platform.h"

namespace quillmar::platform {

// Each records why a call failed and returns false, so that a failing path
// reads `return failed(GetLastError());`. The library calls this layer one
// call at a time (under its lock), so one record serves.
bool failed(DWORD error);  // a system or Windows Sockets error code
bool timed_out(int timeout_ms);
bool refused(const char* words);  // words with static storage

}  // namespace quillmar::platform
