// The control page's own windows and dialogs as a person opens them from the
// main window, on screens of 1366x768 and 1920x1080 with a task bar, in the
// font of a plain X session (9 points) and a larger desktop font: each opens
// inside the screen's available area, centred on the main window (the chart
// window maximised, and inside the area when restored), with nothing squeezed
// below its minimum size and no text cut; a picture larger than the screen
// scrolls. Screenshots for review go to $KV_SCREENSHOT_DIR, or screenshots/
// in this build folder.
#include <QApplication>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTextEdit>
#include <QtCharts/QChartView>

#include "app/KVTool.h"
#include "ftp_peer.h"
#include "pages/simulator/RavomaticAlarm.h"
#include "ravomatic_fixture.h"
#include "tests/support/qt_screen.h"
#include "widgets/CPulseView.h"
#include "widgets/Chart.h"

#pragma push_macro("slots")
#undef slots
#include "devicelib/src/frame.h"
#pragma pop_macro("slots")

namespace {

using namespace ravotest;

QString ShotDir() { return QStringLiteral(KV_SCREENSHOT_DEFAULT_DIR); }

// The page's window of this class, found as a person sees it: among the windows.
template <class W>
W* Window() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<W*>(w)) return found;
  return nullptr;
}

// Where the main window stands on the screen.
struct MainPlace {
  const char* name;
  QSize screen;
  QRect frame;  // empty: the whole available area, as the program starts it
};

class WindowsTest : public PageTest {
 public:
  void SetUp() override {
    PageTest::SetUp();
    appFont = QApplication::font();
    ASSERT_TRUE(QDir(dir.path()).mkpath("rack/picture"));
    // Larger than either screen, and one that fits either.
    ASSERT_TRUE(Picture(2000, 1200).save(dir.filePath("rack/picture/large.png")));
    ASSERT_TRUE(Picture(640, 480).save(dir.filePath("rack/picture/small.png")));
    peer = std::make_unique<ftptest::FtpPeer>(dir.filePath("rack").toStdString(), "qv-lamp",
                                              dir.filePath("ftp.log").toStdString());
    ASSERT_TRUE(peer->ok()) << "pyftpdlib did not start";
    QSettings s(QDir(env.settingsFolder).filePath("config/setting.ini"), QSettings::IniFormat);
    s.setValue("Ravomatic/FtpPort", peer->Port());
    StartRack({kPower, kLoad});
    rack->model().With([](rackemu::RackModel& m) {
      m.power.calibration[0] = {{1, {1.5f, -2.25f, 0.000123456f, 1234567.0f, 1, 2, 3, 4}},
                                {2, {1, 2, 3, 4, 5, 6, 7, 8}}};
      return 0;
    });
  }
  void TearDown() override {
    Close();
    QApplication::setFont(appFont);
    PageTest::TearDown();
    peer.reset();
  }

