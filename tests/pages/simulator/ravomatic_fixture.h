// The control page as a person uses it: the real page on the offscreen
// platform over temporary settings, output and capture folders, connected to
// an in-process rack emulator on loopback with chosen card types, driven
// through its form's object names. Shared by the control-page tests.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "pages/simulator/Ravomatic.h"
#include "tests/pages/simulator/ravomatic_test_peer.h"
#include "tests/support/qt_page_test.h"

// The rack model names its per-slot arrays `slots`, which Qt defines as a
// keyword: the emulator and the helpers that reach into its model are read
// without that macro.
#pragma push_macro("slots")
#undef slots
#include "emulators/rack/emulator.h"

namespace ravotest {

// Model state by slot index (0..7) and channel index. Call with the model's
// lock held (RackModel::With).
inline rackemu::PowerChannel& PowerChannelOf(rackemu::RackModel& m, int slot, int channel) {
  return m.power.slots[static_cast<size_t>(slot)][static_cast<size_t>(channel)];
}
inline std::array<rackemu::ResistanceChannel, 8>& ResistanceCardOf(rackemu::RackModel& m, int slot) {
  return m.resistance.slots[static_cast<size_t>(slot)];
}
inline std::array<std::uint8_t, 32>& RelayCardOf(rackemu::RackModel& m, int slot) {
  return m.relay.slots[static_cast<size_t>(slot)];
}
inline rackemu::TotalVoltageCard& TotalVoltageCardOf(rackemu::RackModel& m, int slot) {
  return m.totalVoltage.slots[static_cast<size_t>(slot)];
}
inline rackemu::ProgramLoadChannel& ProgramLoadChannelOf(rackemu::RackModel& m, int slot, int channel) {
  return m.programLoad.slots[static_cast<size_t>(slot)][static_cast<size_t>(channel)];
}
inline rackemu::DigitalCard& DigitalCardOf(rackemu::RackModel& m, int slot) {
  return m.digital.slots[static_cast<size_t>(slot)];
}
inline rackemu::ChargeCard& ChargeCardOf(rackemu::RackModel& m, int slot) {
  return m.charge.slots[static_cast<size_t>(slot)];
}

}  // namespace ravotest
#pragma pop_macro("slots")

namespace ravotest {

using Cards = std::array<std::uint8_t, 8>;

// Card-type codes as the rack reports them.
enum : std::uint8_t {
  kNone = 0,
  kPower = 3,
  kResistance = 4,
  kDigital = 5,
  kRelay = 6,
  kAnalog = 7,
  kBalance = 8,
  kCharge = 9,
  kTotalVoltage = 10,
  kLoad = 12,
  kUnknown = 255,
};

// One card of every kind the rack view shows.
constexpr Cards kEightKinds = {kPower, kBalance, kResistance, kRelay, kDigital, kAnalog, kTotalVoltage, kLoad};

// A page over temporary settings, output and capture folders and the rack
// it talks to, with what a person does to them. Members are public so that
// table rows (lambdas) can drive the page; several desks can stand side by
// side in one test.
class PageDesk {
 public:
  // Makes the folders; a test's SetUp.
  void Prepare() {
    ASSERT_TRUE(dir.isValid());
    for (const char* sub : {"settings", "output", "capture"}) ASSERT_TRUE(QDir(dir.path()).mkpath(sub));
    env.settingsFolder = dir.filePath("settings");
    env.outputFolder = dir.filePath("output");
    env.captureFolder = dir.filePath("capture");
    env.chooseFiles = [this](const kvpage::FileRequest& r) {
      fileRequests << r;
      return chosenFiles;
    };
  }

  // Closes the page, then the rack; a test's TearDown.
  void Clear() {
    log.reset();
    page.reset();  // closes its connection before the rack goes
    if (rack) rack->Stop();
  }

  // Starts the rack emulator (on options.address, 127.0.0.1 by default, at an
  // ephemeral port) with these card types.
  void StartRack(const Cards& cards, rackemu::Options options = {}) {
    options.cardTypes = cards;
    rackAddress = options.address;
    rack = std::make_unique<rackemu::RackEmulator>(options);
    std::string error;
    ASSERT_TRUE(rack->Start(&error)) << error;
  }

  // Builds the page over the temporary folders; its log lines are collected.
  void MakePage() {
    page = std::make_unique<Ravomatic>(nullptr, env);
    log = std::make_unique<kvtest::LogCollector>(page.get());
  }

  // Points the connection fields at the rack and presses 连接; returns
  // once the connect and the reads that follow it have ended.
  void Connect() {
    if (!page) MakePage();
    SetText("lineEdit_serverIp", QString::fromStdString(rackAddress));
    SetText("lineEdit_port", QString::number(rack->Port()));
    Press("pushButton_connect");
    ASSERT_TRUE(WaitForConnect());
    ASSERT_NE(Handle(), 0u) << log->Joined().toStdString();
  }
  // The connect runs on: it has ended, the page connected or not, and so
  // have the reads that follow it.
  bool WaitForConnect() { return WaitIdle(); }
  // Every operation started so far has ended (a silent rack's requests wait
  // for the library's reply wait, about 5 s each).
  bool WaitIdle(int ms = 30000) {
    return kvtest::WaitFor([&] { return Peer::OperationsOver(*page); }, ms);
  }

  // Starts the rack and connects a new page to it; the frames and log lines
  // of the connect are forgotten.
  void ConnectTo(const Cards& cards, rackemu::Options options = {}) {
    StartRack(cards, std::move(options));
    Connect();
    rack->ClearReceived();
    log->lines.clear();
  }

