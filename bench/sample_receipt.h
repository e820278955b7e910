// A sample consumer receipt: logo, header, items, total, EAN-13, Code 128,
// QR code, drawer and cut, the same picture from every sender. Built by the
// library's frame builders, sent through the exports and the printer object,
// and described as JSON for the other libraries' senders (bench/peers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

std::vector<std::vector<uint8_t>> sample_receipt_frames();
// Builds every frame of the receipt once; returns the total length.
size_t build_sample_receipt();

// Sends the receipt through the exports on the connection that is open: one
// call per line. True when every call reported 1.
bool send_sample_receipt_by_line();
// The receipt through the printer object, in one job (one write), confirmed
// by a status reply when asked. True when every call succeeded.
struct qm_printer;
bool send_sample_receipt_job(qm_printer* p, bool confirm);

// Export calls (and frames) of the receipt line by line.
inline constexpr int kSampleReceiptCallsByLine = 16;

// The receipt's content and layout as JSON.
std::string sample_receipt_json();
