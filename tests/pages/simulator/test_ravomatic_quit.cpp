// Closing the main window while the control page's chart window and pulse
// view are open ends the program, and the page's connection with it.
#include <QTimer>

#include "widgets/CPulseView.h"
#include "widgets/Chart.h"
#include "app/KVTool.h"
#include "ravomatic_fixture.h"

namespace {

using namespace ravotest;

TEST_F(PageTest, ClosingTheMainWindowWithChartAndPulseViewOpenEndsTheProgram) {
  ASSERT_TRUE(QApplication::quitOnLastWindowClosed());
  StartRack({kPower, kLoad});
  auto* window = new KVTool(nullptr, env);
  page.reset(window->findChild<Ravomatic*>());
  log = std::make_unique<kvtest::LogCollector>(page.get());
  window->show();
  Connect();
  Click("pushButton_VolCurChart");
  QPointer<Chart> chart = ChartWindow();
  QPointer<CPulseView> pulse = PulseView();
  pulse->show();
  ASSERT_TRUE(chart && chart->isVisible());
  ASSERT_TRUE(pulse->isVisible());
  (void)page.release();  // the window owns and deletes its pages
  log.reset();

  // The window closes once the event loop runs (a busy machine may take a
  // while to get there); the budget for the end counts from the close.
  bool hung = false;
  QTimer::singleShot(0, window, [window, &hung] {
    window->close();
    QTimer::singleShot(5000, qApp, [&hung] {
      hung = true;
      QCoreApplication::quit();
    });
  });
  QApplication::exec();
  EXPECT_FALSE(hung) << "event loop still running 5 s after the main window closed";
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(chart.isNull());
  EXPECT_TRUE(pulse.isNull());
  EXPECT_TRUE(rack->WaitForClients(0, std::chrono::seconds(5))) << "the page's connection stayed open";
  delete window;
}

}  // namespace
