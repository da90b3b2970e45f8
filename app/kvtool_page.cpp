// kvtool-page NAME: opens one of the pages the main window does not create,
// in a window of its own with a log pane.
#include <QApplication>

#include <cstdio>

#include "PageHost.h"
#include "ProgramRun.h"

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
  return kvapp::RunWindow([&name] { return std::make_unique<PageHost>(name); });
}
