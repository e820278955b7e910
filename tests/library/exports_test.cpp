// The library file exports exactly its build's functions, by their plain
// names, and nothing else (no C++ symbols, no helpers).
#include <cstdio>
#include <set>
#include <string>

#include "export_names.h"
#include "fixtures.h"

namespace qtest {
namespace {

// name -> nm type letter, for every defined dynamic symbol of the file.
std::set<std::pair<std::string, char>> DefinedDynamicSymbols(const std::string& file) {
  std::set<std::pair<std::string, char>> out;
  const std::string command = "nm -D --defined-only '" + file + "' 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    char address[64], type = 0, name[400];
    if (std::sscanf(line, "%63s %c %399s", address, &type, name) == 3) out.insert({name, type});
  }
  EXPECT_EQ(0, pclose(p)) << command;
  return out;
}

// Every export carries this build's version node, QUILLMAR_<major>.<minor>,
// which the file also defines: a program linked against the other build asks
// for the other node and does not load this file.
std::string VersionNode() {
  return "QUILLMAR_" + std::to_string(QUILLMAR_VERSION_MAJOR) + "." +
         std::to_string(QUILLMAR_VERSION_MINOR);
}

TEST(Exports, ExactlyTheFunctionsOfThisBuild) {
  ASSERT_FALSE(kExports.empty()) << "no export list for this build";
  const std::string node = VersionNode();
  std::set<std::string> names, printer_names;
  bool node_defined = false, printer_node_defined = false;
  for (const auto& [symbol, type] : DefinedDynamicSymbols(QUILLMAR_LIBRARY_FILE)) {
    if (symbol == node && type == 'A') {
      node_defined = true;
      continue;
    }
    if (symbol == kPrinterNode && type == 'A') {
      printer_node_defined = true;
      continue;
    }
    const size_t at = symbol.find("@@");
    const std::string name = symbol.substr(0, at);
    const std::string version = at == std::string::npos ? "" : symbol.substr(at + 2);
    EXPECT_EQ('T', type) << symbol << " is exported but is no function";
    // The 28 calls under the build's node, the printer object's under its own.
    if (name.rfind("qm_", 0) == 0) {
      EXPECT_EQ(kPrinterNode, version) << name << " carries no version node, or another one";
      printer_names.insert(name);
    } else {
      EXPECT_EQ(node, version) << name << " carries no version node, or another one";
      names.insert(name);
    }
  }
  EXPECT_TRUE(node_defined) << "no version node " << node;
  EXPECT_EQ(!kPrinterExports.empty(), printer_node_defined) << kPrinterNode;
  EXPECT_EQ(kExports, names);
  EXPECT_EQ(kPrinterExports, printer_names);
}

}  // namespace
}  // namespace qtest
