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

#include "Ravomatic.h"
#include "RavomaticAlarm.h"
#include "pages/common/ApiErrorText.h"
#include "pages/simulator/core/capture_fetch.h"
#include "widgets/WindowPlacement.h"

namespace {
// Settings beside "HostIP"; an empty host is the connected rack.
const char kFtpHost[] = "Ravomatic/FtpHost";
const char kFtpPort[] = "Ravomatic/FtpPort";
const char kFtpUser[] = "Ravomatic/FtpUser";
const char kFtpPassword[] = "Ravomatic/FtpPassword";
const char kDefaultFtpPassword[] = "qv-lamp";
constexpr int kDefaultFtpPort = 21;
// Larger pictures are not decoded (a rack's screen is far smaller).
constexpr int kMaxPictureSide = 8192;

// A name as the log may show it: control characters as "?".
QString Printable(QString text) {
  for (QChar& c : text)
    if (c.category() == QChar::Other_Control) c = QLatin1Char('?');
  return text;
}
}  // namespace

// The popup goes at the click; the command follows when its turn comes.
void Ravomatic::Slot_ExitWarning() {
  AlarmPopupInstance()->Slot_ExitMsg();
  m_ops.Start(
      sender(), [this] { return std::make_optional(m_link.Handle()); },
      [](const kvpage::LinkHandle& handle) { return ExitWarning(handle); },
      [this](bool ok) { m_log(ok ? QStringLiteral("退出警告成功") : QStringLiteral("退出警告失败")); });
}

kvcapture::FetchRequest Ravomatic::FtpRequest() const {
  QSettings settings(SettingsFile(), QSettings::IniFormat);
  kvcapture::FetchRequest r;
  // The connected rack, not the address field: discovery rewrites that field,
  // and the password must not go to another host.
  const QString host = settings.value(QString::fromLatin1(kFtpHost)).toString().trimmed();
  r.host = host.isEmpty() ? std::string(GetHostIp(m_link.Handle())) : host.toStdString();
  r.port = settings.value(QString::fromLatin1(kFtpPort), kDefaultFtpPort).toInt();
  r.user = settings.value(QString::fromLatin1(kFtpUser), QStringLiteral("root")).toString().toStdString();
  r.password = settings.value(QString::fromLatin1(kFtpPassword), QString::fromLatin1(kDefaultFtpPassword))
                   .toString()
                   .toStdString();
  r.folder = "/picture";
  r.localFolder = QDir(m_env.CaptureFolder()).absolutePath().toStdString();
  return r;
}

namespace {
struct CaptureRequest {
  kvpage::LinkHandle handle;
  kvcapture::FetchRequest fetch;
  std::shared_ptr<std::atomic<bool>> cancel;  // set when the page goes
};
}  // namespace

// The capture command and the transfer of the picture it names, on a queue
// of their own: the transfer does not wait behind the operations, nor they
// behind it. The button stays out of use until the picture is shown or the
// capture has failed; a second capture meanwhile is refused.
void Ravomatic::Slot_GetScreenShot() {
  if (m_capture.Busy()) return m_log(QStringLiteral("上一次截屏尚未完成"));
  m_capture.Start(
      sender(), [this] { return std::make_optional(CaptureRequest{m_link.Handle(), FtpRequest(), m_captureCancel}); },
      [](const CaptureRequest& r) { return kvcapture::CaptureAndFetch(r.handle, r.fetch, r.cancel.get()); },
      [this](const kvcapture::CaptureOutcome& o) { ShowCapture(o); });
}

void Ravomatic::ShowCapture(const kvcapture::CaptureOutcome& o) {
  // Its button came back as it was at the click: usable while connected.
  kvpage::SetUsable(ui.pushButton_getScreen, m_link.Connected(), this);
  if (o.rc != 0) {
    m_log(QStringLiteral("发送截屏命令"));
    return m_log.ApiError(o.rc, kvpage::kContextGeneric);
  }
  m_pictureName = QString::fromStdString(o.name);
  if (!o.fetched) return m_log(QStringLiteral("截屏图片名称无效：%1").arg(Printable(m_pictureName)));
  const kvcapture::FetchResult& result = o.fetch;
  if (result.kind == kvcapture::FetchResult::kLocalFile) {
    m_log(QStringLiteral("图片%1打开失败").arg(m_pictureName));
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
  if (error) m_log(m_ftpError);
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
    m_log(QStringLiteral("图片%1尺寸过大").arg(m_pictureName));
  }
  // As large as the picture; bounded to the screen when shown.
  const QMargins margins = layout->contentsMargins();
  const int frame = 2 * area->frameWidth();
  dialog->resize(label->sizeHint() +
                 QSize(margins.left() + margins.right() + frame, margins.top() + margins.bottom() + frame));
  kvwindow::PlaceWhenShown(dialog);
  dialog->show();
}
