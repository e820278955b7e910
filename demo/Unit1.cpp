/*
 * A form that drives the library's exports by hand: a button's handler reads the controls of its
 * panel, checks them and calls an export. Handlers are started through run, which turns an
 * exception into an error box; option, text, number_list and to_int32 throw before the export is
 * called, so a refused input sends nothing. The constructor fills lists_, which ties each combo
 * box to its items and their values, and FormCreate then loads the boxes from it. The connection
 * handlers enable and disable controls so that one kind of connection is in use at a time.
 */
#include "Unit1.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QStyleFactory>
#include <algorithm>
#include <climits>
#include <stdexcept>
#include <vector>

#include "cp1252.h"
#include "quillmar.h"
#include "quillmar_models.h"
#include "quillmar_printer.h"
#include "sample_documents.h"

namespace {

const QString kProgramName = QStringLiteral("Exemplo_Quillmar");

// An input the handler cannot use: the press stops, the message is shown in
// the error box, nothing has been sent.
class InputError : public std::runtime_error {
 public:
  // The message is stored as UTF-8, and run decodes what() as UTF-8, so the accents survive the
  // trip.
  explicit InputError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

using Items = std::vector<TForm1::Item>;

// Both ends are included and each value equals its text: numbered(0, 6) gives seven items. With
// last below first the list is empty.
Items numbered(int first, int last) {
  Items items;
  for (int i = first; i <= last; ++i) items.push_back({QString::number(i), i});
  return items;
}

// Values follow the position, counted from `first`, so an item put in the middle changes the value
// sent for those after it. With first = 1, "6-Sublinhado" as the sixth text gets 6.
Items in_order(std::initializer_list<const char*> texts, int first = 0) {
  Items items;
  int value = first;
  for (const char* t : texts) items.push_back({QString::fromUtf8(t), value++});
  return items;
}

// Gives Esquerda 0, Centro 1 and Direita 2; shared by the position lists of the panels.
const Items& justification() {
  static const Items items = in_order({"Esquerda", "Centro", "Direita"});
  return items;
}

// The printer models in list order, valued by the model profile of one
// connection.
Items model_profiles(int qm_model::*column) {
  // The pointer to member picks the column, so the serial and the TCP lists have the same names in
  // the same order and differ only in their values.
  static const qm_model kModels[] = QM_MODELS;
  Items items;
  for (const qm_model& m : kModels) items.push_back({QString::fromLatin1(m.name), m.*column});
  return items;
}

// Symbology names in list order, valued as the barcode command's table, not
// by position.
const Items& symbologies() {
  // "EAN-13" stands fourth but is sent as 2; reordering the list is harmless as long as each pair
  // stays together.
  static const Items items = {{"UPC-A", 0},   {"UPC-E", 1},  {"EAN-8", 3},  {"EAN-13", 2},
                              {"CODABAR", 6}, {"CODE39", 4}, {"CODE93", 7}, {"ITF-25", 5},
                              {"CODE128", 8}, {"EAN128", 9}};
  return items;
}

// The barcode data edit per symbology: width in pixels, characters.
struct DataField {
  const char* symbology;
  int width;
  int length;
};
// The names must match those in symbologies() letter for letter, since ComboBox12Change finds the
// row by the text of the list.
constexpr DataField kDataFields[] = {
    {"UPC-A", 80, 12},   {"UPC-E", 80, 12},    {"EAN-8", 76, 8},    {"EAN-13", 80, 12},
    {"CODE39", 110, 16}, {"CODABAR", 180, 28}, {"ITF-25", 187, 30}, {"CODE128", 187, 30},
    {"EAN128", 187, 30}, {"CODE93", 110, 16},
};

// The longest text each export takes, in bytes (its frame buffer less its
// fixed bytes), and the most numbers a comma-separated list may carry.
constexpr size_t kTextMax = QUILLMAR_MAX_TEXTO, kTextLfMax = QUILLMAR_MAX_TEXTO_LF,
                 kText180Max = QUILLMAR_MAX_TEXTO_180, kTextReverseMax = QUILLMAR_MAX_TEXTO,
                 kFormattedMax = QUILLMAR_MAX_TX_FORMATADO,
                 kBarcodeMax = QUILLMAR_MAX_CODIGO_BARRAS_C, kQrMethod1Max = QUILLMAR_MAX_QRCODE_M1,
                 kSymbol2dMax = QUILLMAR_MAX_SIMBOLO_M2, kListMaxNumbers = QUILLMAR_MAX_NUMEROS;

// Pieces of a comma-separated list as the library counts them: runs of
// commas and commas at either end give none.
size_t count_numbers(const std::string& list) {
  // A piece is counted at its first character and ends at a comma: "10,,20," gives 2 and ",,,"
  // gives 0.
  size_t pieces = 0;
  bool in_piece = false;
  for (char c : list) {
    if (c == ',') {
      in_piece = false;
    } else if (!in_piece) {
      in_piece = true;
      ++pieces;
    }
  }
  return pieces;
}

// The toolkit's decimal conversion: an optional sign and decimal digits,
// within the 32-bit range; anything else is an error.
int32_t to_int32(const QString& text) {
  // Empty text fails from the start, and so does a sign with no digit after it.
  bool ok = !text.isEmpty();
  int64_t value = 0;
  qsizetype i = 0;
  bool negative = false;
  if (ok && (text[0] == QLatin1Char('-') || text[0] == QLatin1Char('+'))) {
    negative = text[0] == QLatin1Char('-');
    i = 1;
    ok = text.size() > 1;
  }
  for (; ok && i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c < u'0' || c > u'9') {
      ok = false;
    } else {
      // Cannot overflow 64 bits: the value stays at or below 2147483648 before each step, as the
      // loop stops once it goes over.
      value = value * 10 + (c - u'0');
      // One more than INT32_MAX is let through here because "-2147483648" needs it; without the
      // minus the range check after the loop refuses it.
      if (value > int64_t{INT32_MAX} + 1) ok = false;
    }
  }
  if (negative) value = -value;
  if (!ok || value > INT32_MAX || value < INT32_MIN) {
    throw InputError(QStringLiteral("'%1' não é um valor inteiro válido.").arg(text));
  }
  return static_cast<int32_t>(value);
}

// Devices of a directory present at start, in natural order (ttyUSB2 before
// ttyUSB10).
// The library's list of the devices present, of one kind ("serial",
// "node"), by their paths, in its order (natural: ttyUSB2 before ttyUSB10).
// None are opened: the list only names them.
QStringList present_devices(const char* kind) {
  const QByteArray options = QByteArray("check=0,kind=") + kind;
  std::vector<qm_device> list;
  int n = 0;
  // The list may grow between the count and the fill: asked again then.
  for (int attempt = 0; attempt < 4; ++attempt) {
    // The first round offers no room and only learns the count. With three devices the calls
    // return 3, then 3 again with the list filled, and the loop ends; had a fourth appeared
    // meanwhile, the list would be resized and asked for once more.
    list.resize(static_cast<size_t>(n));
    n = qm_list_devices(list.data(), n, options.constData());
    if (n < 0 || static_cast<size_t>(n) <= list.size()) break;
  }
  QStringList paths;
  // Both bounds are needed: n is negative after an error, which gives an empty list, and it may
  // still exceed the list's size if devices kept appearing through all four rounds.
  for (int i = 0; i < n && static_cast<size_t>(i) < list.size(); ++i) {
    paths << QString::fromUtf8(list[static_cast<size_t>(i)].path);
  }
  return paths;
}

// Walks up the parents to the nearest group box with a title, passing over untitled ones, so that
// messages can name the panel as the operator sees it. Empty when there is none.
QString panel_title(const QWidget* control) {
  for (const QWidget* w = control->parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (const auto* g = qobject_cast<const QGroupBox*>(w); g != nullptr && !g->title().isEmpty()) {
      return g->title().trimmed();
    }
  }
  return {};
}

}  // namespace

