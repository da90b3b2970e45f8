// The current profile from the page: a file chosen, the group ticked and 配置
// pressed plays it on the selected channels; the stop button, a disconnect
// and the page's going as a person meets them.
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "ravomatic_fixture.h"

namespace {

using namespace ravotest;

// The power frames the rack received, as "CC<value>", "enable", "on", "off".
std::vector<std::string> PowerFrames(const rackemu::RackEmulator& rack) {
  std::vector<std::string> out;
  for (const rackemu::Bytes& f : rack.Received()) {
    if (f.size() < 13) continue;
    const uint8_t* p = f.data() + 4;
    if (f[1] == 0x0C) out.push_back("CC" + std::to_string(p[14] | p[15] << 8));
    if (f[1] == 0x0F) out.push_back((p[0] & 0x03) == 1 ? "enable" : "disable");
    if (f[1] == 0x0A) out.push_back((p[0] & 0x03) == 1 ? "on" : "off");
  }
  return out;
}

// The card status reads the rack takes, and what they ask after the Off.
constexpr std::uint8_t kStatusReads[] = {0x22, 0x23, 0x24, 0x25, 0x26};
constexpr std::uint8_t kMonitor = 0x09, kOnOff = 0x0A, kTotalVolSwitch = 0x74;

class ProfileTest : public PageTest {
 public:
  // Power card in slot 1 (and these cards), channel A selected, Sink CC
  // with the profile group ticked and a profile file of these lines chosen.
  void Prepare(const QByteArray& profile, const Cards& cards = {kPower}) {
    ConnectTo(cards);
    const QString path = dir.filePath("profile.csv");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(profile);
    f.close();
    Choose("comboBox_balanceMode", 1);
    Choose("comboBox_balanceSinkmode", 0);
    W<QGroupBox>("groupBox_dynamicCC")->setChecked(true);  // its buttons work while it is ticked
    chosenFiles = QStringList{path};
    Click("pushButton_balanceSinkCCFile");
    Tick("checkBox_balanceSlot1");
    Tick("checkBox_balanceChannel1");
  }
  // 配置 pressed with a profile of these lines, and the rack holding its
  // answer to the first step's setting until the test sets `release` (the
  // card-status read after the click waits behind it, so the click's
  // operation is not waited for).
  void PlayUntilTheFirstStepIsHeld(const QByteArray& profile) {
    Prepare(profile);
    rackemu::HandlerTable table;
    rackemu::RegisterAllHandlers(table);
    const std::shared_ptr<const rackemu::HandlerEntry> own = table.Find(0x0C);
    auto entered = std::make_shared<std::atomic<bool>>(false);
    rack->SetHandler(0x0C, [own, released = release.get_future().share(), entered](
                               rackemu::RackModel& m, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
      entered->store(true);
      released.wait_for(std::chrono::seconds(10));
      own->fn(m, req, out);
    });
    Press("pushButton_balanceConfig");
    ASSERT_TRUE(kvtest::WaitFor([&] { return entered->load(); }));
  }
  std::promise<void> release;
  // 配置 inside groupBox_15 is held with it and comes back with it.
  bool ControlsEnabled() {
    return W<QWidget>("groupBox_15")->isEnabled() && W<QWidget>("comboBox_balanceMode")->isEnabled() &&
           W<QWidget>("comboBox_cardType")->isEnabled() && W<QWidget>("pushButton_balanceSinkCCFile")->isEnabled() &&
           W<QWidget>("pushButton_balanceConfig")->isEnabled();
  }
  // The commands the rack received after its first Off.
  std::vector<std::uint8_t> AskedAfterTheOff() {
    std::vector<std::uint8_t> after;
    bool off = false;
    for (const rackemu::Bytes& f : rack->Received()) {
      if (f.size() < 5) continue;
      if (off) after.push_back(f[1]);
      off = off || (f[1] == kOnOff && (f[4] & 0x03) == 2);
    }
    return after;
  }
};

TEST_F(ProfileTest, APlayedProfileSendsItsStepsAndGivesTheControlsBack) {
  Prepare("time,current\n0,100\n1,100\n1,250.07\n");
  ASSERT_EQ(fileRequests.size(), 1);
  EXPECT_EQ(fileRequests[0].title, "选择配置文件");
  EXPECT_EQ(fileRequests[0].directory, ".");
  EXPECT_EQ(fileRequests[0].filter, "*.csv");
  EXPECT_TRUE(fileRequests[0].several);
  EXPECT_EQ(W<QLineEdit>("lineEdit_balanceSinkCC")->text(), dir.filePath("profile.csv"));

  Click("pushButton_balanceConfig");
  EXPECT_TRUE(ProfileActive());
  EXPECT_FALSE(ControlsEnabled());
  EXPECT_TRUE(W<QWidget>("pushButton_balanceSinkCCStop")->isEnabled());
  // The first step starts the poll and reads the card status back.
  ASSERT_TRUE(log->WaitForLine("CC 模式电流配置查询板卡配置."));
  ASSERT_TRUE(kvtest::WaitFor([&] { return MonitorPoll()->IsActive(); }));
  ASSERT_TRUE(log->WaitForLine("CC 模式电流配置完成."));
  ASSERT_TRUE(kvtest::WaitFor([&] { return ControlsEnabled(); }));
  EXPECT_FALSE(ProfileActive());
  EXPECT_FALSE(MonitorPoll()->IsActive()) << "the end of a profile stops the poll";
  EXPECT_EQ(PowerFrames(*rack), (std::vector<std::string>{"CC1000", "enable", "on", "CC2500", "off"}));
  EXPECT_TRUE(log->Contains("CC电流配置文件共3行可用数据"));
  EXPECT_TRUE(log->Contains("功率板/主动均衡板On配置成功的通道数1"));
  EXPECT_TRUE(log->Contains("CC电流配置耗时 0天 （hh:mm:ss.zzz） 00:00:01."));
  EXPECT_TRUE(log->Contains("功率板/主动均衡板Off配置成功的通道数1"));
  EXPECT_EQ(log->Count("第1通道 功率版或主动均衡板参数配置成功"), 2);
}

TEST_F(ProfileTest, StopDuringALongWaitSwitchesOffAndComesBack) {
  Prepare("time,current\n0,100\n3600,200\n");
  Click("pushButton_balanceConfig");
  ASSERT_TRUE(kvtest::WaitFor([&] { return PowerFrames(*rack).size() == 3; }));
  // Unticking the group during the run leaves the stop button usable.
  W<QGroupBox>("groupBox_dynamicCC")->setChecked(false);
  ASSERT_TRUE(W<QWidget>("pushButton_balanceSinkCCStop")->isEnabled());
  const auto t0 = std::chrono::steady_clock::now();
  Click("pushButton_balanceSinkCCStop");
  ASSERT_TRUE(kvtest::WaitFor([&] { return !ProfileActive(); }));
  const auto idle = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(PowerFrames(*rack), (std::vector<std::string>{"CC1000", "enable", "on", "off"}));
  EXPECT_TRUE(log->Contains("功率板/主动均衡板Off配置成功的通道数1")) << log->Joined().toStdString();
  EXPECT_TRUE(log->Contains("CC电流配置耗时 0天 （hh:mm:ss.zzz） 00:00:0"));
  EXPECT_TRUE(log->Contains("CC 模式电流配置完成."));
  EXPECT_TRUE(W<QWidget>("groupBox_15")->isEnabled());
  EXPECT_FALSE(W<QWidget>("pushButton_balanceSinkCCStop")->isEnabled()) << "the unticked group's own again";
  // Stop to idle: the wake-up, one Off, the 10 ms end chain and event delivery.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(idle).count(), 1000);
}

TEST_F(ProfileTest, DisconnectDuringARunSwitchesOffBeforeClosing) {
  Prepare("time,current\n0,100\n3600,200\n");
  Click("pushButton_balanceConfig");
  ASSERT_TRUE(kvtest::WaitFor([&] { return PowerFrames(*rack).size() == 3; }));
  Click("pushButton_disconnect");
  ASSERT_TRUE(kvtest::WaitFor([&] { return Handle() == 0u; }));
  ASSERT_TRUE(rack->WaitForClients(0, std::chrono::seconds(5)));
  EXPECT_EQ(PowerFrames(*rack), (std::vector<std::string>{"CC1000", "enable", "on", "off"}));
  EXPECT_TRUE(log->Contains("功率板/主动均衡板Off配置成功的通道数1")) << log->Joined().toStdString();
  EXPECT_TRUE(log->Contains("断开连接"));
  EXPECT_FALSE(ProfileActive());
  EXPECT_TRUE(W<QWidget>("pushButton_connect")->isEnabled());
}

// A page closed during a run goes at once: the worker still switches its
// channels off, and the connection closes after that, without the window
// waiting for it (the rack holds the Off until the window has run).
TEST_F(ProfileTest, APageClosedDuringARunGoesAtOnceAndTheOffStillGoesOut) {
  Prepare("time,current\n0,100\n3600,200\n");
  Click("pushButton_balanceConfig");
  ASSERT_TRUE(kvtest::WaitFor([&] { return PowerFrames(*rack).size() == 3; }));
  kvtest::WindowProbe window;
  HoldAnswers(0x0A, window);
  log.reset();
  page.reset();
  ASSERT_TRUE(kvtest::WaitFor([&] { return rack->ClientCount() == 0; }, 10000)) << "the connection stayed open";
  EXPECT_EQ(PowerFrames(*rack), (std::vector<std::string>{"CC1000", "enable", "on", "off"}));
  EXPECT_EQ(window.Held(), 1);
  EXPECT_EQ(window.Frozen(), 0) << "the window waited for the worker's Off";
}

// A disconnect pressed while the run's reports still wait in the queue (the
// event loop has not run since 配置, and the rack has answered the run's
// last request): they are logged first, the On and the Off among them, then
// the connection closes.
TEST_F(ProfileTest, DisconnectAfterTheWorkIsOverLogsItsEndFirst) {
  Prepare("time,current\n0,100\n");
  auto answered = std::make_shared<std::atomic<int>>(0);
  {
    rackemu::HandlerTable table;
    rackemu::RegisterAllHandlers(table);
    const std::shared_ptr<const rackemu::HandlerEntry> own = table.Find(0x0A);
    rack->SetHandler(0x0A, [own, answered](rackemu::RackModel& m, const kv::FrameView& req,
                                           std::vector<rackemu::Bytes>& out) {
      own->fn(m, req, out);
      ++*answered;
    });
  }
  Press("pushButton_balanceConfig");  // the profile starts at once
  // The event loop stands still meanwhile, so the run's reports stay queued.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (answered->load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_EQ(answered->load(), 2) << "the rack answered On and Off";
  Click("pushButton_disconnect");
  ASSERT_TRUE(kvtest::WaitFor([&] { return Handle() == 0u; }));
  const int on = log->lines.indexOf(QStringLiteral("功率板/主动均衡板On配置成功的通道数1"));
  const int off = log->lines.indexOf(QStringLiteral("功率板/主动均衡板Off配置成功的通道数1"));
  const int closed = log->lines.indexOf(QStringLiteral("断开连接"));
  ASSERT_GE(on, 0) << log->Joined().toStdString();
  EXPECT_LT(on, off) << log->Joined().toStdString();
  ASSERT_GE(off, 0) << log->Joined().toStdString();
  EXPECT_LT(off, closed) << log->Joined().toStdString();
  EXPECT_EQ(log->Count("CC 模式电流配置完成."), 1);
  EXPECT_EQ(PowerFrames(*rack), (std::vector<std::string>{"CC1000", "enable", "on", "off"}));
  EXPECT_FALSE(ProfileActive());
  EXPECT_TRUE(W<QWidget>("pushButton_connect")->isEnabled());
}

// Stopped in the wait before its first row: nothing is set, the channels
// are switched off, the elapsed time is logged and the controls come back.
TEST_F(ProfileTest, StopBeforeTheFirstRowSwitchesOffOnly) {
  Prepare("time,current\n3600,100\n");
  Click("pushButton_balanceConfig");
  ASSERT_TRUE(log->WaitForLine("CC电流配置文件共1行可用数据"));
  Click("pushButton_balanceSinkCCStop");
  ASSERT_TRUE(kvtest::WaitFor([&] { return !ProfileActive(); }));
  EXPECT_EQ(PowerFrames(*rack), std::vector<std::string>{"off"});
  EXPECT_TRUE(log->Contains("功率板/主动均衡板Off配置成功的通道数1")) << log->Joined().toStdString();
  EXPECT_TRUE(log->Contains("CC电流配置耗时 0天 （hh:mm:ss.zzz） 00:00:0"));
  EXPECT_EQ(log->Count("CC 模式电流配置完成."), 1);
  EXPECT_FALSE(log->Contains("CC 模式电流配置查询板卡配置.")) << "no step was played";
  EXPECT_TRUE(kvtest::WaitFor([&] { return ControlsEnabled(); }));
}

// Stopped while a step's setting waits for the rack's answer: the step goes
// no further (no Enable, no On), its answer and the Off are logged, and the
// controls come back.
TEST_F(ProfileTest, StopDuringAStepsRequestSwitchesOffAfterIt) {
  PlayUntilTheFirstStepIsHeld("time,current\n0,100\n3600,200\n");
  Press("pushButton_balanceSinkCCStop");
  EXPECT_TRUE(ProfileActive()) << "the run ends once the step's request is over";
  EXPECT_FALSE(ControlsEnabled());
  release.set_value();
  ASSERT_TRUE(kvtest::WaitFor([&] { return !ProfileActive(); }));
  EXPECT_EQ(PowerFrames(*rack), (std::vector<std::string>{"CC1000", "off"}));
  EXPECT_TRUE(log->Contains("第1通道 功率版或主动均衡板参数配置成功")) << log->Joined().toStdString();
  EXPECT_TRUE(log->Contains("功率板/主动均衡板Off配置成功的通道数1"));
  EXPECT_TRUE(log->Contains("CC电流配置耗时 0天 （hh:mm:ss.zzz） 00:00:0"));
  EXPECT_EQ(log->Count("CC 模式电流配置完成."), 1);
  EXPECT_TRUE(kvtest::WaitFor([&] { return ControlsEnabled(); }));
}

// Disconnected while a step's setting waits for the rack's answer: the step
// and the Off go out on the connection first, then it closes.
TEST_F(ProfileTest, DisconnectDuringAStepClosesAfterTheOff) {
  PlayUntilTheFirstStepIsHeld("time,current\n0,100\n3600,200\n");
  Press("pushButton_disconnect");
  EXPECT_NE(Handle(), 0u) << "closed under the step";
  EXPECT_FALSE(W<QWidget>("pushButton_disconnect")->isEnabled());
  release.set_value();
  ASSERT_TRUE(kvtest::WaitFor([&] { return Handle() == 0u; }));
  ASSERT_TRUE(rack->WaitForClients(0, std::chrono::seconds(5)));
  // Received, so it came before the connection closed.
  EXPECT_EQ(PowerFrames(*rack), (std::vector<std::string>{"CC1000", "off"}));
  const int off = log->lines.indexOf(QStringLiteral("功率板/主动均衡板Off配置成功的通道数1"));
  ASSERT_GE(off, 0) << log->Joined().toStdString();
  EXPECT_LT(off, log->lines.indexOf(QStringLiteral("断开连接"))) << log->Joined().toStdString();
  EXPECT_FALSE(ProfileActive());
  EXPECT_TRUE(W<QWidget>("pushButton_connect")->isEnabled());
}

class ProfileOnASilentStatus : public ProfileTest {
 public:
  // A run played up to its long wait, its first step's card-status read
  // over; from then on the rack takes On and Off but answers no status read
  // (each request held until the window has run, then left unanswered).
  void PlayThenSilenceTheStatusReads() {
    Prepare("time,current\n0,100\n3600,200\n");
    Click("pushButton_balanceConfig");
    ASSERT_TRUE(kvtest::WaitFor([&] { return PowerFrames(*rack).size() == 3; }));
    ASSERT_TRUE(log->WaitForLine("CC 模式电流配置查询板卡配置."));
    ASSERT_TRUE(WaitIdle());
    for (std::uint8_t cmd : kStatusReads)
      rack->SetHandler(cmd, [probe = window](rackemu::RackModel&, const kv::FrameView&, std::vector<rackemu::Bytes>&) {
        probe.Hold();
      });
    rack->ClearReceived();
  }
  kvtest::WindowProbe window;
};

// 断开 during a run: the Off goes out, then the connection goes at once;
// nothing more is asked, neither the card status nor the monitoring values
// (the library waits 5 s for each status read a silent rack leaves
// unanswered).
TEST_F(ProfileOnASilentStatus, DisconnectLetsTheConnectionGoOnceTheOffWentOut) {
  PlayThenSilenceTheStatusReads();
  ASSERT_TRUE(MonitorPoll()->IsActive()) << "the first step starts the monitoring poll";
  // Pressed between two of its rounds (none is out, and no tick comes before
  // the click): a round under way would send whenever its thread gets to it.
  ASSERT_TRUE(kvtest::WaitFor([&] { return !MonitorRequestOut(); }));
  Press("pushButton_disconnect");
  ASSERT_TRUE(kvtest::WaitFor([&] { return Handle() == 0u && rack->ClientCount() == 0; }, 4000))
      << "the connection stayed after the Off: " << log->Joined().toStdString();
  EXPECT_EQ(PowerFrames(*rack), std::vector<std::string>{"off"});
  EXPECT_EQ(AskedAfterTheOff(), std::vector<std::uint8_t>{}) << "asked after the Off";
  const int off = log->lines.indexOf(QStringLiteral("功率板/主动均衡板Off配置成功的通道数1"));
  ASSERT_GE(off, 0) << log->Joined().toStdString();
  EXPECT_LT(off, log->lines.indexOf(QStringLiteral("断开连接"))) << log->Joined().toStdString();
  EXPECT_FALSE(ProfileActive());
  EXPECT_FALSE(MonitorPoll()->IsActive());
  EXPECT_TRUE(W<QWidget>("pushButton_connect")->isEnabled());
}

// 停止 during a run: the profile's controls come back once the Off went out;
// the card status read after it waits for the silent rack on its own.
TEST_F(ProfileOnASilentStatus, StopGivesTheControlsBackOnceTheOffWentOut) {
  PlayThenSilenceTheStatusReads();
  Press("pushButton_balanceSinkCCStop");
  ASSERT_TRUE(kvtest::WaitFor([&] { return !ProfileActive() && ControlsEnabled(); }, 4000))
      << log->Joined().toStdString();
  EXPECT_EQ(PowerFrames(*rack), std::vector<std::string>{"off"});
  EXPECT_TRUE(log->Contains("功率板/主动均衡板Off配置成功的通道数1")) << log->Joined().toStdString();
  EXPECT_TRUE(log->Contains("CC 模式电流配置完成."));
  // The card status is asked all the same, and still waits for its answer.
  ASSERT_TRUE(kvtest::WaitFor([&] { return !rack->ReceivedCommand(kStatusReads[0]).empty(); }));
  EXPECT_FALSE(Peer::OperationsOver(*page)) << "the status read ended before the silent rack answered";
  EXPECT_FALSE(MonitorPoll()->IsActive());
}

// The rack takes each request of a command and makes its answer as it does,
// but sends it only when the test says so (the rack goes on reading what
// comes meanwhile).
class LateAnswers {
 public:
  LateAnswers(rackemu::RackEmulator& rack, std::uint8_t cmd) : rack_(rack) {
    rackemu::HandlerTable table;
    rackemu::RegisterAllHandlers(table);
    const std::shared_ptr<const rackemu::HandlerEntry> own = table.Find(cmd);
    EXPECT_NE(own, nullptr);
    rack.SetHandler(cmd, [own, kept = kept_](rackemu::RackModel& m, const kv::FrameView& req,
                                             std::vector<rackemu::Bytes>&) {
      std::vector<rackemu::Bytes> answer;
      own->fn(m, req, answer);
      std::lock_guard<std::mutex> lock(kept->mu);
      for (rackemu::Bytes& frame : answer) kept->frames.push_back(std::move(frame));
    });
  }
  // Sends what was answered so far, in order; how many frames that was.
  std::size_t Send() {
    std::vector<rackemu::Bytes> frames;
    {
      std::lock_guard<std::mutex> lock(kept_->mu);
      frames.swap(kept_->frames);
    }
    for (const rackemu::Bytes& frame : frames) rack_.PushRaw(frame);
    return frames.size();
  }

