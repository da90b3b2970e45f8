// The serial debugging page against the serial card emulator on a pty pair,
// with its temperature tables in a folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "pages/serial/ResistanceTest.h"
#include "emulators/serialcard/emulator.h"
#include "emulators/serialcard/pty.h"
#include "tests/support/qt_page_test.h"

// What the tests reach of the page beyond what a person sees of it.
class ResistanceTestPeer {
 public:
  static const Ui::ResistanceTest& Form(const ResistanceTest& page) { return page.ui; }
  static Qserial& Serial(ResistanceTest& page) { return page.m_serial; }
  static int Result(const ResistanceTest& page) { return page.m_result; }
  static QString VersionText(const ResistanceTest& page) { return page.m_version; }
  static bool LookupRtTable(const ResistanceTest& page, const QString& table, double celsius, int* ohm) {
    return page.LookupRtTable(table, celsius, ohm);
  }
};

class QserialTestPeer {
 public:
  // The reply wait, shortened where no reply is to come.
  static void SetReplyWaitMs(Qserial& serial, int ms) { serial.m_replyWaitMs = ms; }
};

namespace serialtest {

using namespace std::chrono_literals;

// Writes the temperature tables of the tests into dir.
inline void WriteTables(const QString& dir) {
  const struct {
    const char* name;
    QByteArray text;
  } tables[] = {
      // Made on Windows: byte-order mark and CR LF line ends.
      {"bom.csv", QByteArray("\xEF\xBB\xBF-10,42000\r\n0,32000\r\n25.0,10000\r\n")},
      // A heading and an empty line before the line for 0.
      {"heading.csv", QByteArray("Temperature,Resistance\n\n0,32650\n40,5300")},
      // Three fields: the last is the resistance.
      {"Three.csv", QByteArray("25,1.5,10000\n-5.5,3,61000\n")},
      // A negative resistance does not match; a later line for it does.
      {"negative.csv", QByteArray("5,-100\n5,200\n7\n")},
  };
  for (const auto& t : tables) {
    QFile f(dir + QLatin1Char('/') + QLatin1String(t.name));
    if (f.open(QIODevice::WriteOnly)) f.write(t.text);
  }
}

class SerialPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pty_.Open(&error)) << error;
    serialcardemu::Options o;
    o.lateMs = 60000;  // a late answer waits for the next request
    o.gapMs = 5;
    emu_ = std::make_unique<serialcardemu::SerialCardEmulator>(o);
    ASSERT_TRUE(emu_->Start(pty_.Master(), &error)) << error;
    ASSERT_TRUE(rtDir_.isValid());
    WriteTables(rtDir_.path());
    page_ = std::make_unique<ResistanceTest>(nullptr, rtDir_.path());
    log_ = std::make_unique<kvtest::LogCollector>(page_.get());
  }

  void TearDown() override {
    log_.reset();
    page_.reset();
    emu_.reset();
  }

  const Ui::ResistanceTest& ui() const { return ResistanceTestPeer::Form(*page_); }
  Qserial& serial() { return ResistanceTestPeer::Serial(*page_); }
  // The page's commands are in use: no exchange is under way.
  bool Idle() const { return ui().pushButton_getVersion->isEnabled(); }

  // Types the pty's path into the port box and opens it.
  void OpenPort() {
    ui().comboBox_port->setEditText(QString::fromStdString(pty_.SlavePath()));
    ui().pushButton_openPort->click();
    ASSERT_TRUE(log_->Contains(QString::fromUtf8("打开成功"))) << log_->Joined().toStdString();
  }

  // Clicks a command button and returns the line the command logs when its
  // exchange is over (of a refusal: the last line).
  QString Run(QPushButton* button) {
    const QStringList lines = RunLines(button);
    return lines.isEmpty() ? QString() : lines.last();
  }
  // The same, with every line the command logs.
  QStringList RunLines(QPushButton* button) {
    const int before = log_->lines.size();
    button->click();
    EXPECT_TRUE(kvtest::WaitFor([&] { return log_->lines.size() > before && Idle(); }, 10000))
        << log_->Joined().toStdString();
    return log_->lines.mid(before);
  }

  serialcardemu::PtyPair pty_;
  std::unique_ptr<serialcardemu::SerialCardEmulator> emu_;
  QTemporaryDir rtDir_;
  std::unique_ptr<ResistanceTest> page_;
  std::unique_ptr<kvtest::LogCollector> log_;
};

}  // namespace serialtest