void PrepareApplicationLook() {
  // Fusion is drawn by Qt itself, so the controls do not take the shapes of the desktop's native
  // style.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

// The order matters: setupUi creates the controls, the font is set before the labels are measured,
// and lists_ is complete before FormCreate reads it.
TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  setupUi(this);
  // Tahoma 11 px in the original; DejaVu Sans at the same pixel height here,
  // semi-condensed so that captions keep about Tahoma's width and fit the
  // same places.
  QFont f = font();
  f.setPixelSize(11);
  f.setStretch(QFont::SemiCondensed);
  setFont(f);
  // Captions size themselves to their text, as the original's labels do.
  for (QLabel* label : findChildren<QLabel*>()) {
    // Labels only grow, to the width their text needs in the new font; one that is already wider
    // keeps its width.
    label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
  }

  // Lets digits through but also an empty field and numbers of any length; to_int32 refuses those
  // when the button is pressed.
  edtNumLinhas->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));

  // The option lists: items in list order with their values, the default,
  // and the name the operator knows the list by (its caption, its panel).
  struct ListDefinition {
    QComboBox* box;
    // Null for the port list alone: its text is used as a path and not looked up by option, so no
    // message needs its name.
    QLabel* caption;
    Items items;
    const char* initial;
  };
  Items ports;
  QStringList fixed;
  // These fifteen are offered whether they exist or not. The values of the port list stay 0
  // because the path itself is what gets passed on.
  for (int i = 0; i < 15; ++i) fixed << QStringLiteral("/dev/ttyS%1").arg(i);
  for (const QString& p : fixed) ports.push_back({p, 0});
  // The serial lines present, then the printer-class nodes (USB and
  // parallel), as the library lists them; a ttyS of the fixed fifteen once.
  for (const QString& p : present_devices("serial") + present_devices("node")) {
    if (!fixed.contains(p)) ports.push_back({p, 0});
  }
  // ComboBox2 serves both kinds of connection. Its values here are the serial profiles;
  // Button8Click looks the same names up in a list of TCP profiles. Each default must be the text
  // of an item in its list, or option refuses it.
  const ListDefinition definitions[] = {
      {ComboBox1, nullptr, ports, "/dev/ttyS0"},
      {ComboBox2, Label2, model_profiles(&qm_model::serial), "RQ41-H"},
      {ComboBox4, Label10, justification(), "Esquerda"},
      {ComboBox5, Label9, in_order({"Fonte A", "Fonte B"}), "Fonte A"},
      {ComboBox10, Label11, numbered(0, 6), "0"},
      {ComboBox11, Label12, in_order({"Nao", "Sim"}), "Nao"},
      {ComboBox19, Label22,
       in_order({"1-Fonte-B", "2-Fonte-A", "3-Largura Dupla", "4-Altura Dupla", "5-Alt/Larg Dupla",
                 "6-Sublinhado"},
                1),
       "1-Fonte-B"},
      {ComboBox9, Label7, justification(), "Centro"},
      {ComboBox6, Label4, numbered(1, 2), "2"},
      {ComboBox7, Label5, numbered(1, 7), "4"},
      {ComboBox8, Label6, in_order({"L-7%", "M-15%", "Q-25%", "H-30%"}), "L-7%"},
      {ComboBox3, Label14, justification(), "Esquerda"},
      {ComboBox12, Label15, symbologies(), "EAN-13"},
      {ComboBox13, Label16, numbered(0, 2), "2"},
      {ComboBox14, Label17, numbered(0, 3), "2"},
      {ComboBox15, Label18, in_order({"0-NAO", "1-ACIMA", "2-ABAIXO", "3-AMBOS"}), "2-ABAIXO"},
      {ComboBox16, Label19, numbered(1, 5), "2"},
      {ComboBox17, Label20, justification(), "Centro"},
      {ComboBox18, Label21, in_order({"Normal", "2x Largura", "2x Altura", "2x Alt/Larg"}),
       "Normal"},
      {cbBoxPosPDF, Label23, justification(), "Centro"},
      {cbBoxColPDF, Label24, numbered(1, 30), "10"},
      {cbBoxXYPDF, Label25, numbered(1, 6), "5"},
      {cbBoxNivelCorrPDF, Label26, numbered(0, 8), "5"},
      {cbBoxPosDMX, Label34, justification(), "Centro"},
      {cbBoxAltura, Label33, numbered(0, 4), "0"},
      {cbBoxLargura, Label32, numbered(0, 4), "0"},
      {cbBoxTamanhoDMX, Label31, numbered(1, 7), "5"},
  };
  for (const ListDefinition& s : definitions) {
    // Typed text stays as typed: no completion, no new items.
    s.box->setCompleter(nullptr);
    // The form in which error messages name a list: the caption in quotes, then the panel's title
    // in brackets.
    const QString name =
        s.caption != nullptr
            ? QStringLiteral("\"%1\" (%2)").arg(s.caption->text(), panel_title(s.box))
            : QString();
    lists_.push_back({s.box, s.items, QString::fromUtf8(s.initial), name});
  }

  bind(Button1, &TForm1::Button1Click);
  bind(Button2, &TForm1::Button2Click);
  bind(Button8, &TForm1::Button8Click);
  bind(Button12, &TForm1::Button12Click);
  bind(Button25, &TForm1::Button25Click);
  bind(Button4, &TForm1::Button4Click);
  bind(Button5, &TForm1::Button5Click);
  bind(Button6, &TForm1::Button6Click);
  bind(Button7, &TForm1::Button7Click);
  bind(Button20, &TForm1::Button20Click);
  bind(Button3, &TForm1::Button3Click);
  bind(Button10, &TForm1::Button10Click);
  bind(Button29, &TForm1::Button29Click);
  bind(Button28, &TForm1::Button28Click);
  bind(Button27, &TForm1::Button27Click);
  bind(Button21, &TForm1::Button21Click);
  bind(Button9, &TForm1::Button9Click);
  bind(Button13, &TForm1::Button13Click);
  bind(Button14, &TForm1::Button14Click);
  bind(Button19, &TForm1::Button19Click);
  bind(Button11, &TForm1::Button11Click);
  bind(Button22, &TForm1::Button22Click);
  bind(Button15, &TForm1::Button15Click);
  bind(Button16, &TForm1::Button16Click);
  bind(Button17, &TForm1::Button17Click);
  bind(Button23, &TForm1::Button23Click);
  bind(Button24, &TForm1::Button24Click);
  bind(Button26, &TForm1::Button26Click);
  // Changes by the operator only, picking an item or typing: setting the
  // text from the program does not count.
  connect(ComboBox12, &QComboBox::textActivated, this, [this] { run(&TForm1::ComboBox12Change); });
  // Needs the combo box to be editable in the form, as lineEdit() is null otherwise.
  connect(ComboBox12->lineEdit(), &QLineEdit::textEdited, this,
          [this] { run(&TForm1::ComboBox12Change); });

  // Comes last, since it loads the boxes from lists_.
  FormCreate();
}