  // The rack answers cmd as it does, its first `count` answers each held
  // until the window has shown the probe it runs (so the test runs the
  // event loop, kvtest::WaitFor, while they are out).
  void HoldAnswers(std::uint8_t cmd, const kvtest::WindowProbe& probe, int count = 1 << 30) {
    rackemu::HandlerTable table;
    rackemu::RegisterAllHandlers(table);
    const std::shared_ptr<const rackemu::HandlerEntry> own = table.Find(cmd);
    ASSERT_NE(own, nullptr);
    auto left = std::make_shared<std::atomic<int>>(count);
    rack->SetHandler(cmd, [own, probe, left](rackemu::RackModel& m, const kv::FrameView& req,
                                             std::vector<rackemu::Bytes>& out) {
      if (left->fetch_sub(1) > 0) probe.Hold();
      own->fn(m, req, out);
    });
  }

  // The rack answers cmd as it does, each answer held until `released` is
  // ready (at most 10 s, so that a test that fails does not hang).
  void HoldUntil(std::uint8_t cmd, std::shared_future<void> released) {
    rackemu::HandlerTable table;
    rackemu::RegisterAllHandlers(table);
    const std::shared_ptr<const rackemu::HandlerEntry> own = table.Find(cmd);
    ASSERT_NE(own, nullptr);
    rack->SetHandler(cmd, [own, released](rackemu::RackModel& m, const kv::FrameView& req,
                                          std::vector<rackemu::Bytes>& out) {
      released.wait_for(std::chrono::seconds(10));
      own->fn(m, req, out);
    });
  }

  // From now on the rack answers nothing but the commands in `keep`: it
  // takes each request, holds it until the window has shown the probe it
  // runs, and sends no reply.
  void Silence(const kvtest::WindowProbe& probe, std::initializer_list<std::uint8_t> keep = {}) {
    rackemu::HandlerTable table;
    rackemu::RegisterAllHandlers(table);
    for (int cmd = 0; cmd < 256; ++cmd) {
      const auto c = static_cast<std::uint8_t>(cmd);
      if (!table.Find(c) || std::find(keep.begin(), keep.end(), c) != keep.end()) continue;
      rack->SetHandler(c, [probe](rackemu::RackModel&, const kv::FrameView&, std::vector<rackemu::Bytes>&) {
        probe.Hold();
      });
    }
  }

  // The payloads of the frames of one command the rack received, in order.
  std::vector<rackemu::Bytes> Payloads(std::uint8_t cmd) const {
    std::vector<rackemu::Bytes> out;
    for (const rackemu::Bytes& f : rack->ReceivedCommand(cmd))
      if (f.size() >= 5) out.emplace_back(f.begin() + 4, f.end() - 1);
    return out;
  }

  template <class T = QWidget>
  T* W(const char* name) const {
    T* w = page->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << "no " << name;
    return w;
  }
  // Clicks a button as a person does and waits until the operation it
  // started (if any) has ended.
  void Click(const char* name) {
    Press(name);
    EXPECT_TRUE(WaitIdle()) << "the operation of " << name << " did not end";
  }
  // A modal dialog that showed has been seen and closed by `closer`; true at
  // once when none is open.
  bool WaitForModalHandled(const kvtest::ModalCloser& closer) {
    return kvtest::WaitFor([&] { return closer.seen || !QApplication::activeModalWidget(); });
  }
  // Clicks and returns at once.
  void Press(const char* name) {
    if (auto* b = W<QPushButton>(name)) b->click();
  }
  void SetText(const char* name, const QString& text) {
    if (auto* e = W<QLineEdit>(name)) e->setText(text);
  }
  void Tick(const char* name, bool on = true) {
    if (auto* b = W<QCheckBox>(name)) b->setChecked(on);
  }
  void Choose(const char* name, int index) {
    if (auto* c = W<QComboBox>(name)) c->setCurrentIndex(index);
  }

  // What the page holds beyond its form.
  using Peer = RavomaticTestPeer;
  unsigned int Handle() const { return Peer::Handle(*page); }
  QWidget* SlotWidget(int index) const { return Peer::SlotWidget(*page, index); }
  Chart* ChartWindow() const { return Peer::ChartWindow(*page); }
  CPulseView* PulseView() const { return Peer::PulseView(*page); }
  const kvpage::Poll* MonitorPoll() const { return Peer::MonitorPoll(*page); }
  const kvpage::Poll* TotalVolPoll() const { return Peer::TotalVolPoll(*page); }
  bool MonitorRequestOut() const { return Peer::MonitorRequestOut(*page); }
  bool TotalVolRequestOut() const { return Peer::TotalVolRequestOut(*page); }
  bool ProfileActive() const { return Peer::ProfileActive(*page); }
  QString SettingsFile() const { return Peer::SettingsFile(*page); }

  QTemporaryDir dir;
  kvpage::PageEnvironment env;
  // What the page's file chooser was asked, and what it answers.
  QList<kvpage::FileRequest> fileRequests;
  QStringList chosenFiles;
  std::unique_ptr<rackemu::RackEmulator> rack;
  std::unique_ptr<Ravomatic> page;
  std::unique_ptr<kvtest::LogCollector> log;
  std::string rackAddress;  // where StartRack put the rack
};

class PageTest : public ::testing::Test, public PageDesk {
 public:
  void SetUp() override { Prepare(); }
  void TearDown() override { Clear(); }
};

}  // namespace ravotest
