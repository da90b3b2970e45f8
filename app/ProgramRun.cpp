#include "ProgramRun.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QScreen>
#include <QWidget>

#include "base/Finisher.h"

namespace kvapp {

ProgramTranslations::ProgramTranslations() {
  // qtbase's catalogue, not the qt_zh_CN meta catalogue: that one also pulls
  // in modules this program does not use, and loads nothing when one of
  // them is missing.
  qt_.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::location(QLibraryInfo::TranslationsPath));
  QCoreApplication::installTranslator(&qt_);
  // Installed last, so it is asked first.
  program_.load(QStringLiteral("KVTool_zh.qm"));
  QCoreApplication::installTranslator(&program_);
}

int RunWindow(const std::function<std::unique_ptr<QWidget>()>& makeWindow) {
  const ProgramTranslations translations;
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
