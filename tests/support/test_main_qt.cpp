// Test main for widget tests: one QApplication on the offscreen platform.
// As the programs do, it waits for what the tests' pages and recorders handed
// to the process's Finisher while the application is still there.
#include <QApplication>
#include <gtest/gtest.h>

#include "base/Finisher.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  kvpage::FinishAll();
  return rc;
}
