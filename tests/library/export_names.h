// The functions each build of the library exports, by their plain names:
// the ones both builds share, then each build's own.
#pragma once

#include <set>
#include <string>

namespace qtest {

inline const std::set<std::string> kExports = {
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
#if QUILLMAR_EARLIER_BUILD
    "ImprimeCodigoQRCODE",
#else
    "Le_VersaoDLL",
    "ImprimeTextoLF",
    "ImprimeTexto180",
    "ImprimeTextoInvertido",
    "ImprimeQRCODE_M1",
    "ImprimeQRCODE_M2",
    "ImprimePDF417_M2",
    "ImprimeDataMatrix_M2",
#endif
};

}  // namespace qtest
