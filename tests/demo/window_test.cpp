// The window at start: every list's items and default, the connection
// indicator, the data edits, the layout, the screenshot; and the text
// conversion to and from Windows-1252.
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>

#include "cp1252.h"
#include "sample_documents.h"
#include "window_fixture.h"

using namespace demo_test;

// Builds real TForm1 windows and compares what they hold with literal expectations, then checks
// the cp1252 conversion on its own, without a window. Qt Test calls the private slots in order and
// runs a slot that has a matching _data slot once per row. Each function that needs the form
// creates its own Window, whose destructor deletes the form and closes both connections, so no
// widget state carries over. Nothing here presses a button or opens a port; the checks read
// properties and, in one case, type into an edit.
class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this once before the other slots, so the look is prepared before the first window
  // is created.
  void initTestCase() { PrepareApplicationLook(); }

  void screenshot() {
    Window w;
    // save() picks the image format from the file name's suffix and returns false if it cannot
    // write, so an unwritable path fails the test. The macro has to expand to a string literal,
    // since QStringLiteral accepts nothing else.
    QVERIFY(w.form().grab().save(QStringLiteral(QUILLMAR_SCREENSHOT)));
  }

  // One row per combo box, 27 in all, the same number controls_and_groups() counts on the form. A
  // new list needs a row here and a new count there.
  void lists_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("initial");
    // Both ends are included: range(0, 6) gives the seven items "0" to "6".
    const auto range = [](int a, int b) {
      QStringList l;
      for (int i = a; i <= b; ++i) l << QString::number(i);
      return l;
    };
    const QStringList just = {"Esquerda", "Centro", "Direita"};
    QStringList ports;
    // ttyS0 to ttyS14. The number fifteen is repeated in lists() and in
    // port_list_from_the_device_list(), which both treat index 15 as the first detected device;
    // change them together.
    for (int i = 0; i < 15; ++i) ports << QStringLiteral("/dev/ttyS%1").arg(i);
    QTest::newRow("port") << "ComboBox1" << ports << "/dev/ttyS0";
    // Values are streamed in column order and must match the column types. A plain literal is
    // taken as a QString, but the items have to be spelled out as a QStringList.
    QTest::newRow("model") << "ComboBox2"
                           << QStringList{"RQ41-A", "RQ41-B", "RQ41-C", "RQ27-G", "RQ50",
                                          "RV50",   "RQ12-F", "RQ12-D", "RQ33-F", "RQ41-H",
                                          "RQ70-C", "RQ36-C", "RQ15-J"}
                           << "RQ41-H";
    QTest::newRow("text justification") << "ComboBox4" << just << "Esquerda";
    QTest::newRow("font") << "ComboBox5" << QStringList{"Fonte A", "Fonte B"} << "Fonte A";
    QTest::newRow("spacing") << "ComboBox10" << range(0, 6) << "0";
    QTest::newRow("emphasis") << "ComboBox11" << QStringList{"Nao", "Sim"} << "Nao";
    QTest::newRow("format") << "ComboBox19"
                            << QStringList{"1-Fonte-B",      "2-Fonte-A",        "3-Largura Dupla",
                                           "4-Altura Dupla", "5-Alt/Larg Dupla", "6-Sublinhado"}
                            << "1-Fonte-B";
    QTest::newRow("qr justification") << "ComboBox9" << just << "Centro";
    QTest::newRow("qr model") << "ComboBox6" << range(1, 2) << "2";
    QTest::newRow("qr size") << "ComboBox7" << range(1, 7) << "4";
    QTest::newRow("qr level") << "ComboBox8" << QStringList{"L-7%", "M-15%", "Q-25%", "H-30%"}
                              << "L-7%";
    QTest::newRow("barcode justification") << "ComboBox3" << just << "Esquerda";
    QTest::newRow("symbology") << "ComboBox12"
                               << QStringList{"UPC-A",  "UPC-E",  "EAN-8",  "EAN-13",  "CODABAR",
                                              "CODE39", "CODE93", "ITF-25", "CODE128", "EAN128"}
                               << "EAN-13";
    QTest::newRow("bar height") << "ComboBox13" << range(0, 2) << "2";
    QTest::newRow("module width") << "ComboBox14" << range(0, 3) << "2";
    QTest::newRow("digits") << "ComboBox15"
                            << QStringList{"0-NAO", "1-ACIMA", "2-ABAIXO", "3-AMBOS"} << "2-ABAIXO";
    QTest::newRow("logo") << "ComboBox16" << range(1, 5) << "2";
    QTest::newRow("logo justification") << "ComboBox17" << just << "Centro";
    QTest::newRow("logo scaling") << "ComboBox18"
                                  << QStringList{"Normal", "2x Largura", "2x Altura", "2x Alt/Larg"}
                                  << "Normal";
    QTest::newRow("pdf justification") << "cbBoxPosPDF" << just << "Centro";
    QTest::newRow("pdf columns") << "cbBoxColPDF" << range(1, 30) << "10";
    QTest::newRow("pdf ratio") << "cbBoxXYPDF" << range(1, 6) << "5";
    QTest::newRow("pdf level") << "cbBoxNivelCorrPDF" << range(0, 8) << "5";
    QTest::newRow("dmx justification") << "cbBoxPosDMX" << just << "Centro";
    QTest::newRow("dmx height") << "cbBoxAltura" << range(0, 4) << "0";
    QTest::newRow("dmx width") << "cbBoxLargura" << range(0, 4) << "0";
    QTest::newRow("dmx size") << "cbBoxTamanhoDMX" << range(1, 7) << "5";
  }

  // Every row gets a fresh window, so the current text read here is the start value and not
  // something left by an earlier row.
  void lists() {
    QFETCH(QString, name);
    QFETCH(QStringList, items);
    QFETCH(QString, initial);
    Window w;
    QComboBox* box = w.list(qPrintable(name));
    QStringList have;
    for (int i = 0; i < box->count(); ++i) have << box->itemText(i);
    // The port list goes on with the USB and ACM devices present, then the
    // USB and parallel printer nodes.
    if (name == "ComboBox1") {
      // What follows the fixed entries depends on the machine running the test, so only the path
      // prefixes are checked and the tail is then cut off. With fewer than fifteen entries the
      // loop does not run and the comparison below fails on the length.
      for (int i = 15; i < have.size(); ++i) {
        QVERIFY2(have[i].startsWith("/dev/ttyUSB") || have[i].startsWith("/dev/ttyACM") ||
                     have[i].startsWith("/dev/ttyS") || have[i].startsWith("/dev/usb/lp") ||
                     have[i].startsWith("/dev/lp"),
                 qPrintable(have[i]));
      }
      have = have.mid(0, 15);
    }
    QCOMPARE(have, items);
    QCOMPARE(box->currentText(), initial);
    // Window::type() relies on this: it types into the combo's line edit, which exists only while
    // the combo is editable.
    QVERIFY(box->isEditable());
    QVERIFY(box->isEnabled());
  }

  // The ports present come from the library's device list: serial lines,
  // then printer nodes, each in natural order, after the fixed fifteen.
  void port_list_from_the_device_list() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString r = root.path();
    QVERIFY(QDir(r).mkpath("dev/usb") && QDir(r).mkpath("sys/class/tty/ttyS20"));
    // ttyUSB10 is created before ttyUSB2 and would also sort first as plain text, so only a
    // numeric comparison gives the order expected below. Empty regular files take the place of
    // device nodes.
    for (const char* n : {"dev/ttyUSB10", "dev/ttyUSB2", "dev/ttyACM0", "dev/usb/lp0", "dev/lp1",
                          "dev/ttyS20", "dev/ttyS21"}) {
      QFile f(r + "/" + n);
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QFile type(r + "/sys/class/tty/ttyS20/type");  // a UART behind ttyS20, none behind ttyS21
    QVERIFY(type.open(QIODevice::WriteOnly) && type.write("4\n") == 2);
    // Closing flushes QFile's buffer. Without it the file could still be empty on disk when the
    // window builds its list.
    type.close();
    // Must be set before the Window is constructed, because the port list is read from a window
    // that is already built.
    qputenv("QUILLMAR_DEVICE_ROOT", r.toUtf8());
    QStringList have;
    {
      Window w;
      QComboBox* box = w.list("ComboBox1");
      for (int i = 15; i < box->count(); ++i) have << box->itemText(i);
      // The fixed entries keep their plain paths even with another device root; only the detected
      // ones carry the root's prefix.
      QCOMPARE(box->itemText(0), QStringLiteral("/dev/ttyS0"));
    }
    qunsetenv("QUILLMAR_DEVICE_ROOT");
    // ttyS21 is absent because it has no type file under sys, while ttyS20 has one and is listed
    // after the USB and ACM lines.
    QCOMPARE(have, (QStringList{r + "/dev/ttyUSB2", r + "/dev/ttyUSB10", r + "/dev/ttyACM0",
                                r + "/dev/ttyS20", r + "/dev/usb/lp0", r + "/dev/lp1"}));
  }

  void indicator_and_edits_at_start() {
    Window w;
    auto* indicator = w.get<QToolButton>("SpeedButton1");
    QCOMPARE(indicator->text(), QStringLiteral("Desconectado"));
    QCOMPARE(indicator->palette().color(QPalette::ButtonText), QColor(255, 0, 0));
    QVERIFY(indicator->font().bold());

    QLineEdit* barcode = w.edit("Edit5");
    QCOMPARE(barcode->text(), QString());
    QCOMPARE(barcode->width(), 80);
    QCOMPARE(barcode->maxLength(), 12);

    QLineEdit* lines = w.edit("edtNumLinhas");
    QCOMPARE(lines->text(), QString());
    // alignment() is a set of flags, so the right-align bit is tested alone and the vertical flags
    // do not matter.
    QVERIFY(lines->alignment() & Qt::AlignRight);
    // Each character arrives as its own key event, so the letter, the dash and the space are
    // refused one by one while 1, 2 and 3 stay.
    QTest::keyClicks(lines, "1a-2 3");  // digits only
    QCOMPARE(lines->text(), QStringLiteral("123"));

    QCOMPARE(w.edit("Edit1")->text(), QStringLiteral("Teste de Impressao. Comando ImprimeTX"));
    QCOMPARE(w.edit("Edit2")->text(), QString::fromLatin1(samples::kConsultationUrl));
    QCOMPARE(w.edit("edtDataMatrix")->text(), QString::fromLatin1(samples::kConsultationUrl));
    // Pins the length of the sample itself, which the comparison with the shared constant does not
    // do.
    QCOMPARE(w.edit("Edit2")->text().size(), 327);
    QCOMPARE(w.edit("Edit4")->text(), QString::fromLatin1(samples::kAccessKeyPairs));
    QCOMPARE(w.edit("edtPDF417")->text(), QStringLiteral("1234567890ABC"));
    QCOMPARE(w.edit("Edit6")->text(), QString());
    QVERIFY(w.edit("Edit4")->toolTip().startsWith("INSIRA 22 PARES"));
    // A private LAN address.
    const QString address = w.edit("Edit3")->text();
    // Only these two prefixes pass; a private address in the 172.16 range would fail.
    QVERIFY2(address.startsWith("192.168.") || address.startsWith("10."), qPrintable(address));

    // isVisible() is also false for children of a hidden window. The fixture has already shown the
    // form, so this result is not just an unshown window.
    QVERIFY(!w.button("Button19")->isVisible());
    QVERIFY(w.button("Button3")->font().bold());
    QVERIFY(!w.button("Button10")->font().bold());
    QVERIFY(w.form().windowTitle().contains("Quillmar"));
    QVERIFY(w.form().windowTitle().contains("64 bits"));
    QCOMPARE(w.form().size(), QSize(920, 581));
    QCOMPARE(w.form().font().family(), QStringLiteral("DejaVu Sans"));
    // pixelSize() returns -1 for a font sized in points, so the size has to be set in pixels.
    QCOMPARE(w.form().font().pixelSize(), 11);
    QCOMPARE(w.form().style()->name().toLower(), QStringLiteral("fusion"));
    QVERIFY(w.boxes().empty());
  }

  // Every control with its designer name, kind and group; a few places.
  void controls_and_groups() {
    Window w;
    int counted = 0;
    const auto expect = [&](const char* parent, std::initializer_list<const char*> names) {
      for (const char* n : names) {
        QWidget* c = w.get<QWidget>(n);
        // A failed QCOMPARE returns from the lambda only: the test is marked failed, the rest of
        // that group is skipped and the later groups are still checked. A missing name ends the
        // whole run, through qFatal in get().
        QCOMPARE(c->parentWidget()->objectName(), QString::fromLatin1(parent));
        ++counted;
      }
    };
    expect("GroupBox1",
           {"GroupBox4", "GroupBox3", "GroupBox7", "GroupBox2", "GroupBox12", "GroupBox13",
            "GroupBox14", "Button27", "Button28", "Button19", "Button3"});
    expect("GroupBox4", {"Label2", "ComboBox2", "GroupBox5", "GroupBox6", "GroupBox8", "Button25"});
    expect("GroupBox5", {"ComboBox1", "Button1", "Button2"});
    expect("GroupBox6", {"Edit3", "Button8", "Button12"});
    expect("GroupBox8", {"SpeedButton1"});
    expect("GroupBox3", {"Label9",     "ComboBox5",    "Label10",    "ComboBox4", "Label11",
                         "ComboBox10", "Label12",      "ComboBox11", "Label22",   "ComboBox19",
                         "Label37",    "edtNumLinhas", "Label8",     "Edit1",     "Button29",
                         "Button13",   "Button14",     "Button9",    "Button10",  "Button21"});
    expect("GroupBox7", {"Button6", "Button7", "Button4", "Button5", "Button20", "GroupBox9",
                         "GroupBox11", "GroupBox10"});
    expect("GroupBox9", {"Edit4", "Label1", "Label13", "Button15"});
    expect("GroupBox11",
           {"Label19", "ComboBox16", "Label20", "ComboBox17", "Label21", "ComboBox18", "Button17"});
    expect("GroupBox10",
           {"Edit5", "Button16", "Label14", "ComboBox3", "Label15", "ComboBox12", "Label16",
            "ComboBox13", "Label17", "ComboBox14", "Label18", "ComboBox15"});
    expect("GroupBox2",
           {"Label7", "ComboBox9", "Label4", "ComboBox6", "Label5", "ComboBox7", "Label6",
            "ComboBox8", "Label28", "Button11", "Label3", "Label29", "Edit2", "Button22"});
    expect("GroupBox12",
           {"Label23", "cbBoxPosPDF", "Label24", "cbBoxColPDF", "Label25", "cbBoxXYPDF", "Label26",
            "cbBoxNivelCorrPDF", "Button23", "Label27", "edtPDF417"});
    expect("GroupBox13",
           {"Label34", "cbBoxPosDMX", "Label33", "cbBoxAltura", "Label32", "cbBoxLargura",
            "Label31", "cbBoxTamanhoDMX", "Button24", "Label30", "edtDataMatrix"});
    expect("GroupBox14", {"Edit6", "Button26", "Label35", "Label36"});
    QCOMPARE(w.get<QWidget>("GroupBox1")->parentWidget(), &w.form());
    QCOMPARE(w.form().objectName(), QStringLiteral("Form1"));
    // The groups above add up to 115 names. The extra one is GroupBox1, whose parent is the form
    // and which is checked separately.
    QCOMPARE(counted + 1, 116);
    // findChildren searches all levels, so a button added to the form but not to the lists above
    // shows up here. SpeedButton1 is a QToolButton and is not among the 28.
    QCOMPARE(w.form().findChildren<QPushButton*>().size(), 28);
    QCOMPARE(w.form().findChildren<QComboBox*>().size(), 27);

    // Positions are relative to the parent: GroupBox13 is placed within GroupBox1, not within the
    // window.
    QCOMPARE(w.get<QWidget>("GroupBox1")->geometry(), QRect(8, 8, 905, 569));
    QCOMPARE(w.get<QWidget>("GroupBox13")->geometry(), QRect(447, 407, 449, 115));
    QCOMPARE(w.get<QWidget>("Button27")->geometry(), QRect(795, 93, 89, 22));
    QCOMPARE(w.get<QWidget>("SpeedButton1")->geometry(), QRect(4, 13, 90, 21));
    QCOMPARE(w.get<QGroupBox>("GroupBox12")->title(), QStringLiteral(" Comando PDF417 - RQ12  "));
    QCOMPARE(w.get<QGroupBox>("GroupBox14")->title(), QStringLiteral(" ComandoTx "));
    // U+00BA, the ordinal sign, here and U+00B0, the degree sign, in the next label look alike on
    // screen; the escapes keep them apart.
    QCOMPARE(w.get<QLabel>("Label19")->text(), QStringLiteral("N\u00ba Logo"));
    QCOMPARE(w.get<QLabel>("Label24")->text(), QStringLiteral("n\u00b0 Carac L"));
    QCOMPARE(w.button("Button28")->text(), QStringLiteral("180\u00b0"));
    // The panels keep the window's font family but drop its bold weight.
    QVERIFY(w.form().font().bold());
    QVERIFY(!w.get<QWidget>("GroupBox1")->font().bold());
  }

  void cp1252_round_trip_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << QStringLiteral("Teste 123") << QByteArray("Teste 123");
    // These characters have the same number in Unicode and in Windows-1252, unlike the next row,
    // where the euro sign U+20AC becomes byte 80. A \x escape takes in every hex digit that
    // follows, so a letter from a to f right after one would be swallowed.
    QTest::newRow("latin-1") << QStringLiteral("ação é ÿ") << QByteArray("a\xE7\xE3o \xE9 \xFF");
    QTest::newRow("punctuation 80-9F")
        << QStringLiteral("€ “x” – ™ Ÿ") << QByteArray("\x80 \x93x\x94 \x96 \x99 \x9F");
    QTest::newRow("empty") << QString() << QByteArray();
  }
  void cp1252_round_trip() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(QByteArray::fromStdString(cp1252::encode(text)), bytes);
    // decode() is given a NUL-terminated string, so a row cannot contain a zero byte. For the
    // empty row, a null and an empty QString compare equal.
    QCOMPARE(cp1252::decode(bytes.constData()), text);
  }

  void cp1252_outside_becomes_question_mark() {
    // Greek, CJK, a character outside the basic plane (one character, two
    // UTF-16 units), a lone surrogate.
    const QString text = QStringLiteral("a\u03A9b\u4E2D") + QString::fromUcs4(U"\U0001F600") +
                         QChar(0xD800) + QStringLiteral("c");
    // The three marks between b and c stand for the CJK character, the character held as a
    // surrogate pair and the lone surrogate. Converting unit by unit would give four.
    QCOMPARE(QByteArray::fromStdString(cp1252::encode(text)), QByteArray("a?b???c"));
    // Every byte decodes to a character that encodes back to it.
    std::string all;
    // Starts at 1 because a zero byte would end the C string passed to decode(). The 255 bytes
    // include the five that Windows-1252 leaves unassigned (81, 8D, 8F, 90, 9D), which must
    // survive the round trip too.
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    QCOMPARE(cp1252::encode(cp1252::decode(all.c_str())), all);
  }
};

// Supplies main(), with the QApplication the widgets need. The .moc include that follows is
// required because a Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
