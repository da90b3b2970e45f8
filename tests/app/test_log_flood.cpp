// A flood of log lines into a full log pane: the stress page at delay 0
// against two racks in kvtool-page, and a page of the main window that logs
// a batch of lines on every turn. The window keeps turning, a click among
// the lines is taken at once, and the pane keeps the newest lines in order.
// The emulator's model has members named "slots": it comes before Qt's macros.
#include "emulators/rack/emulator.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>

#include "app/KVTool.h"
#include "app/LogPane.h"
#include "app/PageHost.h"
#include "pages/stress/BatTest.h"
#include "pages/simulator/Ravomatic.h"
#include "tests/app/kvtool_test_peer.h"
#include "tests/support/qt_page_test.h"

namespace {

using namespace std::chrono_literals;

// A turn of the event loop that takes longer holds the window: 100 ms of
// the program as built for use. Under the sanitizers the same turns spend
// three to four times the CPU (the stress flood's longest: 14 ms in a
// release build, 40 to 60 ms under ASan, up to 90 ms beside the whole suite
// at -j 8), so there the limit is twice that; the flood held the window for
// seconds, far beyond either.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kSanitizerSlowdown = 2;
#else
constexpr double kSanitizerSlowdown = 1;
#endif
constexpr double kLongestTurnMs = 100 * kSanitizerSlowdown;
const QString kDroppedNote = QString::fromUtf8("行日志来得太快，未显示");

// What the pane shows, without the stamps.
QStringList PaneMessages(QTextEdit* pane) {
  QStringList out;
  for (QTextBlock b = pane->document()->firstBlock(); b.isValid(); b = b.next()) {
    const QString t = b.text();
    out << t.mid(t.indexOf(QStringLiteral("->: ")) + 4);
  }
  return out;
}

// Every line a window's log is given, in order: the page's, and those the
// test gives the window itself.
class Said : public QObject {
  Q_OBJECT
 public:
  explicit Said(QObject* page) { connect(page, SIGNAL(Signal_SetTextLog(QString)), this, SLOT(Add(QString))); }
  bool NoteSince(int from) const {
    for (int i = from; i < lines.size(); ++i)
      if (lines[i].contains(kDroppedNote)) return true;
    return false;
  }
  QStringList Newest() const { return lines.mid(qMax(0, lines.size() - kvlog::kMaxLines)); }
  QStringList lines;

