#include <QApplication>
#include <QScreen>
#include <QTranslator>

#include "KVTool.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QTranslator translator;
  // Looked up in the working directory; running without it is fine.
  translator.load("KVTool_zh.qm");
  app.installTranslator(&translator);
  KVTool window;
  // Without a window manager (a bare X server) maximising does nothing: the
  // window then starts as large as the screen allows.
  if (QScreen* screen = QGuiApplication::primaryScreen()) window.resize(screen->availableSize());
  window.setWindowState(Qt::WindowMaximized);
  window.show();
  return app.exec();
}
