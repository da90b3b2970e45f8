#include "ProgramRun.h"

#include <QApplication>
#include <QScreen>
#include <QTranslator>
#include <QWidget>

#include "pages/common/core/Finisher.h"

namespace kvapp {

int RunWindow(const std::function<std::unique_ptr<QWidget>()>& makeWindow) {
  QTranslator translator;
  translator.load("KVTool_zh.qm");
  QCoreApplication::installTranslator(&translator);
  int rc = 0;
  {
    std::unique_ptr<QWidget> window = makeWindow();
    // Without a window manager (a bare X server) maximising does nothing:
    // the window then starts as large as the screen allows.
    if (QScreen* screen = QGuiApplication::primaryScreen()) window->resize(screen->availableSize());
    window->setWindowState(Qt::WindowMaximized);
    window->show();
    rc = QApplication::exec();
  }
  kvpage::FinishAll();
  return rc;
}

}  // namespace kvapp
