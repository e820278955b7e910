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

// The printer object's calls (quillmar_printer.h): the current build only,
// under a version node of their own.
inline const std::set<std::string> kPrinterExports = {
#if !QUILLMAR_EARLIER_BUILD
    "qm_open",
    "qm_close",
    "qm_error",
    "qm_text",
    "qm_raw",
    "qm_cut",
    "qm_feed",
    "qm_style",
    "qm_image",
    "qm_store_logos",
    "qm_logo",
    "qm_self_test",
    "qm_barcode",
    "qm_qr",
    "qm_drawer",
    "qm_begin",
    "qm_end",
    "qm_abort",
    "qm_status",
    "qm_memory",
    "qm_memory_clear",
    "qm_paper",
    "qm_model_profile",
    "qm_model_name",
    "qm_to_printer_text",
    "qm_barcode_data",
    "qm_pdf417",
    "qm_datamatrix",
    "qm_status_ask",
    "qm_option_range",
    "qm_model_facts_at",
    "qm_identify",
    "qm_state_from_replies",
    "qm_row",
    "qm_columns",
    "qm_rule",
    "qm_density",
    "qm_buzzer",
    "qm_qr_picture",
    "qm_option_at",
    "qm_version",
    "qm_version_parts",
    "qm_list_devices",
    "qm_device_id",
#endif
};
inline constexpr const char* kPrinterNode = "QUILLMAR_PRINTER_1";

}  // namespace qtest
