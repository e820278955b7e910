// The library file exports exactly its build's functions, by their plain
// names, and nothing else (no C++ symbols, no helpers).
#include <cstdio>
#include <set>
#include <string>

#include "fixtures.h"

namespace qtest {
namespace {

const std::set<std::string> kExports = {
#if QUILLMAR_EARLIER_BUILD
    "AbrePortaSerial", "FechaPortaSerial", "AbreSocket", "FechaSocket",
    "AcionaGuilhotina", "Abre_Gaveta", "ImprimeAutoTeste", "ImprimeLogoNV",
    "Le_Status", "Le_Status_Gaveta",
    "ComandoTx", "separa", "concat", "strlen1",
    "ImprimeTexto", "ImprimeTxFormatado",
    "ImprimeCodigoBarras", "ImprimeCodigoBarras_C", "ImprimeCode128C", "ImprimeCode128_C",
    "ImprimeCodigoQRCODE",
#else
    "AbrePortaSerial", "FechaPortaSerial", "AbreSocket", "FechaSocket",
    "AcionaGuilhotina", "Abre_Gaveta", "ImprimeAutoTeste", "ImprimeLogoNV",
    "Le_Status", "Le_Status_Gaveta",
    "ComandoTx", "separa", "concat", "strlen1", "Le_VersaoDLL",
    "ImprimeTexto", "ImprimeTextoLF", "ImprimeTexto180", "ImprimeTextoInvertido",
    "ImprimeTxFormatado",
    "ImprimeCodigoBarras", "ImprimeCodigoBarras_C", "ImprimeCode128C", "ImprimeCode128_C",
    "ImprimeQRCODE_M1", "ImprimeQRCODE_M2", "ImprimePDF417_M2", "ImprimeDataMatrix_M2",
#endif
};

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
  std::set<std::string> names;
  bool node_defined = false;
  for (const auto& [symbol, type] : DefinedDynamicSymbols(QUILLMAR_LIBRARY_FILE)) {
    if (symbol == node && type == 'A') {
      node_defined = true;
      continue;
    }
    const size_t at = symbol.find("@@");
    const std::string name = symbol.substr(0, at);
    EXPECT_EQ('T', type) << symbol << " is exported but is no function";
    EXPECT_EQ(node, at == std::string::npos ? "" : symbol.substr(at + 2))
        << name << " carries no version node, or another one";
    names.insert(name);
  }
  EXPECT_TRUE(node_defined) << "no version node " << node;
  EXPECT_EQ(kExports, names);
}

}  // namespace
}  // namespace qtest
