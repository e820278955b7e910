// The connection panel and the device buttons: the model profile each open
// passes, the three appearances and their transitions, the status messages.
#include <QToolButton>

#include <memory>
#include <string>

#include "window_fixture.h"

using namespace demo_test;
using qtest::PtyPrinter;
using qtest::TcpPrinter;

namespace {

enum class Look { kDisconnected, kSerial, kTcp };

// Enabled state of Button1, Button2, the three inputs, Button8, Button12,
// and the indicator, per appearance.
void expect_look(Window& w, Look look) {
  // QCOMPARE and QVERIFY2 return from this helper alone when they fail: the test is marked failed,
  // but its caller carries on with the next step.
  const bool serial = look == Look::kSerial, tcp = look == Look::kTcp, none = !serial && !tcp;
  QCOMPARE(w.button("Button1")->isEnabled(), none);
  // Each close button is disabled just in the other transport's look, so with nothing open both
  // can still be pressed.
  QCOMPARE(w.button("Button2")->isEnabled(), !tcp);
  for (const char* input : {"ComboBox1", "ComboBox2", "Edit3"}) {
    QVERIFY2(w.get<QWidget>(input)->isEnabled() == none, input);
  }
  QCOMPARE(w.button("Button8")->isEnabled(), none);
  QCOMPARE(w.button("Button12")->isEnabled(), !serial);
  auto* indicator = w.get<QToolButton>("SpeedButton1");
  QCOMPARE(indicator->text(), none ? QStringLiteral("Desconectado") : QStringLiteral("Conectado"));
  QCOMPARE(indicator->palette().color(QPalette::ButtonText),
           none ? QColor(255, 0, 0) : QColor(0, 128, 0));
}

// Finds out which model profile the library holds from a Le_Status press:
// profile 2 asks with ESC v; with the reply 00, profile 0 reads "online"
// and profiles 1 and 3 have no code for it.
int profile_by_status(Window& w, qtest::FakePrinter& printer, bool nine_thousand_six_hundred) {
  // Both requests get an answer prepared, because which one the library sends is what is being
  // found out. Reply 00 is in the paper sensor table (code 24, online) but not in the real-time
  // table, where profile 0 falls back to 24 and the others to 1, the error message.
  printer.answer(hex("10 04 01"), hex("00"));
  printer.answer(hex("1B 76 01"), hex("00"));
  w.press("Button4");
  const std::string request = to_hex(printer.take());
  const QStringList shown = w.messages();
  printer.clear_answers();
  if (request == "1B 76 01" && shown == QStringList{"Impressora ONLINE."}) return 2;
  // -1 equals no profile in the rows, so an unexpected request or message fails the caller's
  // comparison.
  if (request != "10 04 01" || shown.size() != 1) return -1;
  if (shown[0] == "Impressora ONLINE.") return 0;
  if (shown[0] == QStringLiteral("Erro de comunicação / Impressora OFFLINE.")) {
    // Profiles 1 and 3 send the same request and show the same text for 00, so the line speed
    // decides: the rows expect 3 just for models opened at 9600 baud. Over TCP the caller passes
    // false, which gives 1.
    return nine_thousand_six_hundred ? 3 : 1;
  }
  return -1;
}

// Each model opened over each transport, with the profile the library then
// holds: some models ask another way over the serial line.
void add_model_rows() {
  QTest::addColumn<QString>("model");
  QTest::addColumn<bool>("tcp");
  QTest::addColumn<int>("profile");
  const struct {
    const char* model;
    int serial, tcp;
  } rows[] = {{"RQ41-A", 0, 0}, {"RQ41-B", 0, 0}, {"RQ41-C", 0, 0}, {"RQ12-D", 1, 1},
              {"RQ12-F", 3, 1}, {"RQ33-F", 3, 1}, {"RQ27-G", 1, 1}, {"RQ50", 1, 1},
              {"RV50", 1, 1},   {"RQ41-H", 2, 2}, {"RQ70-C", 0, 0}, {"RQ36-C", 0, 0},
              {"RQ15-J", 0, 0}};
  // 13 models over two transports make 26 rows; the prefix keeps the two rows of one model apart
  // in the test output. The values must be streamed in the order of the columns above.
  for (const bool tcp : {false, true}) {
    for (const auto& r : rows) {
      const std::string name = std::string(tcp ? "tcp " : "serial ") + r.model;
      QTest::newRow(name.c_str()) << r.model << tcp << (tcp ? r.tcp : r.serial);
    }
  }
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot it is named after. Each test builds its own Window, but the library session behind them is
// one per process.
class ConnectionTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { PrepareApplicationLook(); }

  // Opened over the serial line (9600 or 115200 baud, by the model) or TCP,
  // the connected look, the profile, and closed again.
  void open_and_close_data() { add_model_rows(); }
  void open_and_close() {
    QFETCH(QString, model);
    QFETCH(bool, tcp);
    QFETCH(int, profile);
    Window w;
    w.pick("ComboBox2", model);
    // Held through the base class so that profile_by_status can take either kind, and declared out
    // here so that the fake printer outlives the branch that creates it.
    std::unique_ptr<qtest::FakePrinter> printer;
    bool slow = false;
    if (tcp) {
      auto network = std::make_unique<TcpPrinter>();
      w.type("Edit3", QString::fromStdString(network->address()));
      w.press("Button8");
      expect_look(w, Look::kTcp);
      QCOMPARE(network->connections(), size_t{1});
      printer = std::move(network);
    } else {
      auto line = std::make_unique<PtyPrinter>();
      w.type("ComboBox1", QString::fromStdString(line->path()));
      w.press("Button1");
      expect_look(w, Look::kSerial);
      termios settings{};
      QVERIFY(line->line_settings(&settings));
      slow = cfgetospeed(&settings) == B9600;
      // At 9600 this compares the speed with itself, so what it checks is that any other speed is
      // 115200.
      QCOMPARE(slow ? B9600 : B115200, cfgetospeed(&settings));
      printer = std::move(line);
    }
    // Has to come before the close, because the status request needs the open connection.
    QCOMPARE(profile_by_status(w, *printer, slow), profile);
    w.press(tcp ? "Button12" : "Button2");
    expect_look(w, Look::kDisconnected);
    // The status message was already collected inside profile_by_status, so a box found here would
    // come from opening or closing.
    QVERIFY(w.boxes().empty());
  }

  // In each connected look only the matching close button can be pressed:
  // presses on the others do nothing.
  void connected_looks_refuse_the_other_buttons() {
    Window w;
    PtyPrinter printer;
    w.type("ComboBox1", QString::fromStdString(printer.path()));
    w.press("Button1");
    w.press("Button8");  // disabled
    w.press("Button1");
    expect_look(w, Look::kSerial);
    // The serial port has to be closed first: Button8 stays disabled in the serial look.
    w.press("Button2");
    TcpPrinter network;
    w.type("Edit3", QString::fromStdString(network.address()));
    w.press("Button8");
    w.press("Button1");  // disabled
    w.press("Button2");
    expect_look(w, Look::kTcp);
    QCOMPARE(network.connections(), size_t{1});
    QVERIFY(w.boxes().empty());
  }

  // Unlike a failed TCP open, which shows a message, a failed serial open is told just by the look
  // staying disconnected.
  void failed_serial_open_shows_nothing() {
    Window w;
    w.type("ComboBox1", QStringLiteral("/dev/quillmar-no-such-port"));
    w.press("Button1");
    expect_look(w, Look::kDisconnected);
    QVERIFY(w.boxes().empty());
  }

  void failed_tcp_open_says_so() {
    Window w;
    // With listen off there is an address to type but nothing that accepts the connection.
    TcpPrinter nobody(TcpPrinter::Options{.listen = false});
    w.type("Edit3", QString::fromStdString(nobody.address()));
    w.press("Button8");
    expect_look(w, Look::kDisconnected);
    // The same single message is expected again after the second attempt, so this relies on
    // messages() handing over what it has collected.
    QCOMPARE(w.messages(), QStringList{"Nao foi possivel abrir a conexao"});
    // Not a dotted-decimal address: the same.
    w.type("Edit3", QStringLiteral("impressora.local"));
    w.press("Button8");
    expect_look(w, Look::kDisconnected);
    QCOMPARE(w.messages(), QStringList{"Nao foi possivel abrir a conexao"});
  }

  void close_socket_with_nothing_open() {
    Window w;
    w.press("Button12");
    expect_look(w, Look::kDisconnected);
    w.press("Button2");  // FechaPortaSerial with no port: stays disconnected
    expect_look(w, Look::kDisconnected);
    QVERIFY(w.boxes().empty());
  }

  void model_not_in_list_is_refused() {
    Window w;
    PtyPrinter printer;
    w.type("ComboBox2", QStringLiteral("RQ99"));
    w.type("ComboBox1", QString::fromStdString(printer.path()));
    w.press("Button1");
    expect_look(w, Look::kDisconnected);
    const std::vector<Box> boxes = w.boxes();
    QCOMPARE(boxes.size(), size_t{1});
    QCOMPARE(boxes[0].icon, QMessageBox::Critical);
    // The box must quote the refused text and the list of models; the first and last entries of
    // add_model_rows stand for the whole list.
    QVERIFY2(boxes[0].text.contains("Modelo Impressora") && boxes[0].text.contains("\"RQ99\"") &&
                 boxes[0].text.contains("\"RQ41-A\"") && boxes[0].text.contains("\"RQ15-J\""),
             qPrintable(boxes[0].text));
    QCOMPARE(printer.take().size(), size_t{0});
    // The library was not asked to open anything.
    QCOMPARE(FechaPortaSerial(), 0);
  }

  void status_messages_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("shown");
    // Request and reply are written as hex text and decoded in the test. Both need the explicit
    // QByteArray, since Qt Test stores a bare const char* as a QString, which would not match the
    // column type.
    const auto row = [](const char* name, const char* model, const char* button,
                        const char* request, const char* reply, QStringList shown) {
      QTest::newRow(name) << model << button << QByteArray(request) << QByteArray(reply) << shown;
    };
    // Reply 12 becomes code 32 in Le_Status, 16 becomes 24, 1A becomes 5 and 1E becomes 9; the
    // form turns the code into the text.
    row("12 drawer open", "RQ41-A", "Button4", "10 04 01", "12", {"Gaveta Aberta."});
    row("16 online", "RQ41-A", "Button4", "10 04 01", "16", {"Impressora ONLINE."});
    row("1A", "RQ50", "Button4", "10 04 01", "1A", {"Gaveta Aberta / Tampa Aberta / Sem Papel."});
    row("1E", "RQ50", "Button4", "10 04 01", "1E", {"Tampa aberta / Sem Papel"});
    // RQ41-H has profile 2, so it is asked with ESC v, and its 04 gives the same code 9, and so
    // the same text, as 1E above.
    row("ESC v 04", "RQ41-H", "Button4", "1B 76 01", "04", {"Tampa aberta / Sem Papel"});
    row("no reply", "RQ50", "Button4", "10 04 01", "",
        {QStringLiteral("Erro de comunicação / Impressora OFFLINE.")});
    row("drawer 00", "RQ50", "Button5", "1D 72 02", "00", {"Gaveta Aberta."});
    row("drawer 01", "RQ50", "Button5", "1D 72 02", "01", {"Gaveta Fechada."});
    // Le_Status_Gaveta returns 0 without a reply, 1 for 00 and 2 for any other byte; for the 0
    // nothing is shown.
    row("drawer no reply", "RQ50", "Button5", "1D 72 02", "", {});
  }
  void status_messages() {
    QFETCH(QString, model);
    QFETCH(QString, button);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, shown);
    Window w;
    PtyPrinter printer;
    w.pick("ComboBox2", model);
    w.type("ComboBox1", QString::fromStdString(printer.path()));
    w.press("Button1");
    // An empty reply leaves the printer silent, so the query runs into its 2000 ms timeout.
    if (!reply.isEmpty()) printer.answer(hex(request.toStdString()), hex(reply.toStdString()));
    w.press(qPrintable(button));
    QCOMPARE(to_hex(printer.take()), request.toStdString());
    QCOMPARE(w.messages(), shown);
    // The status code must not end up in iRetorno: reply 12 gives 32, yet 0 is expected here.
    QCOMPARE(w.form().iRetorno, 0);
  }

  void status_over_tcp() {
    Window w;
    TcpPrinter printer;
    w.pick("ComboBox2", "RQ41-A");
    w.type("Edit3", QString::fromStdString(printer.address()));
    w.press("Button8");
    // Taking 12 gives code 32, the open drawer; had 16 been used, the message would be the online
    // one.
    printer.answer(hex("10 04 01"), hex("12 16"));  // the first byte counts
    w.press("Button4");
    printer.answer(hex("1D 72 02"), hex("01"));
    w.press("Button5");
    QCOMPARE(w.messages(), (QStringList{"Gaveta Aberta.", "Gaveta Fechada."}));
    QCOMPARE(w.form().iRetorno, 0);
  }

  void version_with_nothing_open() {
    Window w;
    w.press("Button25");
    const std::vector<Box> boxes = w.boxes();
    QCOMPARE(boxes.size(), size_t{1});
    QCOMPARE(boxes[0].text, QStringLiteral("1.2.0.0"));
    QCOMPARE(boxes[0].title, QStringLiteral("Exemplo_Quillmar"));
    QCOMPARE(boxes[0].icon, QMessageBox::Information);
  }

  void device_buttons() {
    Window w;
    TcpPrinter printer;
    w.type("Edit3", QString::fromStdString(printer.address()));
    w.press("Button8");
    // The bytes are taken after each press, so that every command is tied to its own button.
    w.press("Button6");
    QCOMPARE(to_hex(printer.take(3)), std::string("1D 56 00"));
    w.press("Button7");
    QCOMPARE(to_hex(printer.take(5)), std::string("1B 70 00 3C 78"));
    w.press("Button20");
    QCOMPARE(to_hex(printer.take(4)), std::string("1B 40 12 54"));
    QVERIFY(w.boxes().empty());
  }

  // "Sair" closes the window and leaves both connections to the process's end.
  void exit_leaves_connections_open() {
    Window w;
    PtyPrinter port;
    TcpPrinter network;
    w.type("ComboBox1", QString::fromStdString(port.path()));
    w.press("Button1");
    w.press("Button2");
    w.press("Button1");
    // Called directly because Button8 is disabled while the form shows the serial look. From here
    // on TCP is the transport in force, with the serial port still held.
    QVERIFY(AbreSocket(network.address().c_str(), 0) == 1);  // both open underneath
    w.press("Button3");
    QVERIFY(!w.form().isVisible());
    QCOMPARE(network.take().size(), size_t{0});
    // A result of 1 shows there was something to close; FechaPortaSerial gives 0 when no port is
    // open, as model_not_in_list_is_refused checks. These calls also keep the connections from
    // staying open in the shared session.
    QCOMPARE(FechaSocket(), 1);
    QCOMPARE(FechaPortaSerial(), 1);
  }
};

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included after it.
QTEST_MAIN(ConnectionTest)
#include "connection_test.moc"
