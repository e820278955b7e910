// A sample consumer receipt as the library's frame builders make it: logo,
// header, items, total, barcode, Code 128, QR code, drawer and cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<std::vector<uint8_t>> sample_receipt_frames();
// Builds every frame of the receipt once; returns the total length.
size_t build_sample_receipt();