TForm1::~TForm1() = default;

// Buttons are connected through run and not to their handlers directly, so an InputError thrown in
// a handler has somewhere to end.
void TForm1::bind(QAbstractButton* button, void (TForm1::*handler)()) {
  connect(button, &QAbstractButton::clicked, this, [this, handler] { run(handler); });
}

// Exceptions must not travel out of a slot into Qt's event loop, so they stop here. The handler is
// left at the point of the throw, and whatever it would have done after that is not done.
void TForm1::run(void (TForm1::*handler)()) {
  try {
    (this->*handler)();
  } catch (const std::exception& e) {
    QMessageBox::critical(this, kProgramName, QString::fromUtf8(e.what()));
  }
}

void TForm1::show_message(const QString& message) {
  QMessageBox::information(this, kProgramName, message);
}

// Finds the definition by the box's address. A box missing from the constructor's table is a
// programming error, thrown as logic_error, which run shows like any other.
const TForm1::OptionList& TForm1::list(QComboBox* box) const {
  for (const OptionList& l : lists_) {
    if (l.box == box) return l;
  }
  throw std::logic_error("not an option list: " + box->objectName().toStdString());
}

int32_t TForm1::option(QComboBox* box) const { return option(box, list(box).items); }

// The boxes take typed text, so the value is found by the exact text and not by the current index:
// "sim" does not match "Sim". The items are a parameter so that ComboBox2 can be read against
// another column of the model table.
int32_t TForm1::option(QComboBox* box, const std::vector<Item>& items) const {
  const QString current = box->currentText();
  for (const Item& i : items) {
    if (i.text == current) return i.value;
  }
  QStringList names;
  for (const Item& i : items) names << QStringLiteral("\"%1\"").arg(i.text);
  // The three texts go into one arg call, which replaces the marks in a single pass; a "%3" typed
  // by the operator is therefore shown as it is and not replaced.
  throw InputError(
      QStringLiteral("A lista %1 não tem o item \"%2\".\nItens: %3.\nNada foi enviado.")
          .arg(list(box).name, current, names.join(QStringLiteral(", "))));
}

