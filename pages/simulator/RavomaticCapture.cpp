// The two buttons that act on the rack as a whole: 退出警告 ends the alarm
// state, 模拟器截屏 makes the rack take a picture of its screen, fetches it
// over FTP off the GUI thread and shows it.
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>

#include "pages/common/ApiErrorText.h"
#include "pages/simulator/core/capture_fetch.h"
#include "Ravomatic.h"
#include "RavomaticAlarm.h"
#include "widgets/WindowPlacement.h"

namespace {
// Settings beside "HostIP"; an empty host is the connected rack.
const char kFtpHost[] = "Ravomatic/FtpHost";
const char kFtpPort[] = "Ravomatic/FtpPort";
const char kFtpUser[] = "Ravomatic/FtpUser";
const char kFtpPassword[] = "Ravomatic/FtpPassword";
const char kDefaultFtpPassword[] = "qv-lamp";
constexpr int kDefaultFtpPort = 21;
constexpr int kCaptureNameBytes = 40;
// Larger pictures are not decoded (a rack's screen is far smaller).
constexpr int kMaxPictureSide = 8192;

// A name as the log may show it: control characters as "?".
QString Printable(QString text) {
  for (QChar& c : text)
    if (c.category() == QChar::Other_Control) c = QLatin1Char('?');
  return text;
}
}  // namespace

void Ravomatic::Slot_ExitWarning() {
  Operate([this] {
    AlarmPopupInstance()->Slot_ExitMsg();
    m_ops.Run([handle = m_handle] { return ExitWarning(handle); },
              [this](bool ok) {
                AppendLog(ok ? QStringLiteral("退出警告成功") : QStringLiteral("退出警告失败"));
                EndOperation();
              });
  });
}

kvcapture::FetchRequest Ravomatic::CaptureRequest(const QString& name) const {
  QSettings settings(SettingsFile(), QSettings::IniFormat);
  kvcapture::FetchRequest r;
  // The connected rack, not the address field: discovery rewrites that field,
  // and the password must not go to another host.
  const QString host = settings.value(QString::fromLatin1(kFtpHost)).toString().trimmed();
  r.host = host.isEmpty() ? std::string(GetHostIp(m_handle)) : host.toStdString();
  r.port = settings.value(QString::fromLatin1(kFtpPort), kDefaultFtpPort).toInt();
  r.user = settings.value(QString::fromLatin1(kFtpUser), QStringLiteral("root")).toString().toStdString();
  r.password = settings.value(QString::fromLatin1(kFtpPassword), QString::fromLatin1(kDefaultFtpPassword))
                   .toString()
                   .toStdString();
  r.folder = "/picture";
  r.name = name.toStdString();
  r.localFolder = QDir(m_env.CaptureFolder()).absolutePath().toStdString();
  return r;
}

namespace {
struct CaptureAnswer {
  int rc = 0;
  char name[kCaptureNameBytes] = {};
};
}  // namespace

// The capture command is an operation; the transfer that follows runs off
// the window as well. The button stays out of use until the picture is
// shown or the capture has failed.
void Ravomatic::Slot_GetScreenShot() {
  if (m_captureRunning) {
    AppendLog(QStringLiteral("上一次截屏尚未完成"));
    return;
  }
  m_captureRunning = true;
  ui.pushButton_getScreen->setEnabled(false);
  m_ops.Queue([this] {
    m_ops.Run(
        [handle = m_handle] {
          CaptureAnswer a;
          a.rc = ScreenCapture(a.name, handle);
          return a;
        },
        [this](const CaptureAnswer& a) {
          m_ops.Done();
          if (a.rc != 0) {
            AppendLog(QStringLiteral("发送截屏命令"));
            ShowApiError(a.rc, kvpage::kContextGeneric);
            return EndCapture();
          }
          m_pictureName = QString::fromLatin1(a.name, int(qstrnlen(a.name, kCaptureNameBytes)));
          // The name comes from the rack: it must name a file in the picture folder.
          if (!kvcapture::PictureNameProblem(m_pictureName.toStdString()).empty()) {
            AppendLog(QStringLiteral("截屏图片名称无效：%1").arg(Printable(m_pictureName)));
            return EndCapture();
          }
          m_ftpError.clear();
          m_captureJobs.Run([request = CaptureRequest(m_pictureName),
                             cancel = m_captureCancel] { return kvcapture::Fetch(request, cancel.get()); },
                            [this](const kvcapture::FetchResult& result) { FinishCapture(result); });
        });
  });
}

void Ravomatic::EndCapture() {
  m_captureRunning = false;
  ui.pushButton_getScreen->setEnabled(m_handle != 0);
}

void Ravomatic::FinishCapture(const kvcapture::FetchResult& result) {
  EndCapture();
  if (result.kind == kvcapture::FetchResult::kLocalFile) {
    AppendLog(QStringLiteral("图片%1打开失败").arg(m_pictureName));
  } else if (!result.ok()) {
    m_ftpError = QString::fromStdString(result.error);
    Slot_FtpCommandFinished(0, true);
  }
  Slot_FtpDone(!result.ok());
}

// The transfer runs off the window and writes the bytes as they come:
// nothing to start or read here.
void Ravomatic::Slot_FtpCommandStarted(int id) { Q_UNUSED(id); }

void Ravomatic::Slot_ReadyRead() {}

void Ravomatic::Slot_FtpCommandFinished(int id, bool error) {
  Q_UNUSED(id);
  if (error) AppendLog(m_ftpError);
}

// A failed transfer shows no picture: an older one of that name stays on disk
// but is not what the rack has now.
void Ravomatic::Slot_FtpDone(bool error) {
  if (error) return;
  const QString path = QDir(m_env.CaptureFolder()).filePath(m_pictureName);
  // Modal, without a loop of its own: the page goes on while it is open.
  auto* dialog = new QDialog;
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->setWindowTitle(QStringLiteral("模拟器截屏"));
  auto* layout = new QHBoxLayout(dialog);
  // A picture larger than the screen scrolls.
  auto* area = new QScrollArea(dialog);
  area->setWidgetResizable(true);
  auto* label = new QLabel;
  label->setAlignment(Qt::AlignCenter);
  area->setWidget(label);
  layout->addWidget(area);
  QImageReader reader(path);
  const QSize size = reader.size();
  if (size.isValid() && size.width() <= kMaxPictureSide && size.height() <= kMaxPictureSide) {
    label->setPixmap(QPixmap::fromImageReader(&reader));
  } else if (size.isValid()) {
    AppendLog(QStringLiteral("图片%1尺寸过大").arg(m_pictureName));
  }
  // As large as the picture; bounded to the screen when shown.
  const QMargins margins = layout->contentsMargins();
  const int frame = 2 * area->frameWidth();
  dialog->resize(label->sizeHint() +
                 QSize(margins.left() + margins.right() + frame, margins.top() + margins.bottom() + frame));
  kvwindow::PlaceWhenShown(dialog);
  dialog->show();
}
