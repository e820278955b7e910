/*
 * Shows the printer's paper and a list of its finished jobs in a Qt window. open_window() must
 * come first: it creates the application that run_window() uses, and ends the program with advice
 * if no display can be reached. From then on a timer drives everything, polling the printer for
 * new jobs and a longer page, and watching the stop flag. Choosing a job freezes the view on it
 * until the next job is finished.
 */
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "window.h"

namespace qvp {
namespace {

// The application lives from open_window to the program's end.
int g_argc = 0;
// QApplication keeps a reference to the argc it is given, so g_argc is static rather than a
// parameter of open_window.
std::unique_ptr<QApplication> g_app;
std::string g_last_message;  // Qt's first word while connecting
QtMessageHandler g_previous = nullptr;

// While connecting, Qt's words are kept; a fatal one (no platform plugin
// could start) becomes our advice and exit code 2 instead of an abort.
void connecting_messages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    if (g_last_message.empty()) g_last_message = text.toStdString();  // the first says most
    return;
  }
  const std::string why = g_last_message.empty() ? text.toStdString() : g_last_message;
  std::fprintf(stderr,
               "quillmar-virtual-printer: --show: no window can be shown here (%s); set DISPLAY "
               "to a running X server, or run without --show (or with "
               "QT_QPA_PLATFORM=offscreen, a window nobody sees)\n",
               why.c_str());
  // _exit skips the usual cleanup, stream flushing included, so the message has to be pushed out
  // here.
  std::fflush(stderr);
  (void)context;
  ::_exit(2);
}

QImage to_image(const Bitmap& b) {
  // An empty bitmap becomes one white dot, as a QImage with a zero side would be null.
  QImage img(std::max(1, b.width), std::max(1, b.height), QImage::Format_Grayscale8);
  img.fill(255);
  for (int y = 0; y < b.height; ++y) {
    // Rows are addressed one by one because QImage pads each to a multiple of 4 bytes: 574 dots
    // take 576.
    uchar* row = img.scanLine(y);
    for (int x = 0; x < b.width; ++x) row[x] = b.dots[b.index(x, y)] ? 0 : 255;
  }
  return img;
}

}  // namespace

bool window_available() { return true; }

void open_window(int argc, char** argv) {
  g_argc = argc;
  // Installed only around the constructor, where a missing platform plugin shows itself; later
  // messages go to the handler that was there before.
  g_previous = qInstallMessageHandler(connecting_messages);
  g_app = std::make_unique<QApplication>(g_argc, argv);
  qInstallMessageHandler(g_previous);
}

int run_window(VirtualPrinter& printer, std::atomic<bool>& stop) {
  QApplication& app = *g_app;
  QMainWindow window;
  window.setWindowTitle("Quillmar virtual printer");
  // The layout and the window adopt these widgets, so they are deleted with `window` and need no
  // delete.
  auto* central = new QWidget;
  auto* layout = new QHBoxLayout(central);
  auto* scroll = new QScrollArea;
  auto* paper = new QLabel;
  paper->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  scroll->setWidget(paper);
  scroll->setWidgetResizable(true);
  scroll->setMinimumWidth(620);
  auto* jobs = new QListWidget;
  jobs->setIconSize(QSize(96, 160));
  jobs->setMinimumWidth(260);
  layout->addWidget(scroll, 3);
  layout->addWidget(jobs, 1);
  window.setCentralWidget(central);
  window.resize(960, 800);

  // No page has this height, so the first tick draws.
  int shown_rows = -1;
  // Jobs finished before the window opened are not listed.
  int listed = printer.jobs_written();
  const int first_listed = listed;
  bool live = true;  // the current paper, not a chosen job
  // Row i of the list is kept[i], so both must grow together and in the same order.
  std::vector<Job> kept;

  QObject::connect(jobs, &QListWidget::currentRowChanged, [&](int row) {
    // Row -1 means nothing is chosen.
    if (row < 0 || row >= static_cast<int>(kept.size())) return;
    live = false;
    paper->setPixmap(QPixmap::fromImage(to_image(kept[static_cast<size_t>(row)].page)));
  });

  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (stop.load()) {
      app.quit();
      return;
    }
    const int written = printer.jobs_written();
    if (written != listed) {
      for (auto& job : printer.jobs_so_far()) {
        // With 3 jobs listed and 5 written, only 4 and 5 are added.
        if (job.number <= listed || job.number <= first_listed) continue;
        QString text = QString("Job %1\n%2 x %3 dots\n%4")
                           .arg(job.number)
                           .arg(job.page.width)
                           .arg(job.page.height)
                           .arg(QString::fromStdString(job.reason));
        QPixmap thumb = QPixmap::fromImage(to_image(job.page)).scaledToWidth(96);
        jobs->addItem(new QListWidgetItem(QIcon(thumb), text));
        kept.push_back(job);
      }
      listed = written;
      // A new job ends the freeze, and the -1 below forces a redraw even if the page height is
      // unchanged.
      live = true;
      shown_rows = -1;
    }
    if (!live) return;
    Bitmap page = printer.current_page();
    // Height serves as the sign of change, sparing a full conversion on ticks when the paper has
    // not moved.
    if (page.height == shown_rows) return;
    shown_rows = page.height;
    // Right after a job the new page is empty; the last job stays in view until something is
    // printed.
    if (page.height == 0 && !kept.empty()) page = kept.back().page;
    paper->setPixmap(QPixmap::fromImage(to_image(page)));
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  });
  timer.start(150);
  window.show();
  return app.exec();
}

}  // namespace qvp