// The limit counts bytes of the cp1252 copy, which is what the export receives, at one byte a
// character. A longer text is refused whole and not shortened. A limit of 0 means no check, as for
// the address and the strlen1 button.
std::string TForm1::text(const QLineEdit* edit, const char* export_name, size_t limit) const {
  std::string copy = cp1252::encode(edit->text());
  if (limit != 0 && copy.size() > limit) {
    throw InputError(
        QStringLiteral(
            "O texto de %1 tem %2 caracteres; %3 aceita no máximo %4.\nNada foi enviado.")
            .arg(QStringLiteral("\"%1\"").arg(panel_title(edit)))
            .arg(copy.size())
            .arg(QString::fromLatin1(export_name))
            .arg(limit));
  }
  return copy;
}

// Returns a copy the caller owns, because the exports for lists are given a writable buffer
// through data(). Only the number of pieces is checked here, by the library's own way of counting;
// whether they are numbers is left to the export.
std::string TForm1::number_list(const QLineEdit* edit, const char* export_name) const {
  std::string copy = cp1252::encode(edit->text());
  const size_t n = count_numbers(copy);
  if (n > kListMaxNumbers) {
    throw InputError(
        QStringLiteral("A lista de %1 tem %2 números; %3 aceita no máximo %4.\nNada foi enviado.")
            .arg(QStringLiteral("\"%1\"").arg(panel_title(edit)))
            .arg(n)
            .arg(QString::fromLatin1(export_name))
            .arg(kListMaxNumbers));
  }
  return copy;
}

