// What the Windows sources share: the system headers in their order, and
// the record behind failure_text().
#pragma once

#include "deadline.h"  // winsock2.h, then windows.h
#include "failure.h"   // failed(), timed_out(), refused()
#include "platform.h"
