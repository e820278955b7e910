// The test-bench window: one panel per family of library calls, one handler
// per button.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui_Unit1.h"

class QComboBox;
class QLineEdit;

// Sets the toolkit's look for the window: the Fusion style.
void PrepareApplicationLook();

class TForm1 : public QWidget, private Ui::TForm1 {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  int32_t iRetorno = 0;  // Le_Status_Gaveta's result while Button5Click runs
  int32_t iPosicao = 0;
  int32_t iFonte = 0;

  // An option list's item and the value a handler passes for it.
  struct Item {
    QString text;
    int32_t value;
  };

  // The 30 handlers, bound in the constructor; FormCreate runs once, at the
  // end of construction, before the window is first shown.
  void FormCreate();
  void ComboBox12Change();

  // Connection and device panel.
  void Button1Click();
  void Button2Click();
  void Button8Click();
  void Button12Click();
  void Button25Click();
  void Button4Click();
  void Button5Click();
  void Button6Click();
  void Button7Click();
  void Button20Click();
  void Button3Click();

  // Text panel and sample documents.
  void Button10Click();
  void Button29Click();
  void Button28Click();
  void Button27Click();
  void Button21Click();
  void Button9Click();
  void Button13Click();
  void Button14Click();
  void Button19Click();

  // Code symbol panels and raw command.
  void Button11Click();
  void Button22Click();
  void Button15Click();
  void Button16Click();
  void Button17Click();
  void Button23Click();
  void Button24Click();
  void Button26Click();

 private:
  struct OptionList {
    QComboBox* box;
    std::vector<Item> items;
    QString initial;
    QString name;  // how the operator knows it: caption and panel
  };

  // Runs a handler as the toolkit's application object would: an error
  // stops it and is shown in an error box; the window stays usable.
  void run(void (TForm1::*handler)());
  void bind(QAbstractButton* button, void (TForm1::*handler)());

  // The option value of a list's current text.
  int32_t option(QComboBox* box) const;
  // The value of the list's text by its own table (the model list maps to a
  // different profile for each connection).
  int32_t option(QComboBox* box, const std::vector<Item>& items) const;
  const OptionList& list(QComboBox* box) const;
  // Windows-1252 copy of an edit's text for an export that takes at most
  // `limit` bytes (0: no limit).
  std::string text(const QLineEdit* edit, const char* export_name, size_t limit) const;
  // The same for a comma-separated number list, bounded in numbers.
  std::string number_list(const QLineEdit* edit, const char* export_name) const;

  void show_message(const QString& text);
  void show_connected(bool connected);

  std::vector<OptionList> lists_;
};