 public slots:
  void Add(const QString& line) { lines << line; }
};

// Logs a line of its own through the page and waits until the pane shows
// it: every line before it has come in then.
bool LastLineCame(QObject* page, QTextEdit* pane, const Said& said) {
  const QString last = QString("last line %1").arg(said.lines.size());
  QMetaObject::invokeMethod(page, "Signal_SetTextLog", Q_ARG(QString, last));
  const QTextDocument* doc = pane->document();
  return said.lines.last() == last &&
         kvtest::WaitOnSignal(doc, &QTextDocument::contentsChanged,
                              [&] { return doc->lastBlock().text().endsWith("->: " + last); }, 30000);
}

// The pane holds the newest lines it was given, in order, and shows the last.
// (Reading 10,000 lines holds the window itself: after the probe's reading.)
void ExpectNewestLinesShown(QTextEdit* pane, const Said& said) {
  EXPECT_EQ(pane->document()->blockCount(), kvlog::kMaxLines);
  const QStringList shown = PaneMessages(pane), newest = said.Newest();
  int differs = 0;
  while (differs < shown.size() && differs < newest.size() && shown[differs] == newest[differs]) ++differs;
  EXPECT_TRUE(shown == newest) << "not the newest lines in order, from line " << differs << ": "
                               << shown.value(differs).toStdString() << " in place of "
                               << newest.value(differs).toStdString();
  EXPECT_TRUE(kvtest::WaitFor([&] { return pane->verticalScrollBar()->value() == pane->verticalScrollBar()->maximum(); }))
      << "stopped following the end";
}

rackemu::Options PowerRack(const char* address) {
  rackemu::Options o;
  o.address = address;
  o.cardTypes = {3, 3, 0, 0, 0, 0, 0, 0};
  return o;
}

// A burst of three times the lines a pane keeps, given in one turn: of what
// waits only the newest kMaxLines go in, so the first line that comes in is
// the oldest of those, and the pane holds exactly them, in order.
TEST(LogFlood, OfABurstOnlyTheLinesThePaneKeepsGoIn) {
  QTextEdit pane;
  kvlog::SetUpPane(&pane);
  constexpr int kBurst = 3 * kvlog::kMaxLines;
  QStringList given;
  for (int i = 0; i < kBurst; ++i) {
    given << QString("burst line %1").arg(i);
    kvlog::AppendLine(&pane, given.last());
  }
  const QTextDocument* doc = pane.document();
  QString firstIn;
  const int turns = kvtest::TurnsUntil(
      [&] {
        if (firstIn.isEmpty() && !doc->isEmpty()) firstIn = doc->firstBlock().text();
        return doc->lastBlock().text().endsWith("->: " + given.last());
      },
      60000);
  ASSERT_GT(turns, 0) << "the newest line did not come in";
  EXPECT_TRUE(firstIn.endsWith("->: " + given[kBurst - kvlog::kMaxLines])) << "came in first: " << firstIn.toStdString();
  EXPECT_EQ(doc->blockCount(), kvlog::kMaxLines);
  EXPECT_TRUE(PaneMessages(&pane) == given.mid(kBurst - kvlog::kMaxLines)) << "not the newest lines in order";
}

// A document that takes longer over each line than a turn may spend (a
// highlighter that sleeps over each): a turn still takes a line in, and
// only one, so the window turns between them. The counter and the pane's
// timer each run once a turn, in either order: two lines may fall between
// two of the counter's turns.
TEST(LogFlood, ADocumentSlowOverEachLineTakesOneATurn) {
  class SlowLines : public QSyntaxHighlighter {
   public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

   protected:
    void highlightBlock(const QString&) override { QThread::msleep(20); }
  };
  QTextEdit pane;
  kvlog::SetUpPane(&pane);
  SlowLines slow(pane.document());
  QStringList given;
  for (int i = 0; i < 10; ++i) {
    given << QString("slow line %1").arg(i);
    kvlog::AppendLine(&pane, given.last());
  }
  const QTextDocument* doc = pane.document();
  int in = 0, most = 0;
  const int turns = kvtest::TurnsUntil(
      [&] {
        const int now = doc->isEmpty() ? 0 : doc->blockCount();
        most = qMax(most, now - in);
        in = now;
        return doc->lastBlock().text().endsWith("->: " + given.last());
      },
      60000);
  ASSERT_GT(turns, 0) << "the last line did not come in";
  EXPECT_LE(most, 2) << "lines between two turns";
  EXPECT_TRUE(PaneMessages(&pane) == given) << "not the lines in order";
}

// The two-rack test at delay 0: rack 1 answers, rack 2's port refuses at
// once, so its worker logs faster than the page passes lines on and the page
// says how many it dropped.
TEST(LogFlood, TheStressPageHoldsNeitherTheWindowNorItsStop) {
  rackemu::RackEmulator rack1(PowerRack("127.0.0.1")), rack2(PowerRack("127.0.0.2"));
  ASSERT_TRUE(rack1.Start());
  ASSERT_TRUE(rack2.Start());
  rack2.Stop();
  PageHost host("stress");
  auto* page = qobject_cast<BatTest*>(host.Page());
  ASSERT_NE(page, nullptr);
  QTextEdit* pane = host.LogPane();
  Said said(page);
  // The log full before the flood: the lines in before the window shows,
  // laid out once, when it shows.
  for (int i = 0; i < kvlog::kMaxLines; ++i) {
    said.lines << QString("earlier line %1").arg(i);
    host.Slot_SetTextLog(said.lines.last());
  }
  ASSERT_TRUE(LastLineCame(page, pane, said));
  host.resize(1366, 768);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  const struct {
    const char* bat;
    const char* address;
    rackemu::RackEmulator& rack;
  } fields[] = {{"1", "127.0.0.1", rack1}, {"2", "127.0.0.2", rack2}};
  for (const auto& f : fields) {
    page->findChild<QLineEdit*>(QString("lineEdit_bat%1Ip").arg(f.bat))->setText(f.address);
    page->findChild<QLineEdit*>(QString("lineEdit_bat%1Port").arg(f.bat))->setText(QString::number(f.rack.Port()));
  }
  page->findChild<QLineEdit*>("lineEdit_delayTime")->setText("0");
  // TCP, 多线程, Dll2, no timed ON/OFF: both workers at once, sequence A.
  for (const char* box : {"comboBox", "comboBox_2", "comboBox_3", "comboBox_4"})
    page->findChild<QComboBox*>(box)->setCurrentIndex(0);

  kvtest::TurnProbe probe;
  page->findChild<QPushButton*>("pushButton_mulBatTest")->click();
  const int before = said.lines.size();
  const bool flooded =
      kvtest::WaitFor([&] { return said.lines.size() >= before + 1000 && said.NoteSince(before); }, 30000);
  ASSERT_TRUE(flooded) << "lines since the start: " << said.lines.size() - before << "; longest turn "
                       << probe.LongestCpuMs() << " ms of CPU";

  // 停止测试 clicked while lines come in: the click waits behind whatever
  // the window does before its next turn.
  QPushButton* stop = page->findChild<QPushButton*>("pushButton");
  double postedCpu = -1, stopCpuMs = -1;
  std::size_t framesAtStop = 0;
  QObject watch;
  QObject::connect(page, &BatTest::Signal_SetTextLog, &watch, [&] {
    if (postedCpu >= 0) return;
    postedCpu = kvtest::TurnProbe::ThreadCpuMs();
    QMetaObject::invokeMethod(stop, "click", Qt::QueuedConnection);
  });
  QObject::connect(stop, &QPushButton::clicked, &watch, [&] {
    stopCpuMs = kvtest::TurnProbe::ThreadCpuMs() - postedCpu;
    framesAtStop = rack1.ReceivedTimes().size();
  });
  ASSERT_TRUE(kvtest::WaitFor([&] { return stopCpuMs >= 0; }, 30000)) << "the stop was never taken";
  auto* start = page->findChild<QPushButton*>("pushButton_mulBatTest");
  ASSERT_TRUE(kvtest::WaitFor([&] { return start->isEnabled(); }, 15000)) << "the sequences did not end";
  ASSERT_TRUE(LastLineCame(page, pane, said));
  const double longestCpu = probe.LongestCpuMs(), longestWall = probe.LongestWallMs();

  EXPECT_LT(longestCpu, kLongestTurnMs) << "longest turn, wall " << longestWall << " ms";
  EXPECT_LT(stopCpuMs, kLongestTurnMs) << "CPU time of the window before it took the click";
  // After the click, only the step under way and the OFF of a pass that
  // switched on: a new pass would send five requests.
  EXPECT_LE(rack1.ReceivedTimes().size() - framesAtStop, 2u);
  EXPECT_TRUE(rack1.WaitForClients(0, 5s)) << "a connection left open";
  ExpectNewestLinesShown(pane, said);
  EXPECT_TRUE(PaneMessages(pane).join('\n').contains(kDroppedNote)) << "the log does not say what it dropped";
}

// A page of the main window that logs a batch of lines on every turn of the
// event loop, into the full log.
TEST(LogFlood, TheMainWindowKeepsTurningUnderAFloodFromAPage) {
  KVTool w;
  auto* page = w.findChild<Ravomatic*>();
  ASSERT_NE(page, nullptr);
  QTextEdit* pane = KVToolTestPeer::Form(w).textEdit;
  Said said(page);
  for (int i = 0; i < kvlog::kMaxLines; ++i)
    QMetaObject::invokeMethod(page, "Signal_SetTextLog", Q_ARG(QString, QString("earlier line %1").arg(i)));
  ASSERT_TRUE(LastLineCame(page, pane, said));
  w.resize(1366, 768);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

  constexpr int kBatch = 200, kBatches = 6;
  int batches = 0;
  QTimer flood;
  QObject::connect(&flood, &QTimer::timeout, page, [&] {
    for (int i = 0; i < kBatch; ++i)
      QMetaObject::invokeMethod(page, "Signal_SetTextLog", Q_ARG(QString, QString("batch %1 line %2").arg(batches).arg(i)));
    if (++batches == kBatches) flood.stop();
  });
  kvtest::TurnProbe probe;
  flood.start(0);
  ASSERT_TRUE(kvtest::WaitFor([&] { return batches == kBatches; }, 60000));
  ASSERT_TRUE(LastLineCame(page, pane, said));
  const double longestCpu = probe.LongestCpuMs(), longestWall = probe.LongestWallMs();
  EXPECT_LT(longestCpu, kLongestTurnMs) << "longest turn, wall " << longestWall << " ms";
  ExpectNewestLinesShown(pane, said);
}

}  // namespace

#include "test_log_flood.moc"
