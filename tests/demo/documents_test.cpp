// The sample receipt and report: the sequence of frames per model, and the
// documents' lines and columns.
#include <QRegularExpression>

#include "sample_documents.h"
#include "window_fixture.h"

using namespace demo_test;
using qtest::concat;

namespace {

// The length of this URL, 327, is written into the byte sequences of both QR helpers below, so a
// longer or shorter sample needs new length bytes there.
const std::string kUrl = samples::kConsultationUrl;

// The receipt and report blocks all use these settings, so two expected text frames differ by
// their text alone.
Bytes block_frame(const std::string& block) { return text_frame(block, 1, 1, 0x20, 0); }

// The number is pasted behind a literal "0", so n must be a single digit: 1 gives 1C 70 01 00,
// while 10 would give "010", which is no byte pair.
Bytes logo(int n) { return hex("1B 40 1B 61 00 1C 70 0" + std::to_string(n) + " 00"); }

// The 22 pair bytes of a 44-digit key.
Bytes pair_bytes(const std::string& digits) {
  // Each pair is read as a decimal number, not as two nibbles: "43" becomes 0x2B and "08" becomes
  // 8. Code set C of Code 128 takes values from 0 to 99, so one byte carries two digits.
  Bytes out;
  for (size_t i = 0; i < digits.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2))));
  }
  return out;
}

// The byte 18 after 49 is a data length of 24: two bytes for the code set selector 7B 43 and 22
// for the pairs. It is fixed, so pairs must hold exactly 22 bytes.
Bytes code128_one(const Bytes& pairs) {
  return concat(
      {hex("1B 40 1B 61 01 1D 77 02 1D 68 32 1D 48 00 1D 6B 49 18 7B 43"), pairs, hex("0D 0A")});
}

// The whole setup is sent again for the second symbol, since each half begins with ESC @, which
// resets the printer. The length byte 0F is 15: four bytes for the selectors 7B 42 and 7B 43, then
// 11 pairs, half of the 22.
Bytes code128_two(const Bytes& pairs) {
  const Bytes head = hex("1B 40 1B 61 01 1D 77 02 1D 68 32 1D 48 00 1D 6B 49 0F 7B 42 7B 43");
  return concat({head, Bytes(pairs.begin(), pairs.begin() + 11), hex("0D 0A"), head,
                 Bytes(pairs.begin() + 11, pairs.end()), hex("0D 0A")});
}

// Centred, model 1, size 4, level L; 327 bytes of data.
Bytes qr_method1() {
  // Lengths in GS ( k stand low byte first and count what follows them. The store function has 4A
  // 01, or 330: the 327 bytes of the URL plus 31 50 30 before it. The print function, 31 51 30,
  // must come after the store, because it prints what was stored.
  return concat({hex("1B 40 1B 61 01 1D 28 6B 04 00 31 41 31 00 1D 28 6B 03 00 31 43 04 "
                     "1D 28 6B 03 00 31 45 30 1D 28 6B 4A 01 31 50 30"),
                 bytes_of(kUrl), hex("1D 28 6B 03 00 31 51 30 00 00 0A")});
}

Bytes qr_method2() {
  // The length 47 01 is 0x47 plus 256, or 327, and counts the URL alone. No print function or line
  // feed follows the data, unlike the first method.
  return concat({hex("1B 40 1B 61 01 1D 5A 02 1B 5A 31 4C 04 47 01"), bytes_of(kUrl)});
}

// The two symbols stand between text blocks, so each must be a complete frame of its own. The
// caller picks the form of both, which keeps the order of the pieces the same for all models. GS V
// 0 cuts the paper at the end.
Bytes receipt(const Bytes& code128, const Bytes& qr) {
  return concat({logo(1), block_frame(samples::receipt_block(1)), code128,
                 block_frame(samples::receipt_block(2)), qr, block_frame(samples::receipt_block(3)),
                 hex("1D 56 00")});
}

