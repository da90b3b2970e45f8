// kvtool-page NAME: opens one of the pages the main window does not create,
// in a window of its own with a log pane.
#include <QApplication>
#include <QScreen>
#include <QTranslator>

#include <cstdio>

#include "pages/common/core/Finisher.h"
#include "PageHost.h"

int main(int argc, char* argv[]) {
  // Checked before the application starts, so a wrong name is told even
  // without a display.
  const QStringList names = PageHost::PageNames();
  const QString name = argc == 2 ? QString::fromLocal8Bit(argv[1]) : QString();
  if (!names.contains(name)) {
    std::fprintf(stderr, "usage: kvtool-page %s\n", qPrintable(names.join(QLatin1Char('|'))));
    return 2;
  }
  QApplication app(argc, argv);
  QTranslator translator;
  // Looked up in the working directory, as the main program does.
  translator.load("KVTool_zh.qm");
  app.installTranslator(&translator);
  int rc = 0;
  {
    PageHost host(name);
    // Without a window manager (a bare X server) maximising does nothing: the
    // window then starts as large as the screen allows, as the main window does.
    if (QScreen* screen = QGuiApplication::primaryScreen()) host.resize(screen->availableSize());
    host.setWindowState(Qt::WindowMaximized);
    host.show();
    rc = app.exec();
  }
  // What the page handed over as it went (its workers' last requests) ends
  // while the application is still there.
  kvpage::FinishAll();
  return rc;
}
