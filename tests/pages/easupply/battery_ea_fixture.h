// The dual-simulator page against two rack emulators and the SCPI supply
// emulator on loopback, driven through its form's object names.
// The rack emulator's model has members named "slots": it comes before Qt.
#pragma once

#include "emulators/rack/emulator.h"
#include "emulators/scpi/scpi_emulator.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <future>
#include <mutex>
#include <vector>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>

#include "battery_ea_peer.h"
#include "pages/easupply/BatteryEA.h"
#include "tests/support/qt_page_test.h"
#include "rack_model_access.h"

namespace dualtest {

using namespace std::chrono_literals;
using Cards = std::array<std::uint8_t, 8>;
using Clock = std::chrono::steady_clock;

inline QString U(const char* s) { return QString::fromUtf8(s); }

template <class T = QWidget>
T* Child(QWidget* w, const char* name) {
  T* c = w->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(c, nullptr) << name;
  return c;
}

class DualPage : public ::testing::Test {
 protected:
  // Racks with these card types in slots 1..8.
  void StartPeers(const Cards& cards1, const Cards& cards2) {
    for (int r = 0; r < 2; ++r) {
      rackemu::Options o;
      o.cardTypes = r == 0 ? cards1 : cards2;
      rack[r] = std::make_unique<rackemu::RackEmulator>(o);
      std::string error;
      ASSERT_TRUE(rack[r]->Start(&error)) << error;
    }
    std::string error;
    ASSERT_TRUE(supply.Start(&error)) << error;
    scpiemu::SupplyState s;
    s.voltage = 12;
    s.current = 0.5;
    s.power = 100;  // into 10 ohms: 5.000 V, 0.500 A, 2.500 W once on
    supply.model().SetState(s);
  }
  // The page, with an address file that points at the peers.
  void MakePage() {
    addressFile = dir.filePath("ini.data");
    QFile f(addressFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[battery]\nIP1=127.0.0.1\nPort1=%1\nIP2=127.0.0.1\nPort2=%2\n[eapower]\nIP=127.0.0.1\nPort=%3\n")
                .arg(rack[0]->Port())
                .arg(rack[1]->Port())
                .arg(supply.Port())
                .toUtf8());
    f.close();
    page = std::make_unique<BatteryEA>(nullptr, addressFile);
    log = std::make_unique<kvtest::LogCollector>(page.get());
  }
  void SetUpPeersAndPage(const Cards& cards1, const Cards& cards2) {
    StartPeers(cards1, cards2);
    if (HasFatalFailure()) return;
    MakePage();
  }
  void TearDown() override {
    // A rack that holds an answer lets it go before the page and the racks do.
    for (const auto& release : releases) release();
    log.reset();
    page.reset();
  }