  static QImage Picture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
  }

  // The main window in this font at this place, its control page connected.
  void Open(int pointSize, const MainPlace& place) {
    Close();
    screen = std::make_unique<kvtest::ScreenSize>(place.screen);
    QApplication::setFont(QFont("Sans Serif", pointSize));
    window = std::make_unique<KVTool>(nullptr, env);
    page.reset(window->findChild<Ravomatic*>());
    ASSERT_NE(page, nullptr);
    log = std::make_unique<kvtest::LogCollector>(page.get());
    // The offscreen platform frames a window with 2 pixels on every side.
    const QRect frame = place.frame.isEmpty() ? screen->Available() : place.frame;
    window->setGeometry(frame.adjusted(2, 2, -2, -2));
    window->show();
    Connect();
    what = QStringLiteral("%1pt_%2").arg(pointSize).arg(QString::fromLatin1(place.name));
  }
  void Close() {
    log.reset();
    (void)page.release();  // the window owns it
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    screen.reset();
  }

  // A window's frame whole inside the available area, and centred on the
  // main window as far as the area allows.
  void ExpectInsideAndCentred(const QRect& frame, bool centred = true) {
    const QRect area = screen->Available();
    EXPECT_TRUE(area.contains(frame)) << Text(frame) << " outside " << Text(area);
    if (!centred) return;
    QRect wanted = frame;
    wanted.moveCenter(window->frameGeometry().center());
    wanted.moveLeft(qBound(area.left(), wanted.left(), area.right() + 1 - wanted.width()));
    wanted.moveTop(qBound(area.top(), wanted.top(), area.bottom() + 1 - wanted.height()));
    EXPECT_EQ(frame, wanted) << Text(frame) << " not centred on the main window " << Text(window->frameGeometry());
  }
  // A shown window or dialog: placed so, nothing squeezed or cut; its
  // picture saved.
  void ExpectPlaced(QWidget* w, const QString& name, bool centred = true) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(w->isVisible());
    ExpectInsideAndCentred(w->frameGeometry(), centred);
    // Scroll areas follow their contents one pass later.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    const QStringList squeezed = kvtest::UndersizedWidgets(w);
    EXPECT_TRUE(squeezed.isEmpty()) << squeezed.join("\n").toStdString();
    const QStringList cut = kvtest::CutLineEditTexts(w);
    EXPECT_TRUE(cut.isEmpty()) << cut.join("\n").toStdString();
    // A chart short of room shows its axis labels as "...".
    for (QtCharts::QChartView* view : w->findChildren<QtCharts::QChartView*>()) {
      if (!view->isVisibleTo(w)) continue;
      for (QGraphicsItem* item : view->scene()->items())
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item))
          EXPECT_FALSE(text->isVisible() && text->toPlainText().contains("..."))
              << view->objectName().toStdString() << " shows " << text->toPlainText().toStdString();
    }
    const QStringList clipped = kvtest::ClippedWidgets(w);
    EXPECT_TRUE(clipped.isEmpty()) << clipped.join("\n").toStdString();
    kvtest::SaveShot(w, QStringLiteral("window_%1_%2").arg(what, name), ShotDir());
    SaveScreen(w, QStringLiteral("screen_%1_%2").arg(what, name));
  }
  // The screen as a person sees it: the task bar, the main window and the
  // window over it, each where it stands.
  void SaveScreen(QWidget* w, const QString& name) const {
    const QRect all = QGuiApplication::primaryScreen()->geometry();
    QImage image(all.size(), QImage::Format_RGB32);
    image.fill(QColor(40, 60, 90));
    QPainter painter(&image);
    painter.fillRect(QRect(0, screen->Available().bottom() + 1, all.width(), all.height()), Qt::black);
    for (QWidget* shown : {static_cast<QWidget*>(window.get()), w}) {
      painter.fillRect(shown->frameGeometry(), Qt::darkGray);
      painter.drawPixmap(shown->geometry().topLeft(), shown->grab());
    }
    painter.end();
    const QString folder = qEnvironmentVariable("KV_SCREENSHOT_DIR", ShotDir());
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name + ".png"));
  }
  static std::string Text(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
  }

  // Clicks the button and checks the modal dialog it opens, then closes it.
  // True when one opened with this title.
  bool CheckDialog(const char* button, const QString& title, const QString& name,
                   const std::function<void(QWidget*)>& check) {
    bool seen = false;
    kvtest::ModalCloser closer([&](QWidget* w) {
      seen = w->windowTitle() == title;
      if (seen) {
        ExpectPlaced(w, name);
        check(w);
      }
      qobject_cast<QDialog*>(w)->reject();
    });
    Click(button);
    // Each runs off the GUI thread; its button comes back when done.
    EXPECT_TRUE(kvtest::WaitFor([&] { return W<QPushButton>(button)->isEnabled(); }, 20000));
    EXPECT_TRUE(WaitForModalHandled(closer));
    EXPECT_TRUE(closer.seen) << "no dialog: " << log->Joined().toStdString();
    return seen;
  }
  // The rack names this picture at the next capture.
  void RackNames(const std::string& name) {
    rack->SetHandler(0x06, [name](rackemu::RackModel&, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
      kv::FrameBuilder b(req.Command());
      b.Append(name.data(), name.size()).Zeros(40 - name.size());
      out.push_back(b.Finish());
    });
  }

  std::unique_ptr<kvtest::ScreenSize> screen;
  std::unique_ptr<KVTool> window;
  std::unique_ptr<ftptest::FtpPeer> peer;
  QFont appFont;
  QString what;
};

const MainPlace kPlaces[] = {
    {"1366x768", {1366, 768}, {}},
    {"1920x1080", {1920, 1080}, {}},
    // A main window the user made smaller and moved: the windows follow it.
    {"1920x1080_aside", {1920, 1080}, {40, 30, 1380, 800}},
};

