// The two sample documents of the test bench, a consumer receipt and a daily
// sales report, printed through the library. Plain C++: the virtual
// printer's tests print them without the window.
#pragma once

#include <string>

namespace samples {

// The consultation URL of the sample receipt (327 characters): the page
// address, then nine query parameters carrying the access key.
extern const char kConsultationUrl[];
// The receipt's 44-digit access key as 22 two-digit numbers with commas,
// the form ImprimeCode128C takes.
extern const char kAccessKeyPairs[];
// The same key as 44 digits.
extern const char kAccessKeyDigits[];

// The calls of the sample receipt: logo 1, three centred text blocks in
// font B with the access key as Code 128 (two symbols for the model "RQ50")
// and the QR code of the URL (the two-dimensional symbol command for
// "RQ12-F", "RQ12-D" and "RQ33-F") between them, and a cut. `model` is the
// model list's text; `pairs` is a writable Windows-1252 copy of the pairs,
// which the library splits in place.
void print_receipt(const std::string& model, char* pairs);

// The calls of the sample report: logo 2, three centred text blocks in
// font B, and a cut.
void print_report(const std::string& model);

// The text blocks, exactly as sent (Windows-1252, every line ended by a line
// feed); for tests and for showing the documents elsewhere.
const std::string& receipt_block(int n);  // 1 to 3
const std::string& report_block(int n);   // 1 to 3

}  // namespace samples
