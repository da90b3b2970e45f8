// The screen capture as a person takes it: 模拟器截屏 on a page connected to
// the rack emulator, the picture fetched from a real FTP server (pyftpdlib on
// 127.0.0.1 at a free port) into the capture folder and shown, also while
// the alarm popup shows.
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QSettings>
#include <QWindow>

#include "ftp_peer.h"
#include "pages/simulator/RavomaticAlarm.h"
#include "ravomatic_fixture.h"

#pragma push_macro("slots")
#undef slots
#include "devicelib/src/frame.h"
#pragma pop_macro("slots")

namespace {

using namespace ravotest;

class CaptureTest : public PageTest {
 public:
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_TRUE(QDir(dir.path()).mkpath("rack/picture"));
    remote = dir.filePath("rack");
    ASSERT_TRUE(Picture(64, 48).save(Remote("capture_1.png")));
    ASSERT_TRUE(Picture(20, 10).save(Remote("shot 01.png")));
    peer = std::make_unique<ftptest::FtpPeer>(remote.toStdString(), "qv-lamp", dir.filePath("ftp.log").toStdString());
    ASSERT_TRUE(peer->ok()) << "pyftpdlib did not start";
    Setting("FtpPort", peer->Port());
  }
  void TearDown() override {
    PageTest::TearDown();
    peer.reset();
  }
  static QImage Picture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
  }
  QString Remote(const QString& name) const { return remote + "/picture/" + name; }
  QString Local(const QString& name) const { return QDir(env.captureFolder).filePath(name); }
  void Setting(const QString& key, const QVariant& value) {
    QSettings s(QDir(env.settingsFolder).filePath("config/setting.ini"), QSettings::IniFormat);
    s.setValue("Ravomatic/" + key, value);
  }
  // The rack answers the capture command with this name.
  void RackNames(const std::string& name) {
    rack->SetHandler(0x06, [name](rackemu::RackModel&, const kv::FrameView& req, std::vector<rackemu::Bytes>& out) {
      kv::FrameBuilder b(req.Command());
      b.Append(name.data(), name.size()).Zeros(40 - name.size());
      out.push_back(b.Finish());
    });
  }
  struct Shown {
    bool seen = false;
    QString title;
    QSize picture;
  };
  // Presses 模拟器截屏 and waits until the capture has ended; a dialog it
  // opens is closed after its title and picture are noted.
  Shown Capture() {
    Shown shown;
    kvtest::ModalCloser closer([&shown](QWidget* w) {
      shown.seen = true;
      shown.title = w->windowTitle();
      if (auto* label = w->findChild<QLabel*>()) shown.picture = label->pixmap(Qt::ReturnByValue).size();
      kvtest::SaveShot(w, "capture_dialog", QStringLiteral(KV_SCREENSHOT_DEFAULT_DIR));
      qobject_cast<QDialog*>(w)->reject();
    });
    Click("pushButton_getScreen");
    EXPECT_TRUE(kvtest::WaitFor([&] { return W<QPushButton>("pushButton_getScreen")->isEnabled(); }, 20000));
    EXPECT_TRUE(WaitForModalHandled(closer));
    return shown;
  }
  bool ServerNoted(const std::string& event) const {
    return kvtest::WaitFor([&] {
      for (const std::string& e : peer->Events())
        if (e == event) return true;
      return false;
    });
  }

  QString remote;
  std::unique_ptr<ftptest::FtpPeer> peer;
};

TEST_F(CaptureTest, AGoodFetchGoesToTheConnectedRackAndShowsThePicture) {
  ConnectTo({kPower});
  // Discovery may have rewritten the address field: the rack connected to is asked.
  SetText("lineEdit_serverIp", "127.0.0.99");
  const Shown shown = Capture();
  EXPECT_TRUE(shown.seen);
  EXPECT_EQ(shown.title, "模拟器截屏");
  EXPECT_EQ(shown.picture, QSize(64, 48));
  EXPECT_TRUE(ServerNoted("login root"));
  EXPECT_TRUE(ServerNoted("sent picture/capture_1.png"));
  EXPECT_EQ(QImage(Local("capture_1.png")).size(), QSize(64, 48));
  EXPECT_EQ(QDir(env.captureFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"capture_1.png"});
  EXPECT_TRUE(log->lines.isEmpty()) << log->Joined().toStdString();
  // The settings file, which may hold the password, is its owner's only.
  const QFileDevice::Permissions perms = QFile::permissions(SettingsFile());
  EXPECT_TRUE(perms & QFileDevice::ReadOwner);
  EXPECT_FALSE(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                        QFileDevice::WriteOther));

  // A name with a space travels encoded.
  RackNames("shot 01.png");
  EXPECT_EQ(Capture().picture, QSize(20, 10));
}

