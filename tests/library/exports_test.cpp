// The library file exports exactly its build's functions, by their plain
// names, and nothing else (no C++ symbols, no helpers).
#include <set>
#include <string>

#include "exported_symbols.h"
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

TEST(Exports, ExactlyTheFunctionsOfThisBuild) {
  ASSERT_FALSE(kExports.empty()) << "no export list for this build";
  std::set<std::string> names;
  for (const auto& [name, type] : exported_symbols(QUILLMAR_LIBRARY_FILE)) {
    EXPECT_EQ('T', type) << name << " is exported but is no function";
    names.insert(name);
  }
  EXPECT_EQ(kExports, names);
}

}  // namespace
}  // namespace qtest
