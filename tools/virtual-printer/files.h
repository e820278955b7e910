// Files the printer writes into directories that others may write to too
// (--out, --logos): whole or not at all, and never through a link planted
// at a name it uses.
#pragma once

#include <functional>
#include <string>

#include "bitmap.h"

namespace qvp {

// Writes `path` whole or not at all. `write` makes the file at the name it
// is given, inside a directory of our own created beside `path` (mkdtemp:
// a name nobody can guess, mode 0700, made with O_EXCL semantics), so no
// link planted in the shared directory is ever followed; the finished file
// is then renamed over `path`, which replaces a link there instead of
// writing through it. False, with the reason in `error`, on failure; then
// nothing is left behind.
bool write_file_whole(const std::string& path,
                      const std::function<bool(const std::string& name)>& write,
                      std::string* error);
// write_png by way of write_file_whole.
bool write_png_whole(const std::string& path, const Bitmap& b, std::string* error);

}  // namespace qvp
