// The functions each build of the library exports, by their plain names.
#pragma once

#include <set>
#include <string>

namespace qtest {

inline const std::set<std::string> kExports = {
#if QUILLMAR_EARLIER_BUILD
    "AbrePortaSerial",
    "FechaPortaSerial",
    "AbreSocket",
    "FechaSocket",
    "AcionaGuilhotina",
    "Abre_Gaveta",
    "ImprimeAutoTeste",
    "ImprimeLogoNV",
    "Le_Status",
    "Le_Status_Gaveta",
    "ComandoTx",
    "separa",
    "concat",
    "strlen1",
    "ImprimeTexto",
    "ImprimeTxFormatado",
    "ImprimeCodigoBarras",
    "ImprimeCodigoBarras_C",
    "ImprimeCode128C",
    "ImprimeCode128_C",
    "ImprimeCodigoQRCODE",
#else
    "AbrePortaSerial",
    "FechaPortaSerial",
    "AbreSocket",
    "FechaSocket",
    "AcionaGuilhotina",
    "Abre_Gaveta",
    "ImprimeAutoTeste",
    "ImprimeLogoNV",
    "Le_Status",
    "Le_Status_Gaveta",
    "ComandoTx",
    "separa",
    "concat",
    "strlen1",
    "Le_VersaoDLL",
    "ImprimeTexto",
    "ImprimeTextoLF",
    "ImprimeTexto180",
    "ImprimeTextoInvertido",
    "ImprimeTxFormatado",
    "ImprimeCodigoBarras",
    "ImprimeCodigoBarras_C",
    "ImprimeCode128C",
    "ImprimeCode128_C",
    "ImprimeQRCODE_M1",
    "ImprimeQRCODE_M2",
    "ImprimePDF417_M2",
    "ImprimeDataMatrix_M2",
#endif
};

}  // namespace qtest