// ---------------------------------------------------------------------------
// Start-up

void TForm1::FormCreate() {
  // Clearing first makes a second call harmless and drops items the form itself may have brought.
  // The text set last is what option will read if the operator changes nothing.
  for (const OptionList& l : lists_) {
    l.box->clear();
    for (const Item& i : l.items) l.box->addItem(i.text);
    l.box->setCurrentText(l.initial);
  }
  show_connected(false);
  // The size of "EAN-13", the default symbology.
  Edit5->resize(80, Edit5->height());
  // ComboBox12Change does not run for a text set by the program, so the size and length are set by
  // hand; they must agree with the "EAN-13" row of kDataFields.
  Edit5->setMaxLength(12);
  // Long defaults show their beginning.
  for (QLineEdit* edit : findChildren<QLineEdit*>()) edit->setCursorPosition(0);
}

// Changes only the indicator, green or red with its word. Which controls are usable is up to the
// connection handlers.
void TForm1::show_connected(bool connected) {
  QPalette p = SpeedButton1->palette();
  const QColor colour = connected ? QColor(0, 128, 0) : QColor(255, 0, 0);
  // The colour is set for the three groups, or the text would fall back to another colour when the
  // window is inactive or the button disabled.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::ButtonText, colour);
  }
  SpeedButton1->setPalette(p);
  SpeedButton1->setText(connected ? QStringLiteral("Conectado") : QStringLiteral("Desconectado"));
}

// ---------------------------------------------------------------------------
// Connection and device panel

void TForm1::Button1Click() {
  // The profile is looked up before the port is opened, so a model name that is not in the list
  // opens nothing.
  static const Items profiles = model_profiles(&qm_model::serial);
  const int32_t profile = option(ComboBox2, profiles);
  // A device path, passed as typed, in the file system's encoding.
  const QByteArray port = QFile::encodeName(ComboBox1->currentText());
  // On failure the form stays as it was, ready for another try, and this handler shows no message.
  if (AbrePortaSerial(port.constData(), profile) != 1) return;
  // With the serial port open, neither a second connection nor the socket's close button can be
  // used; Button2 stays enabled to close the port.
  for (QWidget* w :
       std::initializer_list<QWidget*>{Button1, Button8, Button12, ComboBox1, ComboBox2, Edit3}) {
    w->setEnabled(false);
  }
  show_connected(true);
}

