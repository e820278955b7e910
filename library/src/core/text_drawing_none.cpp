#include "core/text_drawing.h"

namespace quillmar {

bool drawing_available() { return false; }

// Leaves both outputs untouched, so read them only after a true result.
bool bidi_levels(const std::u32string&, std::vector<uint8_t>&, bool*) { return false; }

bool draw_run(const std::u32string&, const std::vector<uint8_t>&, bool, Band&,
              std::string* reason) {
  if (reason != nullptr) *reason = "this build draws no text";
  return false;
}

char32_t compose_pair(char32_t, char32_t) { return 0; }

std::string drawing_font_for(char32_t) { return {}; }

}  // namespace quillmar