  template <class T = QWidget>
  T* W(const char* name) {
    return Child<T>(page.get(), name);
  }
  // Work under way on the page.
  bool Busy() const { return BatteryEATestPeer::Busy(*page); }
  // Clicks and waits until everything the click started has come back.
  void Press(const char* button, int ms = 15000) {
    W<QPushButton>(button)->click();
    ASSERT_TRUE(kvtest::WaitFor([&] { return !Busy(); }, ms)) << button;
  }
  void Choose(const char* combo, const QString& text) { Choose(page.get(), combo, text); }
  static void Choose(QWidget* in, const char* combo, const QString& text) {
    auto* c = Child<QComboBox>(in, combo);
    const int i = c->findText(text);
    ASSERT_GE(i, 0) << combo << ": no item " << text.toStdString();
    c->setCurrentIndex(i);
  }
  void ConnectRacks() {
    Press("pushButton_connect");
    ASSERT_TRUE(log->Contains(U("电池模拟器1连接成功")) && log->Contains(U("电池模拟器2连接成功"))) << log->Joined().toStdString();
    for (auto& r : rack) r->ClearReceived();
    log->lines.clear();
  }
  void ConnectSupply() {
    Press("pushButton_eaConnect");
    ASSERT_TRUE(log->Contains(U("EA电源连接成功"))) << log->Joined().toStdString();
    supply.ClearReceived();
    log->lines.clear();
  }
  // Rack r closes the page's connection; returns once the library has seen
  // it go, so the next call fails for want of a connection, not a reply.
  void DropRack(int r) {
    rack[r]->CloseClients();
    ASSERT_TRUE(kvtest::WaitFor([&] { return !BatteryEATestPeer::RackConnected(*page, r); })) << "rack " << r;
  }
  // Rack r takes these commands and never answers them; each request is
  // held first until the window has run a call (kvtest::WindowProbe), which
  // a window waiting for the answer could not.
  void Silence(int r, std::initializer_list<std::uint8_t> commands, const kvtest::WindowProbe& probe) {
    for (std::uint8_t cmd : commands)
      rack[r]->SetHandler(cmd, [probe](rackemu::RackModel&, const kv::FrameView&, std::vector<rackemu::Bytes>&) {
        probe.Hold();
      });
  }
  // Rack r answers these commands as it does again.
  void Unsilence(int r, std::initializer_list<std::uint8_t> commands) {
    rackemu::HandlerTable own;
    rackemu::RegisterAllHandlers(own);
    for (std::uint8_t cmd : commands) {
      const auto entry = own.Find(cmd);
      ASSERT_NE(entry, nullptr) << int(cmd);
      rack[r]->SetHandler(cmd, entry->fn, entry->kind);
    }
  }
  // Rack r holds its answers to cmd (and with them its model) until the
  // call returned releases them; then it answers as it does.
  std::function<void()> HoldAnswers(int r, std::uint8_t cmd) {
    rackemu::HandlerTable own;
    rackemu::RegisterAllHandlers(own);
    const auto entry = own.Find(cmd);
    EXPECT_NE(entry, nullptr) << int(cmd);
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> open = gate->get_future().share();
    rack[r]->SetHandler(
        cmd,
        [entry, open](rackemu::RackModel& m, const kv::FrameView& f, std::vector<rackemu::Bytes>& out) {
          open.wait();
          if (entry) entry->fn(m, f, out);
        },
        entry ? entry->kind : rackemu::ReplyKind::Single);
    auto opened = std::make_shared<std::once_flag>();
    std::function<void()> release = [gate, opened] { std::call_once(*opened, [&] { gate->set_value(); }); };
    releases.push_back(release);
    return release;
  }
  // Rack r's power channel (slot 1..8, channel 0 A / 1 B).
  rackemu::PowerChannel PowerChannel(int r, int slot, int channel) { return PowerChannelOf(*rack[r], slot, channel); }
  // The supply emulator's lines once `line` has come. A command's job ends
  // when its bytes are on their way, which can be before the emulator has
  // read them: a test that looks at what the page just sent waits here.
  std::vector<std::string> SupplyLinesWith(const std::string& line) {
    EXPECT_TRUE(supply.WaitForLine(line, 5s)) << "the supply never got " << line;
    return supply.ReceivedTexts();
  }
  // When the supply received `line` (the last time), or nothing; waits for
  // it first when it must have come.
  std::optional<Clock::time_point> SupplyLineAt(const std::string& line, bool awaited = false) {
    if (awaited) SupplyLinesWith(line);
    std::optional<Clock::time_point> at;
    for (const auto& l : supply.Received())
      if (l.text == line) at = l.at;
    return at;
  }
  // When rack r received command cmd, the first and the last time.
  std::pair<std::optional<Clock::time_point>, std::optional<Clock::time_point>> RackFramesAt(int r, std::uint8_t cmd) {
    const auto frames = rack[r]->Received();
    const auto times = rack[r]->ReceivedTimes();
    std::pair<std::optional<Clock::time_point>, std::optional<Clock::time_point>> span;
    for (std::size_t i = 0; i < frames.size() && i < times.size(); ++i) {
      if (frames[i].size() < 2 || frames[i][1] != cmd) continue;
      if (!span.first) span.first = times[i];
      span.second = times[i];
    }
    return span;
  }

  std::array<std::unique_ptr<rackemu::RackEmulator>, 2> rack;
  scpiemu::ScpiEmulator supply;
  QTemporaryDir dir;
  QString addressFile;
  std::unique_ptr<BatteryEA> page;
  std::unique_ptr<kvtest::LogCollector> log;
  std::vector<std::function<void()>> releases;  // of HoldAnswers
};

}  // namespace dualtest