void TForm1::Button2Click() {
  // If the port did not close, the form still shows it as connected and Button2 can be pressed
  // again.
  if (FechaPortaSerial() != 1) return;
  // The same controls that Button1Click disables; the two lists have to be changed together.
  for (QWidget* w :
       std::initializer_list<QWidget*>{Button1, Button8, Button12, ComboBox1, ComboBox2, Edit3}) {
    w->setEnabled(true);
  }
  show_connected(false);
}

void TForm1::Button8Click() {
  // The same model names as in the box, but valued by the TCP column, since the box's own values
  // are for the serial port.
  static const Items profiles = model_profiles(&qm_model::tcp);
  const int32_t profile = option(ComboBox2, profiles);
  const std::string address = text(Edit3, "AbreSocket", 0);
  if (AbreSocket(address.c_str(), profile) != 1) {
    show_message(QStringLiteral("Nao foi possivel abrir a conexao"));
    return;
  }
  // The mirror of the serial case: the serial buttons are locked and Button12 stays enabled to
  // close the socket. Button8 is disabled last, once the indicator has changed.
  for (QWidget* w :
       std::initializer_list<QWidget*>{Button1, Button2, ComboBox1, ComboBox2, Edit3}) {
    w->setEnabled(false);
  }
  show_connected(true);
  Button8->setEnabled(false);
}

void TForm1::Button12Click() {
  if (FechaSocket() == 1) Button1->setEnabled(true);
  for (QWidget* w : std::initializer_list<QWidget*>{Button2, ComboBox1, ComboBox2, Edit3}) {
    w->setEnabled(true);
  }
  show_connected(false);
  Button8->setEnabled(true);
}

// The version text is decoded from cp1252, the encoding in which texts are also handed to the
// exports.
void TForm1::Button25Click() { show_message(cp1252::decode(Le_VersaoDLL())); }

void TForm1::Button4Click() {
  switch (Le_Status()) {
    case 1: show_message(QStringLiteral("Erro de comunicação / Impressora OFFLINE.")); break;
    case 5: show_message(QStringLiteral("Gaveta Aberta / Tampa Aberta / Sem Papel.")); break;
    case 9: show_message(QStringLiteral("Tampa aberta / Sem Papel")); break;
    case 24: show_message(QStringLiteral("Impressora ONLINE.")); break;
    case 32: show_message(QStringLiteral("Gaveta Aberta.")); break;
    // A status with no case above shows nothing.
    default: break;
  }
}

void TForm1::Button5Click() {
  // Kept in a member while the answer is shown, then set back to 0. A result other than 1 or 2
  // gives no message.
  iRetorno = Le_Status_Gaveta();
  if (iRetorno == 1) {
    show_message(QStringLiteral("Gaveta Aberta."));
  } else if (iRetorno == 2) {
    show_message(QStringLiteral("Gaveta Fechada."));
  }
  iRetorno = 0;
}

// The result is dropped, as in the two handlers below, so a failure is not shown here.
void TForm1::Button6Click() { AcionaGuilhotina(); }

void TForm1::Button7Click() { Abre_Gaveta(); }

void TForm1::Button20Click() { ImprimeAutoTeste(); }

void TForm1::Button3Click() { close(); }

// ---------------------------------------------------------------------------
// Text panel and sample documents

void TForm1::Button10Click() {
  // Text first, then the options from left to right: with several bad inputs the operator is told
  // of the first in this order. All are read before the call, so the export gets a full set of
  // arguments or is not called.
  const std::string texto = text(Edit1, "ImprimeTexto", kTextMax);
  const int32_t posicao = option(ComboBox4), fonte = option(ComboBox5), espaco = option(ComboBox10),
                negrito = option(ComboBox11);
  ImprimeTexto(texto.c_str(), posicao, fonte, espaco, negrito);
}

