// Exemplo_Quillmar: the test bench of the Quillmar library.
#include <QApplication>
#include <QScreen>
#include <cstdio>
#include <cstdlib>

#include "Unit1.h"

namespace {

// Without a display the toolkit would abort with a message about platform
// plugins; say instead how to run the window.
bool display_available() {
  const auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
  };
  return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
  if (!display_available()) {
    std::fprintf(stderr,
                 "Exemplo_Quillmar: no display (DISPLAY is not set).\n"
                 "Run it on a desktop, or under a virtual X server:\n"
                 "  xvfb-run -a %s\n",
                 argc > 0 ? argv[0] : "Exemplo_Quillmar");
    return 2;
  }
  QApplication app(argc, argv);
  PrepareApplicationLook();
  TForm1 Form1;
  if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr) {
    Form1.move(screen->availableGeometry().center() - Form1.rect().center());
  }
  Form1.show();
  return QApplication::exec();
}
