// Rack discovery from the system page against the rack emulator's UDP
// responder (fixed ports 12530/12531 on 127.0.0.1: the program holds the
// "udp-discovery" lock). Each discovery listens for the library's 3 s.
#include <QElapsedTimer>

#include "base/Finisher.h"
#include "ravomatic_fixture.h"

namespace {

using namespace ravotest;

class DiscoveryTest : public PageTest {
 public:
  void SetUp() override {
    PageTest::SetUp();
    rackemu::Options o;
    o.discovery = true;
    o.system.network.ip = {10, 9, 8, 7};
    o.system.network.canIndex = 7;
    StartRack({kPower}, o);
    MakePage();
    SetText("lineEdit_lanIP", "127.0.0.1");
  }
  // Presses 查询网络信息 and waits for the discovery's last line.
  void Discover(int expectedRacks) {
    log->lines.clear();
    QElapsedTimer clock;
    clock.start();
    Click("pushButton_netInfoQuery");
    // A click that waited for the listening would come back with its lines.
    EXPECT_FALSE(W<QPushButton>("pushButton_netInfoQuery")->isEnabled()) << "free while it listens";
    EXPECT_TRUE(log->lines.isEmpty()) << "the window waited for the discovery";
    ASSERT_TRUE(kvtest::WaitFor([&] { return W<QPushButton>("pushButton_netInfoQuery")->isEnabled(); }, 10000));
    EXPECT_GE(clock.elapsed(), 2500) << "answers collected for less than the listening time";
    EXPECT_EQ(log->lines.value(0), QString("get battery net info number:\t%1").arg(expectedRacks));
    EXPECT_EQ(log->lines.size(), 1 + expectedRacks) << log->Joined().toStdString();
  }
};

const QString kRack =
    "【模拟器】%1  can索引:7\t波特率:500000\t\t阻抗匹配:0\t\tip地址:10.9.8.%2\t\t子网掩码:%3\t\t网关:%4\t\t"
    "mac地址:%5\t\tSN:%6";

TEST_F(DiscoveryTest, TwoAnswersAreListedAndTheLastAddressTaken) {
  // Two racks: 10.9.8.7 and 10.9.8.8.
  rack->faults().discoveryAnswers = 2;
  rack->faults().discoveryAddressStep = 1;
  Discover(2);
  for (int i = 1; i <= 2; ++i)
    EXPECT_EQ(log->lines.value(i), kRack.arg(i)
                                       .arg(7 + i - 1)
                                       .arg("255.0.0.0", "127.0.0.1", "2-4b-56-0-0-1", "KVEMU-0001"));
  EXPECT_EQ(W<QLineEdit>("lineEdit_serverIp")->text(), "10.9.8.8");
}

TEST_F(DiscoveryTest, AShortAnswerIsListedZeroFilled) {
  // 20 bytes: the record's first 16, up to the third MAC byte.
  rack->faults().discoveryAnswerBytes = 20;
  Discover(1);
  EXPECT_EQ(log->lines.value(1), kRack.arg(1).arg(7).arg("0.0.0.0", "0.0.0.0", "2-4b-56-0-0-0", ""));
}

TEST_F(DiscoveryTest, AnAddressThatIsNotWholeIsRefused) {
  for (const char* text : {"192.168.", "", "10.1.2.300", "rack"}) {
    SCOPED_TRACE(text);
    log->lines.clear();
    SetText("lineEdit_lanIP", text);
    Click("pushButton_netInfoQuery");
    EXPECT_EQ(log->lines, (QStringList{"请检查所有设置", "IP不是完整的IPv4地址"}));
    EXPECT_TRUE(W<QPushButton>("pushButton_netInfoQuery")->isEnabled());
  }
  EXPECT_EQ(rack->DiscoveryRequests(), 0u);
}

// 查询网络信息 pressed from the keyboard is out of use while it listens; the
// focus rests on no button meanwhile (Qt would hand it to 配置, where a
// Space rewrites the rack's settings) and comes back to it at the end.
TEST_F(DiscoveryTest, TheFocusRestsOnNoButtonWhileItListensAndComesBack) {
  page->show();
  QApplication::setActiveWindow(page.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
  Choose("comboBox_cardType", 3);  // 系统配置
  auto* query = W<QPushButton>("pushButton_netInfoQuery");
  query->setFocus();
  ASSERT_TRUE(query->hasFocus());
  QTest::keyClick(query, Qt::Key_Space);
  ASSERT_FALSE(query->isEnabled());
  QWidget* focus = QApplication::focusWidget();
  EXPECT_FALSE(W<QPushButton>("pushButton_systemConfig")->hasFocus());
  EXPECT_EQ(qobject_cast<QAbstractButton*>(focus), nullptr) << (focus ? focus->objectName().toStdString() : "");
  ASSERT_TRUE(kvtest::WaitFor([&] { return query->isEnabled(); }, 10000));
  EXPECT_TRUE(query->hasFocus());
  EXPECT_TRUE(log->Contains("get battery net info number:"));
}

// The page closed while a discovery listens goes at once; the discovery
// listens to its end without it.
TEST_F(DiscoveryTest, APageClosedWhileItListensGoesAtOnce) {
  Click("pushButton_netInfoQuery");
  ASSERT_TRUE(kvtest::WaitFor([&] { return rack->DiscoveryRequests() == 1u; }));
  QElapsedTimer closing;
  closing.start();
  log.reset();
  page.reset();
  EXPECT_LT(closing.elapsed(), 1000);
  // The next test's discovery needs the ports this one listens on.
  kvpage::FinishAll();
}

}  // namespace
