// How many columns of the paper a text takes as the printer prints it: what
// lays text out in columns (qm_columns, qm_row, qm_rule) counts with this.
#pragma once

#include <string_view>

#include "core/profiles.h"
#include "core/text_encoding.h"

namespace quillmar {

// The columns `utf8` (one line: no LF) takes on a printer of `profile` in
// `state` (left unchanged), in columns of the font in force at normal width,
// `column_dots` dots each. It is measured on the bytes the encoder would send:
// each character of a code table is one column, a double-byte character
// two, each "?" one, and all of them count `state.width` times (double-width
// characters count double); a drawn run takes its width in dots, rounded up
// to whole columns. Code table and mode switches take none.
int text_columns(const Profile& profile, const TextState& state, std::string_view utf8,
                 int column_dots);

}  // namespace quillmar