TEST_F(CaptureTest, FailedTransfersLogTheirErrorAndShowNoPicture) {
  struct Case {
    const char* name;
    const char* password;  // nullptr: the default
  };
  ASSERT_TRUE(QFile(Remote("capture_1.png")).copy(Local("capture_2.png")));  // an older picture
  Setting("FtpPassword", "wrong-secret");
  ConnectTo({kPower});
  Shown shown = Capture();  // names capture_1.png
  EXPECT_FALSE(shown.seen);
  ASSERT_EQ(log->lines.size(), 1);
  EXPECT_TRUE(log->lines[0].startsWith("FTP:")) << log->lines[0].toStdString();
  EXPECT_FALSE(log->lines[0].contains("wrong-secret"));
  EXPECT_FALSE(QFile::exists(Local("capture_1.png")));

  // The right password, but the rack's picture is not there: the older one stays.
  Setting("FtpPassword", "qv-lamp");
  log->lines.clear();
  shown = Capture();  // names capture_2.png
  EXPECT_FALSE(shown.seen);
  EXPECT_EQ(log->lines.size(), 1);
  EXPECT_EQ(QImage(Local("capture_2.png")).size(), QSize(64, 48));
  EXPECT_EQ(QDir(env.captureFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"capture_2.png"});
}

