/*
 * Shows the printer's paper in a Qt window, with a list of finished jobs beside it. A timer on the
 * Qt event loop polls the printer, adds newly written jobs to the list and repaints the paper when
 * its height changes. Choosing a job shows its page and holds off live repainting until another
 * job is written. The stop flag is read on the same timer, so it takes effect at the next tick.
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

#include "window.h"

namespace qvp {
namespace {

QImage to_image(const Bitmap& b) {
  // An empty bitmap still gives one white pixel, since a zero-sized QImage would be null.
  QImage img(std::max(1, b.width), std::max(1, b.height), QImage::Format_Grayscale8);
  img.fill(255);
  for (int y = 0; y < b.height; ++y) {
    // QImage pads rows to four bytes (width 5 takes 8), so each row's start must come from
    // scanLine.
    uchar* row = img.scanLine(y);
    for (int x = 0; x < b.width; ++x) row[x] = b.dots[b.index(x, y)] ? 0 : 255;
  }
  return img;
}

}  // namespace

bool window_available() { return true; }

int run_window(VirtualPrinter& printer, int argc, char** argv, std::atomic<bool>& stop) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle("Quillmar virtual printer");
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

  int shown_rows = -1;
  int listed = printer.jobs_written();
  const int first_listed = listed;
  bool live = true;  // the current paper, not a chosen job
  // Grows in step with the list widget, so a row number is also an index here.
  std::vector<Job> kept;

  QObject::connect(jobs, &QListWidget::currentRowChanged, [&](int row) {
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
        // With listed at 3 and jobs 1 to 5 returned, only 4 and 5 are added.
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
      live = true;
      // No page has height -1, so the paper is redrawn below even if its height is unchanged.
      shown_rows = -1;
    }
    if (!live) return;
    Bitmap page = printer.current_page();
    if (page.height == shown_rows) return;
    shown_rows = page.height;
    // While the current paper is blank, the last finished job stays in view.
    if (page.height == 0 && !kept.empty()) page = kept.back().page;
    paper->setPixmap(QPixmap::fromImage(to_image(page)));
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  });
  timer.start(150);
  window.show();
  return app.exec();
}

}  // namespace qvp
