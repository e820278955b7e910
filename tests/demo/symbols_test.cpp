// The code symbol panels and the raw command: the calls with the defaults,
// the symbology list by name and its data edit, refused inputs.
#include "sample_documents.h"
#include "window_fixture.h"

using namespace demo_test;
using qtest::concat;

namespace {

// Held as bytes, since here the URL is only ever a part of the frames.
const Bytes kUrl = bytes_of(samples::kConsultationUrl);

}  // namespace

// Most tests compare whole frames written out in hex, so they do not depend on the library's own
// way of building them. The tests of limits compare sizes instead. A refused press must show two
// things together: no byte sent, and a single message that names the cause.
class SymbolsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { PrepareApplicationLook(); }

  // No list or field is touched before the presses, so the frames show the choices a new window
  // starts with. One bench serves all the buttons, and the check for boxes at the end covers every
  // press.
  void defaults() {
    SerialBench b;
    // ImprimeQRCODE_M1(1, 2, 4, 0, URL): 327 bytes, stored with 330 (01 4A).
    const Bytes qr1 =
        concat({hex("1B 40 1B 61 01 1D 28 6B 04 00 31 41 32 00 1D 28 6B 03 00 31 43 04 "
                    "1D 28 6B 03 00 31 45 30 1D 28 6B 4A 01 31 50 30"),
                kUrl, hex("1D 28 6B 03 00 31 51 30 00 00 0A")});
    QCOMPARE(to_hex(b.press("Button11", qr1.size())), to_hex(qr1));
    // The model digit is 32 here and in the frame above, while the sample receipt uses 31, so the
    // expected bytes of the two tests cannot be shared.
    const Bytes qr2 = concat({hex("1B 40 1B 61 01 1D 5A 02 1B 5A 32 4C 04 47 01"), kUrl});
    QCOMPARE(to_hex(b.press("Button22", qr2.size())), to_hex(qr2));
    // ImprimeCodigoBarras_C(0, 2, 2, 2, 2, ""): EAN-13 is 67, no data.
    QCOMPARE(to_hex(b.press("Button16", 19)),
             std::string("1B 40 1B 61 00 1D 77 02 1D 68 50 1D 48 02 1D 6B 43 00 0A"));
    // ImprimeLogoNV(2, 1, 0).
    QCOMPARE(to_hex(b.press("Button17", 9)), std::string("1B 40 1B 61 01 1C 70 02 00"));
    // ImprimePDF417_M2(1, 10, 5, 5, "1234567890ABC"): columns, level, ratio.
    QCOMPARE(to_hex(b.press("Button23", 28)),
             to_hex(concat({hex("1B 40 1B 61 01 1D 5A 00 1B 5A 0A 05 05 0D 00"),
                            bytes_of("1234567890ABC")})));
    // ImprimeDataMatrix_M2(1, 0, 0, 5, URL).
    const Bytes dmx = concat({hex("1B 40 1B 61 01 1D 5A 01 1B 5A 00 00 05 47 01"), kUrl});
    QCOMPARE(to_hex(b.press("Button24", dmx.size())), to_hex(dmx));
    // ComandoTx with an empty list: ESC @ and a line feed.
    QCOMPARE(to_hex(b.press("Button26", 3)), std::string("1B 40 0A"));
    QVERIFY(b.w.boxes().empty());
  }

  void code128_by_model() {
    const std::string head_one = "1B 40 1B 61 01 1D 77 02 1D 68 32 1D 48 00 1D 6B 49 18 7B 43";
    const std::string head_two =
        "1B 40 1B 61 01 1D 77 02 1D 68 32 1D 48 00 1D 6B 49 0F 7B 42 7B 43";
    // These are the 22 pairs in hex, so the first one, 2B, is the number 43. Writing them out
    // checks the conversion of the field's decimal text independently.
    const std::string pairs = "2B 18 03 0C 22 38 4E 00 01 5F 41 00 0A 00 00 0C 22 0B 17 2D 43 57";
    {
      // Each bench lives in its own block, so the first window and its connection are gone before
      // the second is made.
      SerialBench b;
      QCOMPARE(to_hex(b.press("Button15", 44)), head_one + " " + pairs + " 0D 0A");
    }
    {
      SerialBench b("RQ50");
      // Eleven pairs of hex take 11 * 3 - 1 = 32 characters. Index 32 is the blank between the
      // halves, and the second half starts at 33. Each symbol has 35 bytes, 70 together.
      QCOMPARE(to_hex(b.press("Button15", 70)), head_two + " " + pairs.substr(0, 32) + " 0D 0A " +
                                                    head_two + " " + pairs.substr(33) + " 0D 0A");
      QCOMPARE(b.w.edit("Edit4")->text(), QString::fromLatin1(samples::kAccessKeyPairs));
    }
  }

  // The width is that of the data field on screen and the length is its limit for typed
  // characters. The codes do not follow the order of the names: EAN-8 is 68 and EAN-13 is 67.
  void symbology_by_name_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("m");  // GS k m of the length-prefixed form
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("length");
    QTest::newRow("UPC-A") << "UPC-A" << 65 << 80 << 12;
    QTest::newRow("UPC-E") << "UPC-E" << 66 << 80 << 12;
    QTest::newRow("EAN-8") << "EAN-8" << 68 << 76 << 8;
    QTest::newRow("EAN-13") << "EAN-13" << 67 << 80 << 12;
    QTest::newRow("CODABAR") << "CODABAR" << 71 << 180 << 28;
    QTest::newRow("CODE39") << "CODE39" << 69 << 110 << 16;
    QTest::newRow("CODE93") << "CODE93" << 72 << 110 << 16;
    QTest::newRow("ITF-25") << "ITF-25" << 70 << 187 << 30;
    QTest::newRow("CODE128") << "CODE128" << 73 << 187 << 30;
    QTest::newRow("EAN128") << "EAN128" << 74 << 187 << 30;
  }
  void symbology_by_name() {
    QFETCH(QString, name);
    QFETCH(int, m);
    QFETCH(int, width);
    QFETCH(int, length);
    SerialBench b;
    QLineEdit* data = b.w.edit("Edit5");
    // The old text is there to show that a change of symbology clears the field.
    data->setText("123");
    b.w.pick("ComboBox12", name);
    QCOMPARE(data->text(), QString());
    QCOMPARE(data->width(), width);
    QCOMPARE(data->maxLength(), length);
    // Forty keys exceed the largest limit, 30, so each row runs into its own limit. The keys are
    // typed because the limit has to hold for the operator's input.
    QTest::keyClicks(data, QString(40, QChar('7')));
    QCOMPARE(data->text().size(), length);
    b.w.pick("ComboBox3", "Direita");
    // The numbers in these two lists are choices, not the bytes sent: 0 and 0 give the bytes 03
    // and 20, while the default choices, 2 and 2, give 02 and 50.
    b.w.pick("ComboBox13", "0");
    b.w.pick("ComboBox14", "0");
    b.w.pick("ComboBox15", "3-AMBOS");
    const Bytes sent = b.press("Button16", size_t(19 + length));
    const Bytes expected = concat({hex("1B 40 1B 61 02 1D 77 03 1D 68 20 1D 48 03 1D 6B"),
                                   Bytes{uint8_t(m), uint8_t(length)},
                                   bytes_of(std::string(size_t(length), '7')), hex("0A")});
    QCOMPARE(to_hex(sent), to_hex(expected));
  }

  // A text that is no symbology name (typed in part) changes nothing, and
  // the print button then refuses.
  void partial_symbology_text() {
    SerialBench b;
    b.w.type("ComboBox12", "CODE1");  // passes through "C", "CO", ... no name
    b.w.edit("Edit5")->setText("12345");
    // "EAN" begins several names but is none itself. The field must keep its text, and the width
    // of 80 and limit of 12 it had before.
    b.w.type("ComboBox12", "EAN");
    QLineEdit* data = b.w.edit("Edit5");
    QCOMPARE(data->text(), QStringLiteral("12345"));
    QCOMPARE(data->width(), 80);
    QCOMPARE(data->maxLength(), 12);
    QCOMPARE(b.press("Button16").size(), size_t{0});
    const QStringList shown = b.w.messages();
    QCOMPARE(shown.size(), 1);
    // The message has to name the list, its panel and the typed text, and to offer the valid
    // names, of which "EAN128" is one.
    QVERIFY2(shown[0].contains("\"Modelo\"") &&
                 shown[0].contains(QStringLiteral("Códigos de Barras")) &&
                 shown[0].contains("\"EAN\"") && shown[0].contains("\"EAN128\""),
             qPrintable(shown[0]));
    // Typing a whole name is a change like picking it.
    b.w.type("ComboBox12", "CODABAR");
    QCOMPARE(data->text(), QString());
    QCOMPARE(data->width(), 180);
  }

  void raw_command() {
    SerialBench b;
    // The numbers are decimal: 27 is 1B and 105 is 69. ESC @ goes before them and a line feed
    // after them, five bytes in all.
    b.w.type("Edit6", "27,105");
    QCOMPARE(to_hex(b.press("Button26", 5)), std::string("1B 40 1B 69 0A"));
    QCOMPARE(b.w.edit("Edit6")->text(), QStringLiteral("27,105"));  // the copy was split
    QStringList many;
    for (int i = 0; i < 97; ++i) many << "65";
    // The empty items behind the two commas do not count, so this is still a list of 97 and is
    // sent as 2 + 97 + 1 = 100 bytes. A real number in that place makes 98, and the whole command
    // is refused.
    b.w.edit("Edit6")->setText(many.join(",") + ",,");
    QCOMPARE(b.press("Button26", 100).size(), size_t{100});
    b.w.edit("Edit6")->setText(many.join(",") + ",66");
    QCOMPARE(b.press("Button26").size(), size_t{0});
    const QStringList shown = b.w.messages();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].contains("ComandoTx") && shown[0].contains("97"), qPrintable(shown[0]));
  }

  // The fixed part is what the frame adds around the data, such as 15 bytes for the second QR
  // method. The limits are lengths of data alone, so the largest frame there has 4335 + 15 = 4350
  // bytes.
  void data_longer_than_the_command_takes_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("fixed");
    QTest::newRow("ImprimeQRCODE_M1") << "Button11"
                                      << "Edit2" << 4295 << 49;
    QTest::newRow("ImprimeQRCODE_M2") << "Button22"
                                      << "Edit2" << 4335 << 15;
    QTest::newRow("ImprimePDF417_M2") << "Button23"
                                      << "edtPDF417" << 4335 << 15;
    QTest::newRow("ImprimeDataMatrix_M2") << "Button24"
                                          << "edtDataMatrix" << 4335 << 15;
  }
  void data_longer_than_the_command_takes() {
    QFETCH(QString, button);
    QFETCH(QString, edit);
    QFETCH(int, limit);
    QFETCH(int, fixed);
    SerialBench b;
    b.w.edit(qPrintable(edit))->setText(QString(limit, QChar('Q')));
    // Exactly at the limit the whole frame must arrive. One character more must send nothing at
    // all, not even a shortened text.
    QCOMPARE(b.press(qPrintable(button), size_t(limit + fixed)).size(), size_t(limit + fixed));
    b.w.edit(qPrintable(edit))->setText(QString(limit + 1, QChar('Q')));
    QCOMPARE(b.press(qPrintable(button)).size(), size_t{0});
    const QStringList shown = b.w.messages();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(
        shown[0].contains(QString::number(limit)) &&
            shown[0].contains(button == "Button11" || button == "Button22" ? "QRCode" : "RQ12"),
        qPrintable(shown[0]));
  }

  // Lists with a typed text that is none of their items refuse the press.
  void typed_list_text_is_refused_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("caption");
    QTest::newRow("QR level") << "ComboBox8"
                              << "Button11" << QStringLiteral("Nível Correção");
    QTest::newRow("logo number") << "ComboBox16"
                                 << "Button17" << QStringLiteral("Nº Logo");
    QTest::newRow("pdf columns") << "cbBoxColPDF"
                                 << "Button23" << QStringLiteral("n° Carac L");
    QTest::newRow("dmx size") << "cbBoxTamanhoDMX"
                              << "Button24" << QStringLiteral("Tamanho DMX");
  }
  void typed_list_text_is_refused() {
    QFETCH(QString, list);
    QFETCH(QString, button);
    QFETCH(QString, caption);
    SerialBench b;
    // The text "99" looks like a plausible number, so the refusal must come from a comparison with
    // the items and not from a check for digits.
    b.w.type(qPrintable(list), "99");
    QCOMPARE(b.press(qPrintable(button)).size(), size_t{0});
    const QStringList shown = b.w.messages();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].contains("\"" + caption + "\"") && shown[0].contains("\"99\""),
             qPrintable(shown[0]));
  }
};

QTEST_MAIN(SymbolsTest)
#include "symbols_test.moc"
