// The printing families through qm_, over every kind of target: text in
// UTF-8 turned into Windows-1252, styles that stay and are sent only when
// they change, the paper, the drawer, stored logos, the self test, raw
// bytes, barcodes checked before they go, and QR codes. Each case makes its
// calls (checking each result and reason) and names every byte the printer
// receives; a refused call sends nothing.
#include <string>

#include "printer_fixture.h"

namespace qmtest {
namespace {

struct Family {
  const char* name;
  void (*calls)(qm_printer* p);
  const char* bytes;  // what the printer receives, in hex
  const char* options = "";
  Bytes (*expected)() = nullptr;  // instead of `bytes`, for long ones
};
void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

std::string reason(qm_printer* p) { return qm_error(p); }

// A call refused with QM_EINVAL and a reason naming `word`.
#define EXPECT_REFUSED(call, word)      \
  do {                                  \
    EXPECT_EQ(QM_EINVAL, (call));       \
    EXPECT_TRUE(Says(reason(p), word)); \
  } while (0)

const Family kFamilies[] = {
    // --- Text ----------------------------------------------------------------
    // The first text selects Windows-1252 (ESC t 16); no line feed is added.
    // ASCII is the same in every table: it selects none.
    {"text_no_line_feed_added", [](qm_printer* p) { EXPECT_EQ(QM_OK, qm_text(p, "Hi")); }, "48 69"},
    {"text_line_feed_feeds", [](qm_printer* p) { EXPECT_EQ(QM_OK, qm_text(p, "Hi\nyo\n")); },
     "48 69 0A 79 6F 0A"},
    {"text_table_selected_once",
     [](qm_printer* p) {
       EXPECT_EQ(QM_OK, qm_text(p, "á"));
       EXPECT_EQ(QM_OK, qm_text(p, "é"));
       EXPECT_EQ("", reason(p));
     },
     "1B 74 10 E1 E9"},
    {"text_latin_letters", [](qm_printer* p) { EXPECT_EQ(QM_OK, qm_text(p, "Café Nação ü ß\n")); },
     "1B 74 10 43 61 66 E9 20 4E 61 E7 E3 6F 20 FC 20 DF 0A"},
    // Windows-1252's own characters in 80..9F.
    {"text_windows_1252_high",
     [](qm_printer* p) { EXPECT_EQ(QM_OK, qm_text(p, "€ “x” – … Š œ ™")); },
     "1B 74 10 80 20 93 78 94 20 96 20 85 20 8A 20 9C 20 99"},
    // Each run in a table that holds it: Greek in Windows-1253 (ESC t 47),
    // then back to Windows-1252 for the z with caron.
    {"text_each_run_in_a_table_that_holds_it",
     [](qm_printer* p) {
       EXPECT_EQ(QM_OK, qm_text(p, "Ωxž"));
       EXPECT_EQ("", reason(p)) << "valid text needs no reason";
     },
     "1B 74 2F D9 78 1B 74 10 9E"},
    // Each invalid byte is one "?"; the call succeeds and the reason says so.
    {"text_invalid_bytes",
     [](qm_printer* p) {
       EXPECT_EQ(QM_OK, qm_text(p,
                                "a\xFF"
                                "b\xC3"));
       EXPECT_TRUE(Says(reason(p), "2 invalid UTF-8 bytes"));
     },
     "61 3F 62 3F"},
    // An overlong form, a surrogate, and a sequence cut short before "A"
    // (the "A" is kept).
    {"text_overlong_surrogate_cut_short",
     [](qm_printer* p) {
       EXPECT_EQ(QM_OK, qm_text(p,
                                "\xC0\xAF|\xED\xA0\x80|\xE2\x82"
                                "A"));
       EXPECT_TRUE(Says(reason(p), "invalid"));
     },
     "3F 3F 7C 3F 3F 3F 7C 3F 3F 41"},
    {"text_null_refused",
     [](qm_printer* p) {
       EXPECT_REFUSED(qm_text(p, nullptr), "NULL");
       EXPECT_EQ(QM_OK, qm_text(p, "ok"));
     },
     "6F 6B"},

    // --- Styles --------------------------------------------------------------
    {"style_combined_in_one_call",
     [](qm_printer* p) {
       EXPECT_EQ(QM_OK, qm_style(p,
                                 "bold=1,underline=2,font=b,align=center,reverse=1,"
                                 "upside_down=1,width=2,height=3"));
     },
     "1B 45 01 1B 2D 02 1B 4D 01 1B 61 01 1D 42 01 1B 7B 01 1D 21 12"},
    {"style_sizes_from_1_to_8",
     [](qm_printer* p) {
       EXPECT_EQ(QM_OK, qm_style(p, "width=8,height=8"));
       EXPECT_EQ(QM_OK, qm_style(p, "width=1,height=1"));
     },
     "1D 21 77 1D 21 00"},
    // The printer's modes are unknown until set: the first setting is sent
    // even when it is the power-on value.
    {"style_unknown_modes_are_sent", [](qm_printer* p) { EXPECT_EQ(QM_OK, qm_style(p, "bold=0")); },
     "1B 45 00"},
    {"style_only_what_changes_is_sent",
     [](qm_printer* p) {
       EXPECT_EQ(QM_OK, qm_style(p, "bold=1,underline=1"));
       EXPECT_EQ(QM_OK, qm_style(p, "bold=1"));  // nothing
       EXPECT_EQ(QM_OK, qm_style(p, "bold=1,underline=0,width=2"));
       EXPECT_EQ(QM_OK, qm_style(p, "width=2,height=1"));  // nothing
       EXPECT_EQ(QM_OK, qm_style(p, "height=2"));          // width stays 2
       EXPECT_EQ(QM_OK, qm_style(p, "align=right,font=a"));
       EXPECT_EQ(QM_OK, qm_style(p, "align=right,font=a"));  // nothing
     },
     "1B 45 01 1B 2D 01  1B 2D 00 1D 21 10  1D 21 11  1B 61 02 1B 4D 00"},
    // Styles stay across text calls: no ESC @ per call.
    {"style_stays_across_text",
     [](qm_printer* p) {
       EXPECT_EQ(QM_OK, qm_style(p, "bold=1"));
       EXPECT_EQ(QM_OK, qm_text(p, "a\n"));
       EXPECT_EQ(QM_OK, qm_text(p, "b\n"));
       EXPECT_EQ(QM_OK, qm_style(p, "bold=0"));
     },
     "1B 45 01 61 0A 62 0A 1B 45 00"},
    // ESC @ sets every mode to its power-on value, which then is known: the
    // same values are not sent again.
    {"style_reset",
     [](qm_printer* p) {
       EXPECT_EQ(QM_OK, qm_style(p, "bold=1,width=2"));
       EXPECT_EQ(QM_OK, qm_text(p, "a"));
       EXPECT_EQ(QM_OK, qm_style(p, "reset"));
       EXPECT_EQ(QM_OK, qm_style(p,
                                 "bold=0,underline=0,font=a,align=left,width=1,height=1,"
                                 "reverse=0,upside_down=0,spacing=default"));
       EXPECT_EQ(QM_OK, qm_text(p, "b"));
       EXPECT_EQ(QM_OK, qm_style(p, "reset,bold=1"));
     },
     "1B 45 01 1D 21 10 61  1B 40  62  1B 40 1B 45 01"},
    // A size given with reset starts from the power-on size, not the one
    // before the reset.
    {"style_reset_with_a_size",
     [](qm_printer* p) {
       EXPECT_EQ(QM_OK, qm_style(p, "width=2"));
       EXPECT_EQ(QM_OK, qm_style(p, "reset,height=2"));
     },
     "1D 21 10  1B 40 1D 21 01"},
    {"style_line_spacing",
     [](qm_printer* p) {
       EXPECT_EQ(QM_OK, qm_style(p, "spacing=40"));
       EXPECT_EQ(QM_OK, qm_style(p, "spacing=40"));
       EXPECT_EQ(QM_OK, qm_style(p, "spacing=default"));
       EXPECT_EQ(QM_OK, qm_style(p, "spacing=0"));
     },
     "1B 33 28 1B 32 1B 33 00"},
    // A style string is checked whole before anything goes: a refused one
    // sends nothing and changes nothing the object knows.
    {"style_refused_whole",
     [](qm_printer* p) {
       EXPECT_REFUSED(qm_style(p, "bold=1,blink=1"), "blink");
       EXPECT_REFUSED(qm_style(p, "width=9"), "width");
       EXPECT_REFUSED(qm_style(p, "height=0"), "height");
       EXPECT_REFUSED(qm_style(p, "underline=3"), "underline");
       EXPECT_REFUSED(qm_style(p, "align=middle"), "align");
       EXPECT_REFUSED(qm_style(p, "font=c"), "font");
       EXPECT_REFUSED(qm_style(p, "bold=2"), "bold");
       EXPECT_REFUSED(qm_style(p, "spacing=256"), "spacing");
       EXPECT_REFUSED(qm_style(p, "bold=1,bold=0"), "bold");
       EXPECT_EQ(QM_OK, qm_style(p, "bold=1"));
     },
     "1B 45 01"},

    // --- Paper and drawer ----------------------------------------------------
    {"cut_full", [](qm_printer* p) { EXPECT_EQ(QM_OK, qm_cut(p, 0)); }, "1D 56 41 00"},
    {"cut_partial", [](qm_printer* p) { EXPECT_EQ(QM_OK, qm_cut(p, 1)); }, "1D 56 42 00"},
    {"feed",
     [](qm_printer* p) {
       EXPECT_EQ(QM_OK, qm_feed(p, 3));
       EXPECT_EQ(QM_OK, qm_feed(p, 0));
       EXPECT_EQ(QM_OK, qm_feed(p, 255));
       EXPECT_REFUSED(qm_feed(p, 256), "256");
       EXPECT_REFUSED(qm_feed(p, -1), "-1");
     },
     "1B 64 03 1B 64 00 1B 64 FF"},
    {"drawer_pins",
     [](qm_printer* p) {
       EXPECT_EQ(QM_OK, qm_drawer(p, 0));
       EXPECT_EQ(QM_OK, qm_drawer(p, 1));
       EXPECT_REFUSED(qm_drawer(p, 2), "pin");
     },
     "1B 70 00 3C 78 1B 70 01 3C 78"},

    // --- Stored logo and self test -------------------------------------------
    {"logo_modes",
     [](qm_printer* p) {
       EXPECT_EQ(QM_OK, qm_logo(p, 1, nullptr));
       EXPECT_EQ(QM_OK, qm_logo(p, 255, "mode=quadruple"));
       EXPECT_EQ(QM_OK, qm_logo(p, 7, "mode=double-width"));
       EXPECT_EQ(QM_OK, qm_logo(p, 7, "mode=double-height"));
     },
     "1C 70 01 00 1C 70 FF 03 1C 70 07 01 1C 70 07 02"},
    // An alignment for one logo only: the printer's own comes back after it.
    {"logo_aligned_then_back",
     [](qm_printer* p) {
       EXPECT_EQ(QM_OK, qm_style(p, "align=right"));
       EXPECT_EQ(QM_OK, qm_logo(p, 2, "align=center"));
       EXPECT_EQ(QM_OK, qm_logo(p, 2, "align=right"));
     },
     "1B 61 02  1B 61 01 1C 70 02 00 1B 61 02  1C 70 02 00"},
    {"logo_refused",
     [](qm_printer* p) {
       EXPECT_REFUSED(qm_logo(p, 0, nullptr), "0");
       EXPECT_REFUSED(qm_logo(p, 256, nullptr), "256");
       EXPECT_REFUSED(qm_logo(p, 1, "mode=huge"), "mode");
       EXPECT_REFUSED(qm_logo(p, 1, "size=2"), "size");
       EXPECT_EQ(QM_OK, qm_self_test(p));
     },
     "12 54"},
    {"self_test", [](qm_printer* p) { EXPECT_EQ(QM_OK, qm_self_test(p)); }, "12 54"},

    // --- Raw -------------------------------------------------------------------
    {"raw_bytes_with_nul",
     [](qm_printer* p) {
       const unsigned char bytes[] = {0x00, 0x1B, 0x40, 0x00, 0x0A, 0xFF, 0x00};
       EXPECT_EQ(QM_OK, qm_raw(p, bytes, sizeof bytes));
       EXPECT_EQ(QM_OK, qm_raw(p, nullptr, 0));
       EXPECT_REFUSED(qm_raw(p, nullptr, 2), "NULL");
     },
     "00 1B 40 00 0A FF 00"},

    // --- Barcodes: GS h, GS w, GS H, GS k m n data ------------------------------
    {"barcode_each_symbology",
     [](qm_printer* p) {
       EXPECT_EQ(QM_OK, qm_barcode(p, "upc-a", "03600029145", nullptr));
       EXPECT_EQ(QM_OK, qm_barcode(p, "upc-a", "036000291452", nullptr));
       EXPECT_EQ(QM_OK, qm_barcode(p, "upc-e", "123456", nullptr));
       EXPECT_EQ(QM_OK, qm_barcode(p, "ean13", "400638133393", nullptr));
       EXPECT_EQ(QM_OK, qm_barcode(p, "ean13", "4006381333931", nullptr));
       EXPECT_EQ(QM_OK, qm_barcode(p, "ean8", "9638507", nullptr));
       EXPECT_EQ(QM_OK, qm_barcode(p, "ean8", "96385074", nullptr));
       EXPECT_EQ(QM_OK, qm_barcode(p, "code39", "CODE 39-$", nullptr));
       EXPECT_EQ(QM_OK, qm_barcode(p, "itf", "123456", nullptr));
       EXPECT_EQ(QM_OK, qm_barcode(p, "codabar", "A40156B", nullptr));
       EXPECT_EQ(QM_OK, qm_barcode(p, "code93", "code93!", nullptr));
       EXPECT_EQ(QM_OK, qm_barcode(p, "code128", "Hello", nullptr));  // code set B
     },
     "1D 68 50 1D 77 03 1D 48 02 1D 6B 41 0B 30 33 36 30 30 30 32 39 31 34 35"
     "1D 68 50 1D 77 03 1D 48 02 1D 6B 41 0C 30 33 36 30 30 30 32 39 31 34 35 32"
     "1D 68 50 1D 77 03 1D 48 02 1D 6B 42 06 31 32 33 34 35 36"
     "1D 68 50 1D 77 03 1D 48 02 1D 6B 43 0C 34 30 30 36 33 38 31 33 33 33 39 33"
     "1D 68 50 1D 77 03 1D 48 02 1D 6B 43 0D 34 30 30 36 33 38 31 33 33 33 39 33 31"
     "1D 68 50 1D 77 03 1D 48 02 1D 6B 44 07 39 36 33 38 35 30 37"
     "1D 68 50 1D 77 03 1D 48 02 1D 6B 44 08 39 36 33 38 35 30 37 34"
     "1D 68 50 1D 77 03 1D 48 02 1D 6B 45 09 43 4F 44 45 20 33 39 2D 24"
     "1D 68 50 1D 77 03 1D 48 02 1D 6B 46 06 31 32 33 34 35 36"
     "1D 68 50 1D 77 03 1D 48 02 1D 6B 47 07 41 34 30 31 35 36 42"
     "1D 68 50 1D 77 03 1D 48 02 1D 6B 48 07 63 6F 64 65 39 33 21"
     "1D 68 50 1D 77 03 1D 48 02 1D 6B 49 07 7B 42 48 65 6C 6C 6F"},
    {"barcode_options",
     [](qm_printer* p) {
       EXPECT_EQ(QM_OK,
                 qm_barcode(p, "ean8", "9638507", "height=100,width=2,hri=both,align=center"));
       EXPECT_EQ(QM_OK, qm_barcode(p, "itf", "12", "height=1,width=6,hri=none"));
       EXPECT_EQ(QM_OK, qm_barcode(p, "itf", "12", "height=255,hri=above"));
     },
     "1B 61 01 1D 68 64 1D 77 02 1D 48 03 1D 6B 44 07 39 36 33 38 35 30 37 1B 61 00"
     "1D 68 01 1D 77 06 1D 48 00 1D 6B 46 02 31 32"
     "1D 68 FF 1D 77 03 1D 48 01 1D 6B 46 02 31 32"},
    // Data that does not fit its symbology is refused with the reason, and
    // nothing goes out.
    {"barcode_data_checked",
     [](qm_printer* p) {
       EXPECT_REFUSED(qm_barcode(p, "ean13", "40063813339A", nullptr), "digits only");
       EXPECT_REFUSED(qm_barcode(p, "ean13", "4006381333932", nullptr), "check digit");
       EXPECT_REFUSED(qm_barcode(p, "ean13", "40063813339", nullptr), "12 to 13");
       EXPECT_REFUSED(qm_barcode(p, "ean13", "40063813339312", nullptr), "14 characters");
       EXPECT_REFUSED(qm_barcode(p, "upc-a", "036000291453", nullptr), "check digit");
       EXPECT_REFUSED(qm_barcode(p, "ean8", "96385075", nullptr), "check digit");
       EXPECT_REFUSED(qm_barcode(p, "upc-e", "12345", nullptr), "6 to 12");
       EXPECT_REFUSED(qm_barcode(p, "itf", "12345", nullptr), "even");
       EXPECT_REFUSED(qm_barcode(p, "codabar", "40156", nullptr), "starts and ends");
       EXPECT_REFUSED(qm_barcode(p, "code39", "lower", nullptr), "'l'");
       EXPECT_REFUSED(qm_barcode(p, "code93", "\xC3\xA9", nullptr), "code93");
       EXPECT_REFUSED(qm_barcode(p, "code128", "caf\xC3\xA9", nullptr), "code128");
       EXPECT_REFUSED(qm_barcode(p, "code128", std::string(254, 'x').c_str(), nullptr), "255");
       EXPECT_REFUSED(qm_barcode(p, "code39", "", nullptr), "0 characters");
       EXPECT_REFUSED(qm_barcode(p, "pdf417", "1", nullptr), "pdf417");
       EXPECT_REFUSED(qm_barcode(p, "ean8", "9638507", "height=0"), "height");
       EXPECT_REFUSED(qm_barcode(p, "ean8", "9638507", "width=7"), "width");
       EXPECT_REFUSED(qm_barcode(p, "ean8", "9638507", "hri=left"), "hri");
       EXPECT_REFUSED(qm_barcode(p, "ean8", "9638507", "align=top"), "align");
       EXPECT_REFUSED(qm_barcode(p, "ean8", "9638507", "colour=red"), "colour");
       EXPECT_REFUSED(qm_barcode(p, nullptr, "1", nullptr), "NULL");
       EXPECT_REFUSED(qm_barcode(p, "ean8", nullptr, nullptr), "NULL");
       EXPECT_EQ(QM_OK, qm_cut(p, 0));
     },
     "1D 56 41 00"},

    // Data with its length: Code 128 code set C takes one byte 0 to 99 per
    // pair of digits.
    {"barcode_data_code_set_c",
     [](qm_printer* p) {
       EXPECT_EQ(QM_OK, qm_barcode_data(p, "code128", "{C\x0C\x22\x38", 5, nullptr));
       EXPECT_EQ(QM_OK, qm_barcode_data(p, "code128", "{C\x00\x63", 4, "hri=none"));
       EXPECT_REFUSED(qm_barcode_data(p, "code128", "{C\x64", 3, nullptr), "code set C");
       EXPECT_REFUSED(qm_barcode_data(p, "code128", "{C\x01{B\x05", 6, nullptr), "code set B");
       EXPECT_REFUSED(qm_barcode_data(p, "code128", "{Cz", 3, nullptr), "7A");
       EXPECT_REFUSED(qm_barcode_data(p, "code128", "{X12", 4, nullptr), "{A, {B or {C");
       EXPECT_REFUSED(qm_barcode_data(p, "code128", "{Bab{", 5, nullptr), "\"{\"");
       EXPECT_REFUSED(qm_barcode_data(p, "code128", "{Bab{Z", 6, nullptr), "{Z");
       EXPECT_REFUSED(qm_barcode_data(p, "code128", "{Aab", 4, nullptr), "code set A");
       EXPECT_EQ(QM_OK, qm_barcode_data(p, "code128", "{B{{x{C\x05{1", 10, "hri=none"));
       EXPECT_REFUSED(qm_barcode_data(p, "code128", nullptr, 3, nullptr), "NULL");
     },
     "1D 68 50 1D 77 03 1D 48 02 1D 6B 49 05 7B 43 0C 22 38"
     "1D 68 50 1D 77 03 1D 48 00 1D 6B 49 04 7B 43 00 63"
     "1D 68 50 1D 77 03 1D 48 00 1D 6B 49 0A 7B 42 7B 7B 78 7B 43 05 7B 31"},

    // --- PDF417, DataMatrix and ESC Z's QR: GS Z m, ESC Z a b c, dL dH data -----
    {"pdf417",
     [](qm_printer* p) {
       EXPECT_EQ(QM_OK, qm_pdf417(p, "AB", 2, nullptr));
       EXPECT_EQ(QM_OK, qm_pdf417(p, "A\0B", 3, "columns=5,level=3,ratio=2,align=right"));
       EXPECT_REFUSED(qm_pdf417(p, "", 0, nullptr), "0 bytes");
       EXPECT_REFUSED(qm_pdf417(p, "A", 1, "columns=31"), "columns");
       EXPECT_REFUSED(qm_pdf417(p, "A", 1, "level=9"), "level");
     },
     "1D 5A 00 1B 5A 04 02 03 02 00 41 42"
     "1B 61 02 1D 5A 00 1B 5A 05 03 02 03 00 41 00 42 1B 61 00"},
    {"datamatrix",
     [](qm_printer* p) {
       EXPECT_EQ(QM_OK, qm_datamatrix(p, "AB", 2, nullptr));
       EXPECT_REFUSED(qm_datamatrix(p, "A", 1, "size=8"), "size");
       EXPECT_REFUSED(qm_datamatrix(p, "A", 1, "height=145"), "height");
       EXPECT_REFUSED(qm_datamatrix(p, nullptr, 1, nullptr), "NULL");
     },
     "1D 5A 01 1B 5A 00 00 03 02 00 41 42"},
    {"qr_escz_dialect",
     [](qm_printer* p) {
       EXPECT_EQ(QM_OK, qm_qr(p, "AB", 2, "dialect=escz"));
       EXPECT_REFUSED(qm_qr(p, "AB", 2, "dialect=gs2"), "dialect");
     },
     "1D 5A 02 1B 5A 32 4D 04 02 00 41 42"},

    // --- QR codes: GS ( k model, size, level, store, print ----------------------
    {"qr_default", [](qm_printer* p) { EXPECT_EQ(QM_OK, qm_qr(p, "hi", 2, nullptr)); },
     "1D 28 6B 04 00 31 41 32 00  1D 28 6B 03 00 31 43 04  1D 28 6B 03 00 31 45 31"
     "1D 28 6B 05 00 31 50 30 68 69  1D 28 6B 03 00 31 51 30"},
    // The data's length is given: NUL bytes are data.
    {"qr_options_and_nul_bytes",
     [](qm_printer* p) {
       EXPECT_EQ(QM_OK, qm_qr(p, "a\0b", 3, "size=8,level=H,model=1,align=center"));
       EXPECT_EQ(QM_OK, qm_qr(p, "x", 1, "size=16,level=L"));
       EXPECT_EQ(QM_OK, qm_qr(p, "y", 1, "size=1,level=Q"));
     },
     "1B 61 01 1D 28 6B 04 00 31 41 31 00  1D 28 6B 03 00 31 43 08  1D 28 6B 03 00 31 45 33"
     "1D 28 6B 06 00 31 50 30 61 00 62  1D 28 6B 03 00 31 51 30 1B 61 00"
     "1D 28 6B 04 00 31 41 32 00  1D 28 6B 03 00 31 43 10  1D 28 6B 03 00 31 45 30"
     "1D 28 6B 04 00 31 50 30 78  1D 28 6B 03 00 31 51 30"
     "1D 28 6B 04 00 31 41 32 00  1D 28 6B 03 00 31 43 01  1D 28 6B 03 00 31 45 32"
     "1D 28 6B 04 00 31 50 30 79  1D 28 6B 03 00 31 51 30"},
    // The store command's length takes two bytes past 252 bytes of data.
    {"qr_long_data",
     [](qm_printer* p) { EXPECT_EQ(QM_OK, qm_qr(p, std::string(300, 'Q').data(), 300, nullptr)); },
     nullptr, "",
     [] {
       return hex("1D 28 6B 04 00 31 41 32 00  1D 28 6B 03 00 31 43 04  1D 28 6B 03 00 31 45 31"
                  "1D 28 6B 2F 01 31 50 30") +
              Bytes(300, 'Q') + hex("1D 28 6B 03 00 31 51 30");
     }},
    {"qr_refused",
     [](qm_printer* p) {
       EXPECT_REFUSED(qm_qr(p, "", 0, nullptr), "0 bytes");
       EXPECT_REFUSED(qm_qr(p, std::string(7090, '1').data(), 7090, nullptr), "7089");
       EXPECT_REFUSED(qm_qr(p, "x", 1, "size=17"), "size");
       EXPECT_REFUSED(qm_qr(p, "x", 1, "level=X"), "level");
       EXPECT_REFUSED(qm_qr(p, "x", 1, "model=3"), "model");
       EXPECT_REFUSED(qm_qr(p, "x", 1, "ecc=H"), "ecc");
       EXPECT_REFUSED(qm_qr(p, nullptr, 1, nullptr), "NULL");
       EXPECT_EQ(QM_OK, qm_feed(p, 1));
     },
     "1B 64 01"},
};

class Families : public PrinterTable<Family> {};

TEST_P(Families, SendsExactlyTheseBytes) {
  ASSERT_NO_FATAL_FAILURE(Open(Case().options));
  Case().calls(printer());
  const Bytes want = Case().expected != nullptr ? Case().expected() : hex(Case().bytes);
  EXPECT_EQ(to_hex(want), to_hex(Received(want.size())));
}

INSTANTIATE_TEST_SUITE_P(All, Families, OnEveryKind(kFamilies), KindCaseName);

}  // namespace
}  // namespace qmtest
