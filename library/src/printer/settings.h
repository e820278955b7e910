// qm_open's settings: its options string read against qm_open's table
// (option_tables.cpp) into what opening the printer needs.
#pragma once

#include <string>

#include "core/models.h"
#include "core/text_encoding.h"
#include "core/transport.h"
#include "platform/platform.h"

namespace quillmar {

struct Settings {
  int profile = 0;
  bool model_given = false, profile_given = false;
  std::string model;  // model= as given, for reasons
  int paper = 80;
  bool paper_given = false;
  bool auto_model = false;  // model=auto: ask the printer once connected
  const model_database::Model* database_model = nullptr;  // model= of the database
  int baud = 0;                                           // the profile's
  platform::Flow flow = platform::Flow::kNone;
  int timeout_ms = -1;
  MemoryReplies replies;
  TextDrawing drawing = TextDrawing::kAuto;
  bool double_byte_given = false;
  const char* double_byte = nullptr;
  int kanji_code = -1;
};

// Reads qm_open's `text` for a target that is a serial line (`serial`), or
// takes the model's network profile (`network`: tcp: and memory:); false
// with the reason for what the table refuses, an unknown model, model= and
// profile= together, or baud= or flow= off a serial line.
bool parse_settings(const char* text, bool serial, bool network, Settings* s, std::string* reason);

}  // namespace quillmar