std::vector<std::string> lines_of(const std::string& block) {
  std::vector<std::string> out;
  size_t start = 0;
  // Each newline closes one line, so "a\n\n" gives "a" and "", and a block that ends in a newline
  // adds no extra empty line. An empty block gives no lines.
  for (size_t nl; (nl = block.find('\n', start)) != std::string::npos; start = nl + 1) {
    out.push_back(block.substr(start, nl - start));
  }
  // A tail without a newline is kept but marked, so that it fails the comparison of contents or
  // count instead of passing for a proper line.
  if (start != block.size()) out.push_back("UNTERMINATED:" + block.substr(start));
  return out;
}

// Columns are 1-based, as on paper.
std::string cols(const std::string& line, size_t first, size_t last) {
  // Both ends are included: columns 15 to 23 are substr(14, 9). A line that stops before the last
  // column gives a shorter text, which then differs from the expected one.
  return line.substr(first - 1, last - first + 1);
}

// "1234,56" to cents; -1 when it is not an amount.
int64_t cents(std::string s) {
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  // The comma and exactly two decimals are required and thousands separators are not accepted:
  // "1234,56" gives 1234 * 100 + 56 = 123456, "1.234,56" gives -1. Working in whole cents keeps
  // the sums exact.
  static const QRegularExpression amount(QStringLiteral("^([0-9]+),([0-9]{2})$"));
  const auto m = amount.match(QString::fromStdString(s));
  if (!m.hasMatch()) return -1;
  return m.captured(1).toLongLong() * 100 + m.captured(2).toLongLong();
}

int64_t amount_ending_at(const std::string& line, size_t last) {
  // The search for a blank runs backwards from the given column. With last 64 and a blank at index
  // 58, columns 60 to 64 are read. If the column itself is blank, the text is empty and the result
  // -1, so an amount must end exactly there. With no blank at all, npos + 1 wraps to 0 and the
  // text starts at column 1.
  const size_t blank = line.rfind(' ', last - 1);
  return cents(line.substr(blank + 1, last - blank - 1));
}

}  // namespace

