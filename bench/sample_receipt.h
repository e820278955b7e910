// A sample consumer receipt: logo, header, items, total, barcode, Code 128,
// QR code, drawer and cut. Built by the library's frame builders, sent through
// the exports, and described as JSON for the other libraries' senders
// (bench/peers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

std::vector<std::vector<uint8_t>> sample_receipt_frames();
// Builds every frame of the receipt once; returns the total length.
size_t build_sample_receipt();

// Sends the receipt through the exports on the connection that is open: one
// call per line, or with the text lines from the company name to the total
// joined into one ImprimeTexto. True when every call reported 1.
bool send_sample_receipt_by_line();
bool send_sample_receipt_joined();
// The receipt through the printer object, in one job (one write), confirmed
// by a status reply when asked. True when every call succeeded.
struct qm_printer;
bool send_sample_receipt_job(qm_printer* p, bool confirm);

// Export calls each sender makes (Code 128 sends two frames in one call).
inline constexpr int kSampleReceiptCallsByLine = 15;
inline constexpr int kSampleReceiptCallsJoined = 8;

// The receipt's content and layout as JSON.
std::string sample_receipt_json();
