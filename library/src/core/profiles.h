// The printer profiles, one row each, and the printer models that map onto
// them: what differs between printers is read from here and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "quillmar_models.h"

namespace quillmar {

namespace model_database {
struct Model;
}

// How a profile asks for status, and how its reply reads.
enum class StatusRequest : uint8_t {
  kRealTime,     // DLE EOT 1 (printer), 2 (offline cause), 4 (paper sensor)
  kPaperSensor,  // ESC v 1: 00 paper present, 04 paper out
  kNone,
};

// ESC t numbers in the common numbering: PC437 0, Katakana 1, PC850 2,
// PC860 3, PC863 4, PC865 5, PC857 13, ISO-8859-7 15, Windows-1252 16,
// PC866 17, PC852 18, PC858 19, ISO-8859-2 39, ISO-8859-15 40, Windows-1250
// 45, -1251 46, -1253 47, -1254 48, -1255 49, -1257 51, -1258 52. Ties go to
// the Windows tables (1252 first, the table the library has always
// selected), then the ISO ones, then the DOS ones.
inline constexpr int16_t kCommonTables[] = {16, 45, 46, 47, 48, 49, 51, 52, 39, 15, 40,
                                            2,  19, 0,  3,  4,  5,  18, 17, 13, 1,  -1};

// A profile's row. What a row of kProfiles leaves out is what the profiles
// share: 115200 bit/s, 80 mm paper at 203 dpi (48 and 64 columns), bands of
// 256 rows, the common code tables.
struct Profile {
  int number = 0;                                   // the model profile, quillmar.h's modelo
  unsigned serial_baud = 115200;                    // the serial speed it runs at
  StatusRequest status = StatusRequest::kRealTime;  // how Le_Status and qm_status ask
  // DLE EOT 1 bytes outside Le_Status's table read as online (24): printers
  // of profile 0 answer so.
  bool odd_reply_online = false;
  int paper_dots = 576;     // 80 mm paper at 203 dpi
  int columns_a = 48;       // characters per line, font A (12 x 24)
  int columns_b = 64;       // font B (9 x 17)
  int max_band_rows = 256;  // the tallest GS v 0 band the printer takes
  // ESC t numbers of the code tables it has, ending in -1; where two tables
  // hold a run of text equally far, the one listed first is chosen.
  const int16_t* code_tables = kCommonTables;
  // The double-byte mode (FS & on, FS . off): the iconv name of its encoding
  // ("GB18030", "BIG5", "SHIFT_JIS", "EUC-KR"); null for a printer without.
  const char* double_byte = nullptr;
  // FS C n sent before double-byte text (Shift_JIS printers: 1); -1 none.
  int kanji_code = -1;
  // The ESC t n the printer takes for each of code_tables, in the same
  // order (a database model's own numbers); null: code_tables' numbers.
  const int16_t* escpos_numbers = nullptr;
  // The database model the profile was made from (models.h); null for the
  // profiles of this file, which have every feature.
  const model_database::Model* model = nullptr;
};

inline constexpr Profile kProfiles[] = {
    {.number = 0, .odd_reply_online = true},
    {.number = 1},
    {.number = 2, .status = StatusRequest::kPaperSensor},
    {.number = 3, .serial_baud = 9600, .max_band_rows = 128},
};

// A profile number outside the table asks for no status (as Le_Status has
// none for it) and otherwise behaves as profile 0.
inline constexpr Profile kUnknownProfile = {.number = -1, .status = StatusRequest::kNone};

inline const Profile& profile(int32_t number) {
  for (const Profile& p : kProfiles) {
    if (p.number == number) return p;
  }
  return kUnknownProfile;
}

// 58 mm paper: 384 dots, 32 and 42 columns.
inline constexpr int kNarrowPaperDots = 384;
inline constexpr int kNarrowColumnsA = 32;
inline constexpr int kNarrowColumnsB = 42;

// The printer models by name, with the profile each takes on a serial line
// and over TCP: the public list of quillmar_models.h.
using PrinterModel = qm_model;
inline constexpr PrinterModel kPrinterModels[] = QM_MODELS;

inline const PrinterModel* find_model(const char* name) {
  if (name == nullptr) return nullptr;
  for (const PrinterModel& m : kPrinterModels) {
    if (std::strcmp(m.name, name) == 0) return &m;
  }
  return nullptr;
}

}  // namespace quillmar
