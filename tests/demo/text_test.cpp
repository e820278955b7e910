// The text panel: the calls of each text button with the operator's choices,
// "TextoLF" and its count, "StrLen", the text conversion on the way to the
// printer, refused inputs, and the hidden character pattern.
#include "window_fixture.h"

using namespace demo_test;

namespace {

// This must equal the text a new window holds in "Edit1", since several tests print it without
// typing anything. Its 37 bytes also enter the size checks.
const std::string kDefault = "Teste de Impressao. Comando ImprimeTX";

}  // namespace

// The frames share one beginning: reset, justification, line spacing and code page. The tests show
// what each button adds to it and how it ends, then where input is converted or refused. Each test
// makes a new window, so no choice carries over to the next.
class TextTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { PrepareApplicationLook(); }

  void print_defaults() {
    SerialBench b;
    const Bytes text = bytes_of(kDefault);
    QCOMPARE(to_hex(b.press("Button10")), to_hex(text_frame(kDefault, 0, 0, 0x20, 0)));
    // The formatted text: justification, spacing, format code 1; no font.
    const Bytes formatted =
        qtest::concat({hex("1B 40 1B 61 00 1B 33 20 1B 74 10 1B 21 01"), text, hex("0A")});
    QCOMPARE(to_hex(b.press("Button21")), to_hex(formatted));
    // The formatted command sends no 1B 4D, so a change of font must leave its bytes exactly as
    // they were.
    b.w.pick("ComboBox5", "Fonte B");
    QCOMPARE(to_hex(b.press("Button21")), to_hex(formatted));
    QVERIFY(b.w.boxes().empty());
  }

  void choices_reach_each_command() {
    SerialBench b;
    b.w.pick("ComboBox4", "Direita");
    b.w.pick("ComboBox5", "Fonte B");
    // The number in this list is not the spacing byte: "6" is sent as 15 and "3", further down, as
    // 35, both in hex.
    b.w.pick("ComboBox10", "6");
    b.w.pick("ComboBox11", "Sim");
    b.w.pick("ComboBox19", "5-Alt/Larg Dupla");
    b.w.type("Edit1", "AB");
    // These 11 bytes are the same for the next four buttons, so the strings below show only what
    // differs: emphasis, font, the command's own mode and the text.
    const std::string preamble = "1B 40 1B 61 02 1B 33 15 1B 74 10";
    QCOMPARE(to_hex(b.press("Button10")), preamble + " 1B 45 01 1B 4D 01 41 42 0A");
    QCOMPARE(to_hex(b.press("Button28")), preamble + " 1B 45 01 1B 4D 01 1B 7B 01 41 42 0A");
    // Reverse printing takes no emphasis even with "Sim".
    QCOMPARE(to_hex(b.press("Button27")), preamble + " 1B 4D 01 1D 42 01 41 42 0A");
    QCOMPARE(to_hex(b.press("Button21")), preamble + " 1B 21 30 41 42 0A");
    b.w.pick("ComboBox4", "Centro");
    b.w.pick("ComboBox10", "3");
    b.w.type("edtNumLinhas", "3");
    // The line count replaces the closing line feed: the frame ends in 1B 64 03.
    QCOMPARE(to_hex(b.press("Button29")),
             std::string("1B 40 1B 61 01 1B 33 35 1B 74 10 1B 45 01 1B 4D 01 41 42 1B 64 03"));
    QVERIFY(b.w.boxes().empty());
  }

  // The count must fit a signed 32-bit integer, but a single byte of it is sent: 300 is 0x12C and
  // arrives as 2C, and 2147483647 is 0x7FFFFFFF and arrives as FF.
  void line_count_conversion_data() {
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("frame_end");  // empty: refused
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("beyond 32 bits") << "99999999999"
                                    << "";
    QTest::newRow("zero") << "0"
                          << "1B 64 00";
    QTest::newRow("low byte only") << "300"
                                   << "1B 64 2C";
    QTest::newRow("largest") << "2147483647"
                             << "1B 64 FF";
  }
  void line_count_conversion() {
    QFETCH(QString, count);
    QFETCH(QString, frame_end);
    SerialBench b;
    b.w.edit("edtNumLinhas")->setText(count);
    const std::string sent = to_hex(b.press("Button29"));
    const std::vector<Box> boxes = b.w.boxes();
    // A refusal has two signs that must come together, an empty output and one critical box that
    // quotes the text as it was entered.
    if (frame_end.isEmpty()) {
      QCOMPARE(sent, std::string());
      QCOMPARE(boxes.size(), size_t{1});
      QCOMPARE(boxes[0].icon, QMessageBox::Critical);
      QCOMPARE(boxes[0].text, QStringLiteral("'%1' não é um valor inteiro válido.").arg(count));
    } else {
      QVERIFY(boxes.empty());
      QVERIFY2(QString::fromStdString(sent).endsWith(frame_end), sent.c_str());
      // In hex each byte takes two digits and there is a blank between bytes: 37 + 20 = 57 bytes
      // give 57 * 3 - 1 = 170 characters. This excludes a second frame before the expected end.
      QCOMPARE(sent.size(), (kDefault.size() + 20) * 3 - 1);
    }
  }

  void strlen_shows_bytes() {
    Window w;  // needs no connection
    w.press("Button9");
    // In UTF-8 the same word would have six bytes, so the answer 4 shows that the count is taken
    // after the conversion.
    w.type("Edit1", QStringLiteral("ação"));  // four bytes in the code page
    w.press("Button9");
    w.edit("Edit1")->clear();
    w.press("Button9");
    QCOMPARE(w.messages(), (QStringList{"37", "4", "0"}));
  }

  void text_goes_as_windows_1252() {
    SerialBench b;
    // Outside the code page (Greek, CJK, emoji) becomes "?"; the euro sign
    // and Latin-1 letters take their code page bytes.
    b.w.type("Edit1", QStringLiteral("Olá Ω 中 € ") + QString::fromUcs4(U"\U0001F600"));
    // The emoji takes two UTF-16 units in a QString, yet a single "?" is expected for it: one for
    // each character, not for each unit.
    QCOMPARE(to_hex(b.press("Button10")), to_hex(text_frame("Ol\xE1 ? ? \x80 ?", 0, 0, 0x20, 0)));
    b.w.edit("Edit1")->clear();
    // An empty text is no error here. The complete setup is sent, followed by the line feed.
    QCOMPARE(to_hex(b.press("Button10")), std::string("1B 40 1B 61 00 1B 33 20 1B 74 10 1B 45 00 "
                                                      "1B 4D 00 0A"));
  }

  void list_text_not_an_item_is_refused() {
    SerialBench b;
    b.w.type("ComboBox4", QStringLiteral("Meio"));
    QCOMPARE(to_hex(b.press("Button10")), std::string());
    // The first list has to be valid again, or the next press could be refused because of it and
    // the second message would not name the format list.
    b.w.pick("ComboBox4", "Centro");
    b.w.type("ComboBox19", QStringLiteral("7-Nada"));
    QCOMPARE(to_hex(b.press("Button21")), std::string());
    const std::vector<Box> boxes = b.w.boxes();
    QCOMPARE(boxes.size(), size_t{2});
    for (const Box& box : boxes) QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY2(boxes[0].text.contains(QStringLiteral("\"Posição Texto\"")) &&
                 boxes[0].text.contains("\"Meio\"") &&
                 boxes[0].text.contains("\"Esquerda\", \"Centro\", \"Direita\""),
             qPrintable(boxes[0].text));
    QVERIFY2(boxes[1].text.contains("Tx Formatado") && boxes[1].text.contains("\"6-Sublinhado\""),
             qPrintable(boxes[1].text));
  }

  // Limit and fixed part add up to 8192 in each row, as in 8174 + 18 and 8177 + 15. The frame as a
  // whole is what is bounded, so a command with more setup bytes takes less text.
  void text_longer_than_the_command_takes_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("fixed");  // frame bytes around the text
    QTest::newRow("ImprimeTexto") << "Button10" << 8174 << 18;
    QTest::newRow("ImprimeTextoLF") << "Button29" << 8172 << 20;
    QTest::newRow("ImprimeTexto180") << "Button28" << 8171 << 21;
    QTest::newRow("ImprimeTextoInvertido") << "Button27" << 8174 << 18;
    QTest::newRow("ImprimeTxFormatado") << "Button21" << 8177 << 15;
  }
  void text_longer_than_the_command_takes() {
    QFETCH(QString, button);
    QFETCH(int, limit);
    QFETCH(int, fixed);
    SerialBench b;
    // "TextoLF" also reads this field, and an invalid count would refuse the press for another
    // reason than the length.
    b.w.edit("edtNumLinhas")->setText("1");
    b.w.edit("Edit1")->setText(QString(limit, QChar('x')));
    QCOMPARE(b.press(qPrintable(button), size_t(limit + fixed)).size(), size_t(limit + fixed));
    b.w.edit("Edit1")->setText(QString(limit + 1, QChar('x')));
    QCOMPARE(b.press(qPrintable(button)).size(), size_t{0});
    const QStringList shown = b.w.messages();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].contains(QString::number(limit)) && shown[0].contains("Comandos de Texto"),
             qPrintable(shown[0]));
  }

  // The hidden "Caracteres" button cannot be pressed; its handler prints
  // 40 lines of 64 characters, centred in font B, without a cut.
  void character_pattern() {
    SerialBench b;
    QVERIFY(!b.w.button("Button19")->isVisible());
    // The handler is called directly because a hidden button takes no click.
    b.w.form().Button19Click();
    // The size is 17 bytes of setup, 40 lines of 64 characters with a newline each, and the
    // closing line feed: 17 + 40 * 65 + 1 = 2618.
    const Bytes sent = b.printer.take(2618);
    QCOMPARE(sent.size(), size_t{2618});
    const Bytes head = hex("1B 40 1B 61 01 1B 33 20 1B 74 10 1B 45 00 1B 4D 01");
    QCOMPARE(to_hex(Bytes(sent.begin(), sent.begin() + 17)), to_hex(head));
    QCOMPARE(sent.back(), uint8_t{0x0A});
    // Dropping the setup and the final line feed leaves exactly 2600 characters. The newline of
    // the last line stays in, so all 40 lines can be cut out with the same step of 65.
    const std::string text(sent.begin() + 17, sent.end() - 1);
    // One character stands for one whole line, so repeated characters here are repeated lines on
    // paper.
    const std::string expected_order = "@@@@$$$$####%%%%----====________****!/|(";
    for (size_t line = 0; line < 40; ++line) {
      const std::string l = text.substr(line * 65, 65);
      QCOMPARE(l, std::string(64, expected_order[line]) + "\n");
    }
  }
};

QTEST_MAIN(TextTest)
#include "text_test.moc"