void TForm1::Button29Click() {
  // The line count is converted first, so an empty field is reported before the text or the lists
  // are looked at.
  const int32_t linhas = to_int32(edtNumLinhas->text());
  const std::string texto = text(Edit1, "ImprimeTextoLF", kTextLfMax);
  const int32_t posicao = option(ComboBox4), fonte = option(ComboBox5), espaco = option(ComboBox10),
                negrito = option(ComboBox11);
  ImprimeTextoLF(texto.c_str(), posicao, fonte, espaco, negrito, linhas);
}

void TForm1::Button28Click() {
  // Same controls as the plain text button, but checked against this export's own limit.
  const std::string texto = text(Edit1, "ImprimeTexto180", kText180Max);
  const int32_t posicao = option(ComboBox4), fonte = option(ComboBox5), espaco = option(ComboBox10),
                negrito = option(ComboBox11);
  ImprimeTexto180(texto.c_str(), posicao, fonte, espaco, negrito);
}

void TForm1::Button27Click() {
  const std::string texto = text(Edit1, "ImprimeTextoInvertido", kTextReverseMax);
  // The export takes no emphasis, so ComboBox11 is not read and a bad text in it does not stop the
  // press.
  const int32_t posicao = option(ComboBox4), fonte = option(ComboBox5), espaco = option(ComboBox10);
  ImprimeTextoInvertido(texto.c_str(), posicao, fonte, espaco);
}

void TForm1::Button21Click() {
  const std::string texto = text(Edit1, "ImprimeTxFormatado", kFormattedMax);
  // The format takes the place of font and emphasis. Its value is the number its name starts with:
  // "4-Altura Dupla" is sent as 4.
  const int32_t posicao = option(ComboBox4), espaco = option(ComboBox10),
                formato = option(ComboBox19);
  ImprimeTxFormatado(texto.c_str(), posicao, espaco, formato);
}

void TForm1::Button9Click() {
  // No limit, as the text is only measured and not printed.
  const std::string texto = text(Edit1, "strlen1", 0);
  show_message(QString::number(strlen1(texto.c_str())));
}

void TForm1::Button13Click() {
  // The model goes on as typed, without a lookup in the list.
  const std::string model = cp1252::encode(ComboBox2->currentText());
  // The export's name depends on the model only for the error message; the limit on the list is
  // the same either way.
  std::string pairs = number_list(Edit4, model == "RQ50" ? "ImprimeCode128_C" : "ImprimeCode128C");
  samples::print_receipt(model, pairs.data());
}

void TForm1::Button14Click() { samples::print_report(cp1252::encode(ComboBox2->currentText())); }

void TForm1::Button19Click() {
  // 40 lines of 64 copies of one character: 2600 bytes in one text.
  struct Run {
    char c;
    int lines;
  };
  // The lines add up to 40: six characters of 4, one of 8, one of 4 and four of 1. With 64
  // characters and a line feed each, that makes 40 x 65 = 2600 bytes.
  constexpr Run kPattern[] = {{'@', 4}, {'$', 4}, {'#', 4}, {'%', 4}, {'-', 4}, {'=', 4},
                              {'_', 8}, {'*', 4}, {'!', 1}, {'/', 1}, {'|', 1}, {'(', 1}};
  std::string pattern;
  for (const Run& r : kPattern) {
    for (int i = 0; i < r.lines; ++i) pattern += std::string(64, r.c) + '\n';
  }
  // By the values of the text panel's lists: centred, Fonte B, no extra spacing, not emphasised.
  // The panel's own settings are not used.
  ImprimeTexto(pattern.c_str(), 1, 1, 0, 0);
}

// ---------------------------------------------------------------------------
// Code symbol panels and raw command

void TForm1::ComboBox12Change() {
  // Runs at each keystroke too. A half-typed name such as "EAN-1" matches no row and leaves the
  // field alone; only a full name changes it.
  const QString current = ComboBox12->currentText();
  for (const DataField& d : kDataFields) {
    if (current == QLatin1String(d.symbology)) {
      // Emptied before the new length applies, or setMaxLength would cut the old symbology's data
      // and leave a part of it standing.
      Edit5->clear();
      Edit5->resize(d.width, Edit5->height());
      Edit5->setMaxLength(d.length);
      return;
    }
  }
}

