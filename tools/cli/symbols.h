// Symbols the printer object has no call for, built here and sent with
// qm_raw: PDF417, DataMatrix and QR codes in the GS Z / ESC Z dialect, and
// Code 128 in code set C from pairs of digits (a 00 pair is a NUL byte,
// which qm_barcode's text cannot carry).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qcli {

// The most data bytes ESC Z carries (its length is two bytes; the printers
// take this much).
inline constexpr size_t kSymbolDataMax = 7089;

// GS Z t, ESC Z p1 p2 p3 nL nH, the data. `type` 0 PDF417, 1 DataMatrix, 2 QR.
std::vector<uint8_t> escz_symbol(uint8_t type, uint8_t p1, uint8_t p2, uint8_t p3,
                                 const std::string& data);

// ESC Z's parameters from the command's options.
std::vector<uint8_t> qr_escz(int model, char level, int size, const std::string& data);
std::vector<uint8_t> pdf417_escz(int columns, int ratio, int level, const std::string& data);
std::vector<uint8_t> datamatrix_escz(int height, int width, int size, const std::string& data);

// The most pairs one Code 128 symbol holds: GS k 73 counts its data in one
// byte, the code set selector included.
inline constexpr size_t kCode128MaxPairs = 126;

// GS w, GS h, GS H 0 (no digits printed), GS k 73 n {C and the pairs, CR LF.
std::vector<uint8_t> code128c(const std::vector<uint8_t>& pairs, int module_width, int height_dots);

}  // namespace qcli
