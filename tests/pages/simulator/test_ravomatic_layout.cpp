// The control page as a person sees it in the main window, connected to a
// rack with eight different cards: at the window's minimum size, at 1366x768
// and at 1920x1080 no visible widget is smaller than its minimum size hint,
// on any card page, in the font Qt gives a plain X session (9 points) and in
// a larger desktop font; the log pane keeps five lines; screenshots for review.
#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTextEdit>

#include "app/KVTool.h"
#include "tests/app/kvtool_test_peer.h"
#include "ravomatic_fixture.h"

namespace {

using namespace ravotest;

QString ShotDir() { return QStringLiteral(KV_SCREENSHOT_DEFAULT_DIR); }

class LayoutTest : public PageTest {
 public:
  void SetUp() override {
    PageTest::SetUp();
    appFont = QApplication::font();
    StartRack(kEightKinds);
    // Live values in the power widgets.
    rack->model().With([](rackemu::RackModel& m) {
      for (int slot : {0, 1})
        for (int ch : {0, 1}) {
          rackemu::PowerChannel& c = PowerChannelOf(m, slot, ch);
          c.mode = slot == 0 ? 1 : 6;
          c.values[1] = 3700;
          c.values[9] = 3650;
          c.enabled = c.on = true;
          c.voltage = 36987;
          c.sourceCurrent = 1234567;
        }
      return 0;
    });
  }
  void TearDown() override {
    Close();
    QApplication::setFont(appFont);
    PageTest::TearDown();
  }
  // The main window in this font, its control page connected and polled once.
  void Open(int pointSize) {
    Close();
    QApplication::setFont(QFont("Sans Serif", pointSize));
    window = std::make_unique<KVTool>(nullptr, env);
    page.reset(window->findChild<Ravomatic*>());
    ASSERT_NE(page, nullptr);
    log = std::make_unique<kvtest::LogCollector>(page.get());
    window->show();
    Connect();
    page->Slot_QueryMonitorInfo();
    ASSERT_TRUE(kvtest::WaitFor([&] { return !MonitorRequestOut(); }));
    // Set points as large as a person types them: the fields must show them whole.
    for (const char* field : {"lineEdit_TotalVol", "lineEdit_TotalVolOVP", "lineEdit_TotalVolOCP", "lineEdit_Vol",
                              "lineEdit_Cur", "lineEdit_VSENVol", "lineEdit_ResisValue"})
      SetText(field, "1000000");
    for (const char* field : {"lineEdit_ProgramLoadPeriod", "lineEdit_ProgramLoadTime", "lineEdit_ProgramLoadExtent",
                              "lineEdit_ProgramLoadLowExtent", "lineEdit_ProgramLoadDuration"})
      SetText(field, "1000000.00");
  }
  void Close() {
    log.reset();
    (void)page.release();  // the window owns it
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void Show(const QSize& size, int cardPage) {
    window->resize(size);
    Choose("comboBox_cardType", cardPage);
    // Scroll areas follow their contents one pass later.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  QList<QSize> Sizes() const { return {window->minimumSizeHint(), {1366, 768}, {1920, 1080}}; }

  std::unique_ptr<KVTool> window;
  QFont appFont;
};

TEST_F(LayoutTest, NoWidgetIsSqueezedAtTheUsualSizes) {
  for (int pointSize : {9, 12}) {
    Open(pointSize);
    for (const QSize& size : Sizes()) {
      for (int cardPage = 0; cardPage < 6; ++cardPage) {
        SCOPED_TRACE(testing::Message() << pointSize << " pt, " << size.width() << "x" << size.height()
                                        << ", card page " << cardPage);
        Show(size, cardPage);
        EXPECT_EQ(window->size(), size);
        const QStringList squeezed = kvtest::UndersizedWidgets(KVToolTestPeer::Form(*window).splitter);
        EXPECT_TRUE(squeezed.isEmpty()) << squeezed.join("\n").toStdString();
        const QStringList cut = kvtest::CutLineEditTexts(KVToolTestPeer::Form(*window).splitter);
        EXPECT_TRUE(cut.isEmpty()) << cut.join("\n").toStdString();
      }
    }
  }
}

// Drags the splitter handle by dy pixels, as a mouse does.
void Drag(QSplitterHandle* handle, int dy) {
  const QPoint from = handle->rect().center(), to = from + QPoint(0, dy);
  QMouseEvent press(QEvent::MouseButtonPress, from, handle->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent move(QEvent::MouseMove, to, handle->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, to, handle->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(handle, &press);
  QApplication::sendEvent(handle, &move);
  QApplication::sendEvent(handle, &release);
  QApplication::processEvents();
}

TEST_F(LayoutTest, TheLogKeepsFiveLinesAndNeitherPaneCanBeDraggedAway) {
  Open(9);
  QTextEdit* logPane = KVToolTestPeer::Form(*window).textEdit;
  QWidget* pagePane = KVToolTestPeer::Form(*window).groupBox;
  const int fiveLines = 5 * logPane->fontMetrics().lineSpacing();
  for (const QSize& size : Sizes()) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    Show(size, 0);
    EXPECT_GE(logPane->viewport()->height(), fiveLines);
    // All of it inside the window: the log's pane is not cut by the window.
    const QRect inWindow(logPane->mapTo(window.get(), QPoint(0, 0)), logPane->size());
    EXPECT_TRUE(window->rect().contains(inWindow));
    // The page takes the rest: the log starts at what it needs.
    EXPECT_LE(logPane->height(), fiveLines * 2);
    QSplitterHandle* handle = KVToolTestPeer::Form(*window).splitter->handle(1);
    for (int dy : {-5000, 5000}) {
      SCOPED_TRACE(dy);
      const int before = logPane->height();
      Drag(handle, dy);
      if (dy < 0) EXPECT_GT(logPane->height(), before) << "the drag moved nothing";
      EXPECT_GE(logPane->viewport()->height(), fiveLines);
      EXPECT_GE(pagePane->height(), pagePane->minimumSizeHint().height());
      EXPECT_GE(pagePane->height(), 150);
      const QStringList squeezed = kvtest::UndersizedWidgets(KVToolTestPeer::Form(*window).splitter);
      EXPECT_TRUE(squeezed.isEmpty()) << squeezed.join("\n").toStdString();
    }
  }
}

// A person scrolls the card page with the wheel: the boxes it passes over
// keep their settings, the page scrolls; a box clicked first takes it.
TEST_F(LayoutTest, TheWheelScrollsPastTheBoxesItPassesOver) {
  Open(9);
  Show({1366, 768}, 0);
  auto* area = W<QScrollArea>("scrollArea_cardPages");
  ASSERT_GT(area->verticalScrollBar()->maximum(), 0) << "the page fits: nothing to scroll";
  for (const char* name : {"comboBox_balanceuAMonitor", "comboBox_balanceMode", "comboBox_vsence_en"}) {
    SCOPED_TRACE(name);
    auto* box = W<QComboBox>(name);
    area->verticalScrollBar()->setValue(0);
    const int index = box->currentIndex();
    kvtest::WheelDown(box);
    EXPECT_EQ(box->currentIndex(), index);
    EXPECT_GT(area->verticalScrollBar()->value(), 0);
  }
  auto* box = W<QComboBox>("comboBox_balanceuAMonitor");
  window->activateWindow();
  QApplication::setActiveWindow(window.get());
  box->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(box->hasFocus());
  const int index = box->currentIndex();
  kvtest::WheelDown(box);
  EXPECT_NE(box->currentIndex(), index);
}

// Another card type opens its page at its top, not where the page before
// was scrolled to (the resistance page opened on an empty part).
TEST_F(LayoutTest, ACardPageOpensAtItsTop) {
  Open(9);
  Show({1366, 768}, 0);
  QScrollBar* bar = W<QScrollArea>("scrollArea_cardPages")->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the page fits: nothing to scroll";
  for (int cardPage : {1, 2, 3, 4, 5, 0}) {
    SCOPED_TRACE(cardPage);
    bar->setValue(bar->maximum());
    ASSERT_GT(bar->value(), 0);
    Choose("comboBox_cardType", cardPage);
    EXPECT_EQ(bar->value(), 0);
  }
}

TEST_F(LayoutTest, ScreenshotsOfTheConnectedPage) {
  Open(9);
  for (const QSize& size : Sizes()) {
    for (int cardPage = 0; cardPage < 6; ++cardPage) {
      Show(size, cardPage);
      const QString name = QStringLiteral("control_%1x%2_page%3").arg(size.width()).arg(size.height()).arg(cardPage);
      const QString path = kvtest::SaveShot(window.get(), name, ShotDir());
      EXPECT_EQ(QImage(path).size(), size) << path.toStdString();
    }
  }
}

}  // namespace