TEST_F(CaptureTest, NamesThatLeaveThePictureFolderAreRefusedWithoutFtp) {
  ConnectTo({kPower});
  for (const char* name : {"../x.png", "/abs/x.png", "a/b.png", "a\\b.png", ""}) {
    SCOPED_TRACE(name);
    log->lines.clear();
    RackNames(name);
    const Shown shown = Capture();
    EXPECT_FALSE(shown.seen);
    EXPECT_EQ(log->lines, QStringList{QStringLiteral("截屏图片名称无效：") + name});
  }
  EXPECT_TRUE(peer->Events().empty()) << "the FTP server was reached";
  EXPECT_TRUE(QDir(env.captureFolder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(CaptureTest, ASecondCaptureWaitsForTheFirst) {
  ConnectTo({kPower});
  kvtest::ModalCloser closer;
  Press("pushButton_getScreen");
  EXPECT_FALSE(W<QPushButton>("pushButton_getScreen")->isEnabled());
  page->Slot_GetScreenShot();  // as a second request would
  EXPECT_EQ(log->lines, QStringList{"上一次截屏尚未完成"});
  ASSERT_TRUE(kvtest::WaitFor([&] { return W<QPushButton>("pushButton_getScreen")->isEnabled(); }, 20000));
  EXPECT_EQ(rack->ReceivedCommand(0x06).size(), 1u);
  EXPECT_TRUE(WaitForModalHandled(closer));
  EXPECT_TRUE(closer.seen);
  EXPECT_EQ(closer.title, "模拟器截屏");
}

// What the windows of the program were told about their stacking, in order:
// the alarm popup shown, the capture dialog raised.
class StackingWatch : public QObject {
 public:
  StackingWatch() { qApp->installEventFilter(this); }
  ~StackingWatch() override { qApp->removeEventFilter(this); }
  // The capture dialog was raised after the popup last showed.
  bool DialogRaisedOverPopup() const { return events.lastIndexOf("raised") > events.lastIndexOf("popup"); }
  QStringList events;

 private:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || !w->isWindow()) return false;
    if (event->type() == QEvent::Show && qobject_cast<MsgWidget*>(w)) events << "popup";
    if (event->type() == QEvent::ZOrderChange && w->windowTitle() == "模拟器截屏") events << "raised";
    return false;
  }
};

bool StaysOnTop(QWidget* w) {
  return (w->windowFlags() & Qt::WindowStaysOnTopHint) && w->windowHandle() &&
         (w->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
}

// The popup stays on top of every window; a window manager keeps it above
// a dialog that does not, so the dialog the program waits on would be out
// of reach: it must stay on top as well and be raised over the popup,
// whichever of the two came first. Closed, the popup clears as before.
TEST_F(CaptureTest, ThePictureStaysUsableAboveTheAlarmPopup) {
  for (const bool alarmFirst : {false, true}) {
    SCOPED_TRACE(alarmFirst ? "the picture opens while the alarm shows" : "the alarm comes while the picture shows");
    ConnectTo({kPower});
    MsgWidget* popup = AlarmPopupInstance();
    const QString line = QStringLiteral("\n第1个槽 第1通道过压警告");
    auto alarmShown = [&] { return popup->isVisible() && popup->findChild<QLabel*>("label")->text() == line; };
    StackingWatch watch;
    if (alarmFirst) {
      rack->Push(rackemu::BuildAlarmReport(2, 0x11));
      ASSERT_TRUE(kvtest::WaitFor(alarmShown));
    }
    bool checked = false;
    kvtest::ModalCloser closer([&](QWidget* dialog) {
      EXPECT_EQ(dialog->windowTitle(), "模拟器截屏");
      EXPECT_EQ(dialog->findChild<QLabel*>()->pixmap(Qt::ReturnByValue).size(), QSize(64, 48));
      if (!alarmFirst) {
        rack->Push(rackemu::BuildAlarmReport(2, 0x11));
        EXPECT_TRUE(kvtest::WaitFor(alarmShown));
      }
      EXPECT_TRUE(kvtest::WaitFor([&] { return watch.DialogRaisedOverPopup(); }))
          << watch.events.join(' ').toStdString();
      EXPECT_TRUE(StaysOnTop(dialog));
      EXPECT_TRUE(StaysOnTop(popup)) << "the popup no longer stays above other programs";
      EXPECT_TRUE(dialog->isVisible());
      EXPECT_EQ(QApplication::activeModalWidget(), dialog);
      checked = true;
      dialog->close();  // as its title bar's close button does
    });
    Click("pushButton_getScreen");
    ASSERT_TRUE(kvtest::WaitFor([&] { return W<QPushButton>("pushButton_getScreen")->isEnabled(); }, 20000));
    ASSERT_TRUE(WaitForModalHandled(closer));
    EXPECT_TRUE(checked);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // The dialog gone, 退出警告 clears the popup.
    EXPECT_TRUE(alarmShown());
    Click("pushButton_exitWarning");
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(log->lines, QStringList{"退出警告成功"});
    Clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// PNG's CRC-32 (polynomial 0xEDB88320) of a chunk's type and data.
quint32 Crc32(const QByteArray& bytes) {
  quint32 crc = 0xFFFFFFFFu;
  for (char c : bytes) {
    crc ^= quint8(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

QByteArray BigEndian(quint32 v) {
  return QByteArray(1, char(v >> 24)) + char(v >> 16) + char(v >> 8) + char(v);
}

TEST_F(CaptureTest, APictureTooLargeToDecodeIsNotDecoded) {
  // A PNG whose header claims 100000 x 100000 pixels.
  const QByteArray ihdr = QByteArray("IHDR") + BigEndian(100000) + BigEndian(100000) + QByteArray("\x08\x02\0\0\0", 5);
  const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + BigEndian(13) + ihdr + BigEndian(Crc32(ihdr)) +
                         BigEndian(0) + "IDAT" + BigEndian(Crc32("IDAT")) + BigEndian(0) + "IEND" +
                         BigEndian(Crc32("IEND"));
  QFile f(Remote("huge.png"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(png);
  f.close();
  ASSERT_EQ(QImageReader(Remote("huge.png")).size(), QSize(100000, 100000));
  ConnectTo({kPower});
  RackNames("huge.png");
  const Shown shown = Capture();
  EXPECT_TRUE(shown.seen);
  EXPECT_TRUE(shown.picture.isEmpty());
  EXPECT_EQ(log->lines, QStringList{"图片huge.png尺寸过大"});
}

}  // namespace
