// Fixture of the function-card test page tests: the real page on the
// offscreen platform, a rack emulator on the page's fixed port at an address
// of the test program's own, and the helpers a person's clicks need.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <chrono>
#include <initializer_list>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pages/cardtest/core/CardTestSteps.h"
#include "pages/cardtest/DigitTest.h"
#include "tests/support/qt_page_test.h"

// The rack model calls its per-slot arrays "slots", which Qt defines as a
// keyword: Qt's headers come first (include any further ones before this
// header), then the keyword goes and the emulator follows.
#undef slots
#include "emulators/rack/emulator.h"

// What the tests reach of the page beyond its form.
class DigitTestPeer {
 public:
  static bool IsSlotMaskValid(const QLineEdit* edit) { return DigitTest::IsSlotMaskValid(edit); }
  static unsigned int SocketId(const DigitTest& page) { return page.socketId.Handle(); }
};

namespace pagetest {

inline QString U(const char* s) { return QString::fromUtf8(s); }

inline std::string Hex(const std::vector<std::uint8_t>& b, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = from; i < b.size() && i < to; ++i) {
    if (!s.empty()) s += ' ';
    s += d[b[i] >> 4];
    s += d[b[i] & 15];
  }
  return s;
}
// The payload of a frame (between its length field and its end byte).
inline std::string Payload(const std::vector<std::uint8_t>& f) { return Hex(f, 4, f.size() - 1); }

class PageTest : public ::testing::Test {
 protected:
  // The page always connects on the rack's port, so each test program
  // serves its racks on an address of its own (see CMakeLists.txt).
  explicit PageTest(const char* address) : address_(address) {}

  void SetUp() override { NewPage(); }
  void TearDown() override {
    log.reset();
    page.reset();
    if (emu) emu->Stop();
  }

  void NewPage() {
    log.reset();
    page = std::make_unique<DigitTest>();
    log = std::make_unique<kvtest::LogCollector>(page.get());
    page->show();
    Edit("lineEdit_ip")->setText(address_);
  }

  void StartRack(const std::array<std::uint8_t, 8>& cards) {
    rackemu::Options o;
    o.address = address_.toStdString();
    o.port = static_cast<std::uint16_t>(cardtest::kRackPort);
    o.cardTypes = cards;
    emu = std::make_unique<rackemu::RackEmulator>(o);
    std::string error;
    ASSERT_TRUE(emu->Start(&error)) << error;
  }

  // The rack takes these commands and never answers them. Each request is
  // held until the window has run a call it posted (probe): a window that
  // waits for the answer shows as frozen.
  void Silence(std::initializer_list<std::uint8_t> commands, const kvtest::WindowProbe& probe) {
    for (std::uint8_t c : commands)
      emu->SetHandler(c, [probe](rackemu::RackModel&, const kv::FrameView&, std::vector<rackemu::Bytes>&) {
        probe.Hold();
      });
  }

  template <class T = QWidget>
  T* W(const QString& name) const {
    T* w = page->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << "no widget " << name.toStdString();
    return w;
  }
  QLineEdit* Edit(const QString& name) const { return W<QLineEdit>(name); }
  QCheckBox* Box(const QString& name) const { return W<QCheckBox>(name); }
  void Click(const QString& name) const {
    if (auto* b = W<QAbstractButton>(name)) b->click();
  }
  // Sets a check box as a person would: by clicking it when it differs.
  void Choose(const QString& name, bool on) const {
    if (QCheckBox* b = Box(name))
      if (b->isChecked() != on) b->click();
  }
  // Of the boxes pattern.arg(1) to pattern.arg(8), ticks those named in `on`.
  void ChooseNumbered(const char* pattern, std::initializer_list<int> on) const {
    for (int n = 1; n <= 8; ++n)
      Choose(QString::fromLatin1(pattern).arg(n), std::find(on.begin(), on.end(), n) != on.end());
  }

  // One character per widget of a numbered family: '1' where test holds.
  template <class Test>
  QString Flags(const char* pattern, int count, Test test) const {
    QString s;
    for (int n = 1; n <= count; ++n) s += test(W(QString::fromLatin1(pattern).arg(n))) ? '1' : '0';
    return s;
  }
  QString CheckedFlags(const char* pattern, int count) const {
    return Flags(pattern, count, [](QWidget* w) { return static_cast<QAbstractButton*>(w)->isChecked(); });
  }

  // Waits for the line that ends what the user started; false on time-out.
  bool WaitLine(const QString& part, int ms = 8000) { return log->WaitForLine(part, ms); }

  // Connects and waits for the last of the three card reads; then forgets
  // what the rack received and what the page said.
  void ConnectPage() {
    Click("pushButton_connect");
    ASSERT_TRUE(WaitLine(U("获取充电信号模拟板卡状态参数"))) << log->Joined().toStdString();
    emu->ClearReceived();
    log->lines.clear();
  }

  // Something the page does after all that was started before it: a repeated
  // connect, whose three card reads reach the rack after whatever the earlier
  // operations sent. Returns the commands the rack received before them.
  std::vector<std::uint8_t> CommandsBeforeFence() {
    Click("pushButton_connect");
    EXPECT_TRUE(WaitLine(U("获取充电信号模拟板卡状态参数"))) << log->Joined().toStdString();
    std::vector<std::uint8_t> before;
    for (const auto& f : emu->Received()) {
      if (f[1] == 0x27) break;
      before.push_back(f[1]);
    }
    log->lines.clear();
    return before;
  }

  QString address_;
  std::unique_ptr<rackemu::RackEmulator> emu;
  std::unique_ptr<DigitTest> page;
  std::unique_ptr<kvtest::LogCollector> log;
};

}  // namespace pagetest