void TForm1::Button11Click() {
  const int32_t posicao = option(ComboBox9), modelo = option(ComboBox6),
                tamanho = option(ComboBox7), nivel = option(ComboBox8);
  // The two QR code buttons share these controls but not the limit: each text is checked against
  // that of the export it goes to.
  const std::string texto = text(Edit2, "ImprimeQRCODE_M1", kQrMethod1Max);
  ImprimeQRCODE_M1(posicao, modelo, tamanho, nivel, texto.c_str());
}

void TForm1::Button22Click() {
  const int32_t posicao = option(ComboBox9), modelo = option(ComboBox6),
                tamanho = option(ComboBox7), nivel = option(ComboBox8);
  // This limit is shared with the PDF417 and Data Matrix buttons below.
  const std::string texto = text(Edit2, "ImprimeQRCODE_M2", kSymbol2dMax);
  ImprimeQRCODE_M2(posicao, modelo, tamanho, nivel, texto.c_str());
}

void TForm1::Button15Click() {
  // Compares the text exactly; another name, even one that is not in the list, takes the second
  // branch. The two exports differ in their number of arguments, so the calls cannot be merged.
  if (cp1252::encode(ComboBox2->currentText()) == "RQ50") {
    std::string pares = number_list(Edit4, "ImprimeCode128_C");
    ImprimeCode128_C(pares.data(), 1, 1, 2);
  } else {
    std::string pares = number_list(Edit4, "ImprimeCode128C");
    ImprimeCode128C(pares.data(), 1, 1);
  }
}

void TForm1::Button16Click() {
  // The type is the barcode command's number for the name, not its place in the list: "EAN-13"
  // gives 2.
  const int32_t posicao = option(ComboBox3), tipo = option(ComboBox12), altura = option(ComboBox13),
                largura = option(ComboBox14), leitura = option(ComboBox15);
  // Checked against the export's limit even though Edit5 already has a maximum length, which comes
  // from the symbology.
  const std::string texto = text(Edit5, "ImprimeCodigoBarras_C", kBarcodeMax);
  ImprimeCodigoBarras_C(posicao, tipo, altura, largura, leitura, texto.c_str());
}

void TForm1::Button17Click() {
  // The mode runs from 0 for "Normal" to 3 for "2x Alt/Larg"; the logo numbers offered are 1 to 5.
  const int32_t numero = option(ComboBox16), posicao = option(ComboBox17),
                modo = option(ComboBox18);
  ImprimeLogoNV(numero, posicao, modo);
}

void TForm1::Button23Click() {
  // The four options are passed on in this order. The ranges are those of the lists built in the
  // constructor, so typed values outside them, such as 31 columns, stop here.
  const int32_t posicao = option(cbBoxPosPDF), colunas = option(cbBoxColPDF),
                relacao = option(cbBoxXYPDF), nivel = option(cbBoxNivelCorrPDF);
  const std::string texto = text(edtPDF417, "ImprimePDF417_M2", kSymbol2dMax);
  ImprimePDF417_M2(posicao, colunas, relacao, nivel, texto.c_str());
}

void TForm1::Button24Click() {
  // Height comes before width, in the order the export is called with; both are plain int32_t, so
  // a swap would compile without a word.
  const int32_t posicao = option(cbBoxPosDMX), altura = option(cbBoxAltura),
                largura = option(cbBoxLargura), tamanho = option(cbBoxTamanhoDMX);
  const std::string texto = text(edtDataMatrix, "ImprimeDataMatrix_M2", kSymbol2dMax);
  ImprimeDataMatrix_M2(posicao, altura, largura, tamanho, texto.c_str());
}

void TForm1::Button26Click() {
  // Each number is one byte to send, in decimal: "10,10" sends two line feeds. The pieces are
  // counted here but their values are not checked.
  std::string lista = number_list(Edit6, "ComandoTx");
  ComandoTx(lista.data());
}