 private:
  struct Kept {
    std::mutex mu;
    std::vector<rackemu::Bytes> frames;
  };
  rackemu::RackEmulator& rack_;
  std::shared_ptr<Kept> kept_ = std::make_shared<Kept>();
};

// The monitoring poll's period ends now: its timer fires as it does once
// its interval has passed (nothing while the poll is stopped).
void EndThePollsPeriod(const kvpage::Poll* poll) {
  auto* timer = poll->findChild<QTimer*>();
  ASSERT_NE(timer, nullptr);
  if (!timer->isActive()) return;
  QTimerEvent due(timer->timerId());
  QCoreApplication::sendEvent(timer, &due);
}

// 断开 while the run's Off waits for a slow answer: the monitoring poll asks
// nothing from the click on, and 查询监控 stays out of use until the
// connection went (a poll it started would ask on the connection being
// dropped), then stays so as on a disconnected page.
TEST_F(ProfileOnASilentStatus, DisconnectWhileTheOffWaitsAsksForNoMonitoringValues) {
  PlayThenSilenceTheStatusReads();
  ASSERT_TRUE(MonitorPoll()->IsActive()) << "the first step starts the monitoring poll";
  LateAnswers off(*rack, kOnOff);
  ASSERT_TRUE(kvtest::WaitFor([&] { return !MonitorRequestOut(); }));  // between two rounds
  const std::size_t asked = rack->ReceivedCommand(kMonitor).size();
  Press("pushButton_disconnect");
  EXPECT_FALSE(MonitorPoll()->IsActive()) << "the poll ticks on after the click";
  ASSERT_TRUE(kvtest::WaitFor([&] { return PowerFrames(*rack) == std::vector<std::string>{"off"}; }));
  EXPECT_FALSE(W<QWidget>("pushButton_startQuery")->isEnabled()) << "查询监控 usable while the Off waits";
  Press("pushButton_startQuery");
  EndThePollsPeriod(MonitorPoll());
  ASSERT_TRUE(kvtest::WaitFor([&] { return !MonitorRequestOut(); }));
  EXPECT_EQ(rack->ReceivedCommand(kMonitor).size(), asked) << "monitoring values asked while the Off waited";
  ASSERT_EQ(off.Send(), 1u);
  ASSERT_TRUE(kvtest::WaitFor([&] { return Handle() == 0u && rack->ClientCount() == 0; }, 4000))
      << log->Joined().toStdString();
  EXPECT_EQ(AskedAfterTheOff(), std::vector<std::uint8_t>{}) << "asked after the Off";
  EXPECT_FALSE(W<QWidget>("pushButton_startQuery")->isEnabled());
  EXPECT_FALSE(W<QWidget>("pushButton_closeQuery")->isEnabled());
  EXPECT_TRUE(W<QWidget>("pushButton_connect")->isEnabled());
}

// 停止 or 断开 lands after the first step's work, before the page has shown
// it: the rack has answered the step's On and the run has gone on to its
// wait, while the event loop stood still. The first step's show is not
// played after the Off (it read the card status and started the poll).
class ProfileStoppedBeforeTheFirstStepShows : public ProfileTest {
 public:
  void PressBetweenTheStepAndItsShow(const char* button) {
    Prepare("time,current\n0,100\n3600,200\n");
    LateAnswers onOff(*rack, kOnOff);
    Press("pushButton_balanceConfig");
    ASSERT_TRUE(kvtest::WaitFor([&] { return PowerFrames(*rack).size() == 3; })) << "the step's On";
    ASSERT_TRUE(WaitIdle()) << "the card status read after 配置";
    // From here on the event loop stands still until the click.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (onOff.Send() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    while (Peer::ProfileStepUnderWay(*page) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    ASSERT_FALSE(Peer::ProfileStepUnderWay(*page)) << "the first step did not end";
    Press(button);
    ASSERT_TRUE(kvtest::WaitFor([&] { return PowerFrames(*rack).size() == 4; })) << "the run's Off";
    ASSERT_EQ(onOff.Send(), 1u);
    ASSERT_TRUE(kvtest::WaitFor([&] { return !ProfileActive(); }));
    ASSERT_TRUE(WaitIdle());
  }
};

TEST_F(ProfileStoppedBeforeTheFirstStepShows, StopReadsTheCardStatusOnceAfterTheOff) {
  PressBetweenTheStepAndItsShow("pushButton_balanceSinkCCStop");
  EXPECT_EQ(PowerFrames(*rack), (std::vector<std::string>{"CC1000", "enable", "on", "off"}));
  const std::vector<std::uint8_t> after = AskedAfterTheOff();
  EXPECT_EQ(std::count(after.begin(), after.end(), kStatusReads[0]), 1) << "the card status read again";
  EXPECT_EQ(std::count(after.begin(), after.end(), kMonitor), 0);
  EXPECT_FALSE(log->Contains("CC 模式电流配置查询板卡配置.")) << log->Joined().toStdString();
  EXPECT_FALSE(MonitorPoll()->IsActive());
  EXPECT_TRUE(ControlsEnabled());
}

TEST_F(ProfileStoppedBeforeTheFirstStepShows, DisconnectAsksNothingAfterTheOff) {
  PressBetweenTheStepAndItsShow("pushButton_disconnect");
  ASSERT_TRUE(kvtest::WaitFor([&] { return Handle() == 0u && rack->ClientCount() == 0; }));
  EXPECT_EQ(PowerFrames(*rack), (std::vector<std::string>{"CC1000", "enable", "on", "off"}));
  EXPECT_EQ(AskedAfterTheOff(), std::vector<std::uint8_t>{}) << "asked after the Off";
  EXPECT_FALSE(log->Contains("CC 模式电流配置查询板卡配置.")) << log->Joined().toStdString();
  EXPECT_FALSE(MonitorPoll()->IsActive());
}

// The window closes while 总压 ON over four slots waits for its first
// answer and a profile's first step waits for its own: only the run, which
// holds the connection for its Off, goes on. The rack takes the first switch
// and the run's Off, whose answer comes late (once the switch's work has
// ended), and the connection closes after it.
TEST_F(ProfileTest, AWindowClosedDuringAFourSlotSwitchLetsOnlyTheRunsOffOut) {
  Prepare("time,current\n0,100\n3600,200\n", {kPower, kTotalVoltage, kTotalVoltage, kTotalVoltage, kTotalVoltage});
  LateAnswers step(*rack, 0x0C), switches(*rack, kTotalVolSwitch), off(*rack, kOnOff);
  rack->ClearReceived();
  Press("pushButton_balanceConfig");
  ASSERT_TRUE(kvtest::WaitFor([&] { return PowerFrames(*rack) == std::vector<std::string>{"CC1000"}; }));
  ASSERT_TRUE(WaitIdle()) << "the card status read after 配置";
  for (int n = 2; n <= 5; ++n) Tick(QString("checkBox_TotalVolSlot%1").arg(n).toLatin1());
  Press("pushButton_TotalOn");
  ASSERT_TRUE(kvtest::WaitFor([&] { return rack->ReceivedCommand(kTotalVolSwitch).size() == 1; }));
  const std::weak_ptr<const void> switching = Peer::OperationsWork(*page);
  log.reset();
  page.reset();
  switches.Send();
  // The switch's work ends at its next slot: it sends nothing more.
  ASSERT_TRUE(kvtest::WaitFor([&] { return switching.expired(); }, 10000)) << "the switch's work went on";
  step.Send();
  ASSERT_TRUE(kvtest::WaitFor([&] { return PowerFrames(*rack) == std::vector<std::string>{"CC1000", "off"}; }))
      << "the run's Off did not go out";
  EXPECT_EQ(rack->ClientCount(), 1u) << "closed before the Off's answer";
  off.Send();
  ASSERT_TRUE(kvtest::WaitFor([&] { return rack->ClientCount() == 0; }, 10000)) << "the connection stayed open";
  EXPECT_EQ(rack->ReceivedCommand(kTotalVolSwitch).size(), 1u) << "switched after the window closed";
}

// The poll and a step must not send requests of the same card at once: a
// tick while the worker is inside a step sends nothing.
TEST_F(ProfileTest, APollTickDuringAStepSendsNothing) {
  Prepare("time,current\n0,100\n3600,200\n");
  // The rack holds the step's Enable until the test lets it go (3 s at most).
  auto entered = std::make_shared<std::atomic<bool>>(false);
  auto release = std::make_shared<std::atomic<bool>>(false);
  rack->SetHandler(0x0F, [entered, release](rackemu::RackModel&, const kv::FrameView& req,
                                            std::vector<rackemu::Bytes>& out) {
    entered->store(true);
    for (int i = 0; i < 300 && !release->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    out.push_back(kv::FrameBuilder(req.Command()).Append(req.Payload(), 8).U16(0).Finish());
  });
  // Started as 配置 starts it, without the card-status read that follows the
  // click (the held Enable would hold that read too).
  page->SetProfileRunning(true);
  ASSERT_TRUE(ProfileActive());
  ASSERT_TRUE(kvtest::WaitFor([&] { return entered->load(); }));
  page->Slot_QueryMonitorInfo();
  release->store(true);
  EXPECT_TRUE(rack->ReceivedCommand(0x09).empty());
  // Once the step is over the poll reads the monitor values again.
  ASSERT_TRUE(kvtest::WaitFor([&] { return PowerFrames(*rack).size() == 3; }));
  ASSERT_TRUE(kvtest::WaitFor([&] {
    page->Slot_QueryMonitorInfo();
    return !rack->ReceivedCommand(0x09).empty();
  }));
  Click("pushButton_balanceSinkCCStop");
  ASSERT_TRUE(kvtest::WaitFor([&] { return !ProfileActive(); }));
}

// A run ends with its own operations: a second start while one runs (after
// a first run was stopped) starts nothing and ends nothing.
TEST_F(ProfileTest, AStartDuringARunChangesNothing) {
  Prepare("time,current\n0,100\n3600,200\n");
  Click("pushButton_balanceConfig");
  ASSERT_TRUE(kvtest::WaitFor([&] { return PowerFrames(*rack).size() == 3; }));
  Click("pushButton_balanceSinkCCStop");
  ASSERT_TRUE(kvtest::WaitFor([&] { return !ProfileActive() && ControlsEnabled(); }));
  Click("pushButton_balanceConfig");  // run 2
  ASSERT_TRUE(ProfileActive());
  ASSERT_TRUE(kvtest::WaitFor([&] { return PowerFrames(*rack).size() == 7; }));
  ASSERT_TRUE(log->WaitForLine("CC 模式电流配置查询板卡配置."));
  ASSERT_TRUE(WaitIdle());
  log->lines.clear();
  page->SetProfileRunning(true);  // as 配置 would, were it usable
  EXPECT_TRUE(ProfileActive());
  EXPECT_FALSE(ControlsEnabled());
  EXPECT_TRUE(log->lines.isEmpty()) << log->Joined().toStdString();
  EXPECT_EQ(PowerFrames(*rack).size(), 7u);
}

TEST_F(ProfileTest, AMissingFileEndsTheRunWithoutSending) {
  Prepare("time,current\n0,100\n");
  SetText("lineEdit_balanceSinkCC", dir.filePath("missing.csv"));
  Click("pushButton_balanceConfig");
  ASSERT_TRUE(log->WaitForLine("CC 模式电流配置完成."));
  ASSERT_TRUE(kvtest::WaitFor([&] { return ControlsEnabled(); }));
  EXPECT_TRUE(log->Contains(dir.filePath("missing.csv")));
  EXPECT_TRUE(PowerFrames(*rack).empty());
}

}  // namespace