// The frame tests build their expected bytes from the same samples the window prints, so they
// prove the sequence and the settings but not the wording. The tests of shapes and lines check the
// samples themselves: widths, columns, and totals that must agree with the rows above them.
class DocumentsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { PrepareApplicationLook(); }

  // The two flags stand for separate choices by model: RQ50 alone splits the barcode, the RQ12 and
  // RQ33 rows take the second QR method, and RQ41-H takes neither.
  void receipt_by_model_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("two_symbols");
    QTest::addColumn<bool>("method2");
    QTest::newRow("RQ50") << "RQ50" << true << false;
    QTest::newRow("RQ12-F") << "RQ12-F" << false << true;
    QTest::newRow("RQ12-D") << "RQ12-D" << false << true;
    QTest::newRow("RQ33-F") << "RQ33-F" << false << true;
    QTest::newRow("RQ41-H") << "RQ41-H" << false << false;
  }
  void receipt_by_model() {
    QFETCH(QString, model);
    QFETCH(bool, two_symbols);
    QFETCH(bool, method2);
    SerialBench b(model);
    const Bytes pairs = pair_bytes(samples::kAccessKeyDigits);
    const Bytes expected = receipt(two_symbols ? code128_two(pairs) : code128_one(pairs),
                                   method2 ? qr_method2() : qr_method1());
    // Comparing hex text instead of raw bytes makes a failure readable, and one comparison covers
    // the frames, their order and their settings.
    QCOMPARE(to_hex(b.press("Button13", expected.size())), to_hex(expected));
    QVERIFY(b.w.boxes().empty());
    // The window's text is not the copy the library split.
    QCOMPARE(b.w.edit("Edit4")->text(), QString::fromLatin1(samples::kAccessKeyPairs));
  }

  // A model text that is no model takes the other branch of both choices.
  // The list is disabled while the window shows a connection, so the port
  // is opened behind the window's back.
  void receipt_for_unknown_model() {
    Window w;
    qtest::PtyPrinter printer;
    QCOMPARE(AbrePortaSerial(printer.path().c_str(), 0), 1);
    // "RQ5" is the beginning of "RQ50", so a choice made by prefix would show here as two barcode
    // symbols. The expected result is one symbol and the first QR method.
    w.type("ComboBox2", "RQ5");
    const Bytes expected =
        receipt(code128_one(pair_bytes(samples::kAccessKeyDigits)), qr_method1());
    w.press("Button13");
    QCOMPARE(to_hex(printer.take(expected.size())), to_hex(expected));
    QVERIFY(w.boxes().empty());
  }

  // Edit4's pairs change the barcode only: not the key printed in the text
  // nor the QR code.
  void receipt_takes_the_pairs_of_the_moment() {
    SerialBench b;
    // Typed numbers are decimal: 10 to 31 are 22 values and arrive as 0A to 1F. As they all differ
    // and rise by one, a lost or swapped pair would be visible.
    b.w.type("Edit4", "10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31");
    const Bytes expected = receipt(code128_one(hex("0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 "
                                                   "19 1A 1B 1C 1D 1E 1F")),
                                   qr_method1());
    QCOMPARE(to_hex(b.press("Button13", expected.size())), to_hex(expected));
    // More numbers than the list may carry: refused before the logo.
    QStringList many;
    // Ninety-eight numbers are one more than the limit of 97. The message must give both figures,
    // the limit and the count found.
    for (int i = 0; i < 98; ++i) many << "1";
    b.w.edit("Edit4")->setText(many.join(","));
    QCOMPARE(b.press("Button13").size(), size_t{0});
    const QStringList shown = b.w.messages();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].contains("97") && shown[0].contains("98"), qPrintable(shown[0]));
  }

  void report_frames_data() {
    // These three models cover the three combinations that change the receipt, so equal bytes here
    // show that the report depends on neither choice.
    QTest::addColumn<QString>("model");
    QTest::newRow("RQ41-H") << "RQ41-H";
    QTest::newRow("RQ12-F") << "RQ12-F";  // the same for every model
    QTest::newRow("RQ50") << "RQ50";
  }
  void report_frames() {
    QFETCH(QString, model);
    SerialBench b(model);
    // The report has its own logo number and no symbols: its three text blocks follow one another
    // directly, up to the cut.
    const Bytes expected = concat({logo(2), block_frame(samples::report_block(1)),
                                   block_frame(samples::report_block(2)),
                                   block_frame(samples::report_block(3)), hex("1D 56 00")});
    QCOMPARE(to_hex(b.press("Button14", expected.size())), to_hex(expected));
  }

  void sample_data_shapes() {
    // The fixed length bytes in the QR helpers rest on this size.
    QCOMPARE(kUrl.size(), size_t{327});
    QVERIFY(kUrl.rfind("https://", 0) == 0);
    const std::string digits = samples::kAccessKeyDigits;
    QCOMPARE(digits.size(), size_t{44});
    QVERIFY(digits.find_first_not_of("0123456789") == std::string::npos);
    // The "&" closes the match, so the parameter holds the 44 digits and nothing more.
    QVERIFY(kUrl.find("chNFe=" + digits + "&") != std::string::npos);
    // Nine parameters; the last a 40-digit hexadecimal hash.
    const size_t query = kUrl.find('?');
    QCOMPARE(std::count(kUrl.begin() + long(query), kUrl.end(), '='), 9L);
    // The hash is the last parameter, so whatever follows the last "=" must be the hash alone.
    const std::string hash = kUrl.substr(kUrl.rfind('=') + 1);
    QCOMPARE(hash.size(), size_t{40});
    QVERIFY(hash.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos);
    // The pairs are the digits, two by two.
    std::string joined = samples::kAccessKeyPairs;
    joined.erase(std::remove(joined.begin(), joined.end(), ','), joined.end());
    QCOMPARE(joined, digits);
    const std::string pairs = samples::kAccessKeyPairs;
    // Twenty-one commas separate 22 groups, the number of bytes the barcode frames count on.
    QCOMPARE(std::count(pairs.begin(), pairs.end(), ','), 21L);
  }

  void receipt_lines() {
    const std::vector<std::string> l = lines_of(samples::receipt_block(1));
    QCOMPARE(l.size(), size_t{34});
    for (size_t i = 0; i < l.size(); ++i) {
      const size_t n = i + 1;
      const bool short_line = n <= 4 || n >= 29 || n == 23;
      QVERIFY2(short_line ? l[i].size() < 64 : l[i].size() == 64, l[i].c_str());
    }
    // The accented letters are single code page bytes, E7 and E3, so one byte is one column and
    // size() can serve as the printed width.
    QVERIFY(l[1].find("CNPJ:") == 0 && l[1].find("Inscri\xE7\xE3o Estadual:") != std::string::npos);
    QVERIFY(l[2].find("Rua:") == 0 && l[2].find("N\xFAmero:") != std::string::npos &&
            l[2].find("Bairro:") != std::string::npos);
    QVERIFY(l[3].find("Cidade:") == 0 && l[3].find("Fone:") != std::string::npos);
    for (size_t n : {5, 7, 20, 26, 28}) QCOMPARE(l[n - 1], std::string(64, '-'));
    QCOMPARE(l[8], std::string(64, '_'));
    QCOMPARE(l[5], "   DOCUMENTO AUXILIAR DA NOTA FISCAL DE CONSUMIDOR ELETRONICA   ");
    QCOMPARE(l[26], "     EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL      ");
    // Column heads.
    const std::string& h = l[7];
    QCOMPARE(cols(h, 1, 13), "---CODIGO----");
    QCOMPARE(cols(h, 15, 23), "DESCRICAO");
    QCOMPARE(cols(h, 48, 50), "QNT");
    QCOMPARE(cols(h, 52, 53), "UN");
    QCOMPARE(cols(h, 55, 58), "UNIT");
    QCOMPARE(cols(h, 60, 64), "TOTAL");
    // Ten items.
    int64_t total = 0;
    for (size_t item = 1; item <= 10; ++item) {
      const std::string& it = l[item + 8];
      QVERIFY2(cols(it, 1, 13).find_first_not_of("0123456789") == std::string::npos, it.c_str());
      QCOMPARE(cols(it, 14, 14), " ");
      // Numbers below 10 carry a leading blank, as in " 9", so that the units stay in column 34.
      QCOMPARE(cols(it, 33, 34), (item < 10 ? " " : "") + std::to_string(item));
      QCOMPARE(cols(it, 35, 49), std::string(15, ' '));
      QCOMPARE(cols(it, 50, 53), "1 UN");
      // Four columns hold a price up to "9,99", which is 999 cents.
      const int64_t unit = cents(cols(it, 55, 58));
      // This also rules out -1: two unreadable amounts would otherwise compare as equal in the
      // next check.
      QVERIFY2(unit > 0, it.c_str());
      // The quantity is 1 in each row, so the row's total equals its unit price. The sum is
      // compared below with the total line and with the cash paid.
      QCOMPARE(amount_ending_at(it, 64), unit);
      total += unit;
    }
    QCOMPARE(l[20].substr(0, 19), "QTD. TOTAL DE ITENS");
    QCOMPARE(cols(l[20], 63, 64), "10");
    QCOMPARE(l[21].substr(0, 14), "VALOR TOTAL R$");
    QCOMPARE(amount_ending_at(l[21], 64), total);
    QCOMPARE(l[22], "");
    QVERIFY(l[23].find("FORMA DE PAGAMENTO") == 0);
    QCOMPARE(cols(l[23], 55, 64), "Valor Pago");
    QVERIFY(l[24].find("Dinheiro") == 0);
    QCOMPARE(amount_ending_at(l[24], 64), total);
    QVERIFY(QString::fromStdString(l[28]).contains(QRegularExpression(
        "^Numero: \\d+ Serie: \\d+ Emissao: \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d$")));
    QCOMPARE(l[29], "Via Consumidor");
    QCOMPARE(l[30], "Consulte pela Chave de Acesso em:");
    QCOMPARE(l[31], kUrl.substr(0, kUrl.find('?')));
    std::string key = l[32];
    // Ten blanks make eleven groups. Without them the printed key must equal the digits used for
    // the barcode and the URL.
    QCOMPARE(std::count(key.begin(), key.end(), ' '), 10L);
    key.erase(std::remove(key.begin(), key.end(), ' '), key.end());
    QCOMPARE(key, std::string(samples::kAccessKeyDigits));
    QVERIFY(QString::fromStdString(l[33]).contains(
        QRegularExpression("^Protocolo de Autorizacao: \\d{15} .+")));

    const std::vector<std::string> b2 = lines_of(samples::receipt_block(2));
    QCOMPARE(b2.size(), size_t{3});
    // The text has 27 characters; of the 37 blanks left, 18 go before it and 19 after it, which
    // makes 64.
    QCOMPARE(b2[1], std::string(18, ' ') + "CONSUMIDOR NAO IDENTIFICADO" + std::string(19, ' '));

    const std::vector<std::string> b3 = lines_of(samples::receipt_block(3));
    QCOMPARE(b3.size(), size_t{12});
    QVERIFY(b3[1].find("PROCON:") == 0 && b3[3].find("TELEFONE:") == 0 && b3[4].find("Ope: ") == 0);
    for (size_t n : {1, 6, 8}) QCOMPARE(b3[n - 1], std::string(64, '-'));
    // Four empty lines move the paper on between the last rule and the cut that follows this
    // block.
    for (size_t n = 9; n <= 12; ++n) QCOMPARE(b3[n - 1], "");
    const std::string& op = b3[6];
    QCOMPARE(op.size(), size_t{64});
    QVERIFY(op.find("Operador: ") == 0);
    QVERIFY(QString::fromStdString(cols(op, 47, 54)).contains(QRegularExpression("^Emp: \\d{3}$")));
    QCOMPARE(cols(op, 55, 56), "  ");
    QVERIFY(QString::fromStdString(cols(op, 57, 64)).contains(QRegularExpression("^PDV: \\d{3}$")));
  }

  void report_lines() {
    // Block 1: the receipt's issuer lines.
    const std::vector<std::string> r1 = lines_of(samples::receipt_block(1));
    // The first four receipt lines must appear here unchanged, so an edit of the issuer's data has
    // to be made in both samples.
    QCOMPARE(lines_of(samples::report_block(1)),
             std::vector<std::string>(r1.begin(), r1.begin() + 4));

    const std::vector<std::string> l = lines_of(samples::report_block(2));
    QCOMPARE(l.size(), size_t{27});
    for (const std::string& line : l) QVERIFY2(line.size() == 64, line.c_str());
    QVERIFY(l[1].find("Data:") == 0 && cols(l[1], 54, 57) == "COO:");
    QCOMPARE(l[3], std::string(19, ' ') + "RESUMO DO MOVIMENTO DIARIO" + std::string(19, ' '));
    QCOMPARE(l[4], std::string(64, '='));
    QVERIFY(l[5].find("MOVIMENTO DO DIA:") == 0 && l[6].find("TOTALIZADORES ") == 0);
    const char* figures[] = {"VENDA BRUTA DIARIA:", "CANCELAMENTO ICMS:", "DESCONTO ICMS:",
                             "CANCELAMENTO ISSQN:", "DESCONTO ISSQN:"};
    int64_t net = 0;
    for (size_t i = 0; i < 5; ++i) {
      QVERIFY2(l[7 + i].find(figures[i]) == 0, l[7 + i].c_str());
      // The first figure counts as positive and the four after it are taken off: 100,00 with
      // deductions of 5,00, 2,00, 0,00 and 1,00 leaves 9200 cents. The two "ACRESCIMO" lines come
      // after the net figure and are not part of it.
      net += (i == 0 ? 1 : -1) * amount_ending_at(l[7 + i], 64);
    }
    QCOMPARE(l[12], std::string(36, ' ') + std::string(28, '-'));
    QVERIFY(l[13].find("VENDA LIQUIDA:") == 0);
    QCOMPARE(amount_ending_at(l[13], 64), net);
    QVERIFY(l[14].find("ACRESCIMO ICMS:") == 0 && l[15].find("ACRESCIMO DE ISSQN:") == 0);
    QCOMPARE(l[16], std::string(29, '=') + " ICMS " + std::string(29, '='));
    // Positions follow from the index of the heading: the rates come next, then a rule, then the
    // total. With heads 17 and rates 6 the rows are 18 to 23, the rule is 24 and the total 25. A
    // failed check returns from the lambda only, so the test goes on after it with the failure
    // recorded.
    const auto check_tax_table = [](const std::vector<std::string>& t, size_t heads, size_t rates,
                                    const char* total) {
      QCOMPARE(cols(t[heads], 1, 8), "Aliquota");
      QCOMPARE(cols(t[heads], 29, 42), "Base Calc.(R$)");
      QCOMPARE(cols(t[heads], 54, 64), "Imposto(R$)");
      int64_t base = 0, tax = 0;
      for (size_t i = heads + 1; i <= heads + rates; ++i) {
        QVERIFY2(QString::fromStdString(cols(t[i], 1, 7))
                     .contains(QRegularExpression("^\\d\\d,\\d\\d% $")),
                 t[i].c_str());
        // Amounts are aligned to the right under their headings, which end in columns 42 and 64.
        // Both sums must match the total line.
        base += amount_ending_at(t[i], 42);
        tax += amount_ending_at(t[i], 64);
      }
      QCOMPARE(t[heads + rates + 1], std::string(20, ' ') + std::string(44, '-'));
      const std::string& sum = t[heads + rates + 2];
      QVERIFY(sum.find(total) == 0);
      QCOMPARE(amount_ending_at(sum, 42), base);
      QCOMPARE(amount_ending_at(sum, 64), tax);
    };
    check_tax_table(l, 17, 6, "Total ICMS:");
    // This heading ends block 2, while its three rows open block 3, so the two blocks must be
    // printed one after the other.
    QVERIFY(l[26].find("Nao Tributados") == 0 && cols(l[26], 46, 64) == "Valor Acumulado(R$)");

    const std::vector<std::string> m = lines_of(samples::report_block(3));
    QCOMPARE(m.size(), size_t{34});
    for (size_t i = 0; i < 31; ++i) QVERIFY2(m[i].size() == 64, m[i].c_str());
    for (size_t i = 31; i < 34; ++i) QCOMPARE(m[i], "");
    QVERIFY(m[0].find("Substituicao") == 0 && m[1].find("Isento") == 0 &&
            m[2].find("Nao tributado") == 0);
    QCOMPARE(m[3], std::string(28, '=') + " ISSQN " + std::string(29, '='));
    check_tax_table(m, 4, 2, "Total ISSQN:");
    QCOMPARE(m[9], std::string(21, '=') + " FORMAS DE PAGAMENTO " + std::string(22, '='));
    QVERIFY(m[10].find("Meio Pagamento") == 0 && cols(m[10], 46, 64) == "Valor Acumulado(R$)");
    const char* means[] = {"DINHEIRO",    "CHEQUE",    "TICKET", "CARTAO",    "VALE", "CONVENIO",
                           "CONTRA-VALE", "CREDIARIO", "BOLETO", "DUPLICATA", "TEF"};
    for (size_t i = 0; i < 11; ++i) {
      // The blank after the name prevents a longer word with the same beginning from matching, as
      // "VALES" would for "VALE".
      QVERIFY2(m[11 + i].find(std::string(means[i]) + " ") == 0, m[11 + i].c_str());
      // Zero is allowed for a means of payment that was not used; -1 would mean that no amount
      // ends in column 64.
      QVERIFY(amount_ending_at(m[11 + i], 64) >= 0);
    }
    QCOMPARE(m[22], std::string(25, '=') + " RESUMO NFC-E " + std::string(25, '='));
    const char* kinds[] = {"Autorizadas", "Contingencias nao transmitida", "Canceladas",
                           "Inutilizadas"};
    for (size_t i = 0; i < 4; ++i) {
      const std::string& s = m[23 + i];
      QVERIFY(s.find(kinds[i]) == 0);
      // Index 47 is column 48, where the units digit of the count stands. The cast is needed
      // because isdigit is undefined for negative char values, which code page letters can have.
      QVERIFY2(std::isdigit(static_cast<unsigned char>(s[47])) && s[48] == ' ', s.c_str());
      QVERIFY(amount_ending_at(s, 64) >= 0);
    }
    QVERIFY(m[27].find("Numero da ultima NFC-e emitida") == 0 && std::isdigit(m[27][63]));
    QCOMPARE(m[28], std::string(64, '-'));
    // Being the same line, it also has the columns that receipt_lines checks.
    QCOMPARE(m[29], lines_of(samples::receipt_block(3))[6]);  // the operator line
    QCOMPARE(m[30], std::string(64, '-'));
  }
};

// The class is defined in this source file, so the moc output has to be included here as well for
// its meta-object to be linked.
QTEST_MAIN(DocumentsTest)
#include "documents_test.moc"
