/*
 * Hands RunWindow a KVTool factory and returns its exit code.
 */
#include <QApplication>

#include "KVTool.h"
#include "ProgramRun.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  return kvapp::RunWindow([] { return std::make_unique<KVTool>(); });
}
