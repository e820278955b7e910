// Driving the real window offscreen: a fresh TForm1 per test function, its
// modal boxes answered and recorded, its controls found by designer name.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <string>
#include <vector>

#include "Unit1.h"
#include "fake_printer.h"
#include "quillmar.h"

namespace demo_test {

using qtest::Bytes;
using qtest::hex;
using qtest::to_hex;

struct Box {
  QMessageBox::Icon icon;
  QString title;
  QString text;
};

// Answers every message box the window opens (OK), and records it.
class BoxAnswerer : public QObject {
 public:
  BoxAnswerer() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
    timer_.start();
  }
  std::vector<Box> take() {
    QCoreApplication::processEvents();
    std::vector<Box> out;
    out.swap(boxes_);
    return out;
  }

 private:
  void answer() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box == nullptr || !box->isVisible() || box->property("answered").toBool()) continue;
      box->setProperty("answered", true);
      boxes_.push_back({box->icon(), box->windowTitle(), box->text()});
      box->done(QMessageBox::Ok);
    }
  }
  QTimer timer_;
  std::vector<Box> boxes_;
};

// The window of one test function. Closing it releases the library's
// connections, so the next function starts from nothing open.
class Window {
 public:
  Window() : form_(std::make_unique<TForm1>()) {
    form_->show();
    if (!QTest::qWaitForWindowExposed(form_.get())) qWarning("window not exposed");
  }
  ~Window() {
    form_.reset();
    FechaSocket();
    FechaPortaSerial();
  }
  TForm1& form() { return *form_; }

  template <typename T>
  T* get(const char* name) {
    T* w = form_->findChild<T*>(QString::fromLatin1(name));
    if (w == nullptr) qFatal("no control %s", name);
    return w;
  }
  QAbstractButton* button(const char* name) { return get<QAbstractButton>(name); }
  QComboBox* list(const char* name) { return get<QComboBox>(name); }
  QLineEdit* edit(const char* name) { return get<QLineEdit>(name); }

  // Presses a button as the operator does; the boxes it opened are answered
  // by the time this returns.
  void press(const char* name) {
    QTest::mouseClick(button(name), Qt::LeftButton);
    QCoreApplication::processEvents();
  }
  // Types into an editable list or edit, replacing its text, as the operator
  // does (so change handlers run).
  void type(const char* name, const QString& text) {
    QWidget* w = form_->findChild<QWidget*>(QString::fromLatin1(name));
    QLineEdit* line = qobject_cast<QLineEdit*>(w);
    if (line == nullptr) {
      if (auto* box = qobject_cast<QComboBox*>(w)) line = box->lineEdit();
    }
    if (line == nullptr) qFatal("no text control %s", name);
    if (!w->isEnabled()) qFatal("%s is disabled: the operator cannot type into it", name);
    line->selectAll();
    QTest::keyClick(line, Qt::Key_Delete);
    // Key events carrying the text, one character (code point) at a time,
    // so that characters without a key on the keyboard are typed too.
    for (qsizetype i = 0; i < text.size(); ++i) {
      const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
      const QString ch = text.mid(i, n);
      i += n - 1;
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, ch);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, ch);
      QApplication::sendEvent(line, &press);
      QApplication::sendEvent(line, &release);
    }
  }
  // Picks an item of a list as the operator does (the activated signal).
  void pick(const char* name, const QString& item) {
    QComboBox* box = list(name);
    if (!box->isEnabled()) qFatal("%s is disabled: the operator cannot pick", name);
    const int i = box->findText(item, Qt::MatchExactly);
    if (i < 0) qFatal("no item %s in %s", qPrintable(item), name);
    box->setCurrentIndex(i);
    emit box->textActivated(item);
  }

  std::vector<Box> boxes() { return answerer_.take(); }
  QStringList messages() {
    QStringList out;
    for (const Box& b : boxes()) out << b.text;
    return out;
  }

 private:
  BoxAnswerer answerer_;
  std::unique_ptr<TForm1> form_;
};

// Frames as the library builds them, for expectations.
inline Bytes text_frame(const std::string& text, int j, int font, int spacing_byte, int bold) {
  Bytes out = hex("1B 40 1B 61");
  out.push_back(static_cast<uint8_t>(j));
  out.insert(out.end(), {0x1B, 0x33, static_cast<uint8_t>(spacing_byte), 0x1B, 0x74, 0x10, 0x1B,
                         0x45, static_cast<uint8_t>(bold), 0x1B, 0x4D, static_cast<uint8_t>(font)});
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0x0A);
  return out;
}

}  // namespace demo_test

namespace demo_test {

// The window connected over the serial line to a pseudo-terminal printer,
// with the default model or the one given (picked before the open, since the
// model list is disabled while connected).
class SerialBench {
 public:
  explicit SerialBench(const QString& model = {}) {
    if (!model.isEmpty()) w.pick("ComboBox2", model);
    w.type("ComboBox1", QString::fromStdString(printer.path()));
    w.press("Button1");
    if (w.button("Button1")->isEnabled()) qFatal("serial open failed");
  }
  qtest::PtyPrinter printer;  // outlives the window, which closes the port
  Window w;

  // Presses and returns what reached the printer, expecting `n` bytes.
  Bytes press(const char* button, size_t n) {
    w.press(button);
    return printer.take(n);
  }
  // Presses and returns what reached the printer once the stream settled.
  Bytes press(const char* button) {
    w.press(button);
    return printer.take();
  }
};

inline Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace demo_test