TEST_F(WindowsTest, EachOpensInsideTheScreenCentredOnTheMainWindow) {
  for (int pointSize : {9, 12}) {
    for (const MainPlace& place : kPlaces) {
      SCOPED_TRACE(testing::Message() << pointSize << " pt, " << place.name);
      Open(pointSize, place);
      const QRect area = screen->Available();

      // 电流电压变化图 opens maximised; restored, it is placed as any window.
      Click("pushButton_VolCurChart");
      Chart* chart = Window<Chart>();
      ASSERT_NE(chart, nullptr);
      ASSERT_TRUE(chart->isVisible());
      EXPECT_TRUE(chart->isMaximized());
      ExpectInsideAndCentred(chart->normalGeometry().marginsAdded({2, 2, 2, 2}));
      // A window manager maximises it to the whole area; the offscreen
      // platform to a screen of its own: the test shows it at the area's size.
      chart->setWindowState(Qt::WindowNoState);
      chart->setGeometry(area.marginsRemoved({2, 2, 2, 2}));
      EXPECT_TRUE(kvtest::WaitFor([&] { return chart->frameGeometry() == area; })) << Text(chart->frameGeometry());
      ExpectPlaced(chart, "chart", false);
      chart->close();
      EXPECT_FALSE(chart->isVisible());

      // 脉冲示意图 after a pulse is sent.
      Tick("checkBox_ProgramLoadSlot2");
      Click("pushButton_ProgramLoadConfig");
      ASSERT_TRUE(log->Contains("可编程负载板脉冲参数配置成功")) << log->Joined().toStdString();
      ExpectPlaced(Window<CPulseView>(), "pulse");
      Window<CPulseView>()->close();

      // The alarm popup.
      rack->Push(rackemu::BuildAlarmReport(1, 4));
      ASSERT_TRUE(kvtest::WaitFor([] { return AlarmPopupInstance()->isVisible(); }));
      ExpectPlaced(AlarmPopupInstance(), "alarm");
      Click("pushButton_exitWarning");
      EXPECT_FALSE(AlarmPopupInstance()->isVisible());

      // 校准参数: the listing scrolls in its text field.
      EXPECT_TRUE(CheckDialog("pushButton_getCorrectInfo", "校准参数", "calibration", [](QWidget* w) {
        auto* edit = w->findChild<QTextEdit*>();
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(edit->toPlainText().contains("校准参数-mA:\t1.5\t-2.25"));
      }));

      // 模拟器截屏: a picture larger than the dialog can be scrolls; one that
      // fits shows whole.
      for (const char* name : {"large.png", "small.png"}) {
        RackNames(name);
        EXPECT_TRUE(CheckDialog("pushButton_getScreen", "模拟器截屏", QStringLiteral("capture_%1").arg(QFileInfo(name).baseName()),
                                [&](QWidget* w) {
                                  auto* label = w->findChild<QLabel*>();
                                  auto* scroll = w->findChild<QScrollArea*>();
                                  ASSERT_TRUE(label && scroll);
                                  const QSize picture = label->pixmap(Qt::ReturnByValue).size();
                                  EXPECT_EQ(picture, QImage(QDir(env.captureFolder).filePath(name)).size());
                                  const bool scrolls = scroll->verticalScrollBar()->maximum() > 0 ||
                                                       scroll->horizontalScrollBar()->maximum() > 0;
                                  EXPECT_EQ(scrolls, QString::fromLatin1(name) == "large.png");
                                }));
      }
    }
  }
}

// 电流电压变化图 closes with Esc, as a dialog does.
TEST_F(WindowsTest, EscClosesTheChartWindow) {
  Open(9, kPlaces[0]);
  Click("pushButton_VolCurChart");
  Chart* chart = Window<Chart>();
  ASSERT_TRUE(chart && chart->isVisible());
  chart->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(chart));
  QTest::keyClick(chart->findChild<QWidget*>("spinBox_CurMax"), Qt::Key_Escape);
  EXPECT_FALSE(chart->isVisible());
  // Closed, it is only hidden: the page shows it again.
  Click("pushButton_VolCurChart");
  EXPECT_TRUE(chart->isVisible());
}

}  // namespace
