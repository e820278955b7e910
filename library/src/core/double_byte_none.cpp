/*
 * Refuses every character, ASCII or not, for builds without iconv.
 */
#include "core/double_byte.h"

namespace quillmar {

// No argument is read, so a null encoding also gives false.
bool double_byte_encode(const char*, char32_t, std::string&) { return false; }

}  // namespace quillmar
