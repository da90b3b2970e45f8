#include <QApplication>
#include <QTranslator>

#include "KVTool.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QTranslator translator;
  // Looked up in the working directory; running without it is fine.
  translator.load("KVTool_zh.qm");
  app.installTranslator(&translator);
  KVTool window;
  window.setWindowState(Qt::WindowMaximized);
  window.show();
  return app.exec();
}
