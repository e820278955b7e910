/*
 * Runs nm through the shell and parses each output line into a name and type letter.
 */
#include "exported_symbols.h"

#include <cstdio>

namespace qtest {

// The defined dynamic symbols, with their nm type letters.
std::set<std::pair<std::string, char>> exported_symbols(const std::string& file) {
  std::set<std::pair<std::string, char>> out;
  const std::string command = "nm -D --defined-only '" + file + "' 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    char address[64], type = 0, name[400];
    if (std::sscanf(line, "%63s %c %399s", address, &type, name) == 3) out.insert({name, type});
  }
  // When nm exits with an error, lines already parsed are dropped, so callers get an empty set,
  // not a partial one.
  if (pclose(p) != 0) out.clear();
  return out;
}

}  // namespace qtest
