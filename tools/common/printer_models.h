// The printer models the test bench and the quillmar command offer by name,
// with the model profile each takes on a serial line and over TCP (the
// library's `modelo`): two models run the serial line at 9600 bit/s
// (profile 3) but take profile 1 over TCP.
#pragma once

namespace quillmar {

struct PrinterModel {
  const char* name;
  int serial;
  int tcp;
};

inline constexpr PrinterModel kPrinterModels[] = {
    {"RQ41-A", 0, 0}, {"RQ41-B", 0, 0}, {"RQ41-C", 0, 0}, {"RQ27-G", 1, 1}, {"RQ50", 1, 1},
    {"RV50", 1, 1},   {"RQ12-F", 3, 1}, {"RQ12-D", 1, 1}, {"RQ33-F", 3, 1}, {"RQ41-H", 2, 2},
    {"RQ70-C", 0, 0}, {"RQ36-C", 0, 0}, {"RQ15-J", 0, 0},
};

}  // namespace quillmar
