// quillmar devices: the printer nodes and serial ports present, with the
// target each is opened by and, where it cannot be, why and what to do.
#pragma once

#include "cli.h"

namespace qcli {

class Printer;

int list_devices(const Parsed& options, Printer* printer);

}  // namespace qcli
