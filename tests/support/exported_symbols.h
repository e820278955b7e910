// What a shared library file exports, read from the file itself: the ELF
// dynamic symbol table on Linux, the PE export table on Windows.
#pragma once

#include <set>
#include <string>
#include <utility>

namespace qtest {

// name -> kind, for every symbol the file exports: 'T' for a function (code),
// another letter for anything else. Empty when the file cannot be read.
std::set<std::pair<std::string, char>> exported_symbols(const std::string& file);

}  // namespace qtest
