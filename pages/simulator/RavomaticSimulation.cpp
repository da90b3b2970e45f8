// Battery simulation of power and active-balance channels: the simulation
// file's upload in packets, and the switch that On sends first.
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "Ravomatic.h"
#include "pages/common/ApiErrorText.h"
#include "pages/simulator/core/simulation_file.h"

namespace {

// Sends a simulation file to the rack in packets and, separately, prepares and reports the switch
// that makes channels use such a file. Both start from the path in lineEdit_simulationFile. The
// upload reads and checks the whole file on the page, sends it through m_uploads and then logs the
// outcome. The switch carries only the file's name and the slot and channel masks, so it relies on
// a file the rack already has.
QString NameTooLongText(const QString& name) {
  return QStringLiteral("文件：%1的文件名超过%2字节").arg(name).arg(kvsimfile::kMaxName);
}

}  // namespace

// A file's upload: what the rack gets, and the names the log gives it.
struct Ravomatic::SimulationUpload {
  kvpage::LinkHandle handle;
  // The name as Latin-1 and the content after TextModeContent: exactly what the packets are built
  // from.
  std::string rackName, content;
  std::string name, path;  // UTF-8
};

// How it ended: the packet the rack refused (-1: none) and its answer.
struct Ravomatic::SimulationUploaded {
  int failedPacket = -1;
  int rc = 0;
  std::string name, path;
};

void Ravomatic::ConnectSimulationOperations() {
  connect(ui.pushButton_select_SimulationFile, &QPushButton::clicked, this, &Ravomatic::Slot_SelectSimulationFile);
  connect(ui.pushButton_import_simulationFile, &QPushButton::clicked, this, &Ravomatic::Slot_ImportSimulationFile);
}

void Ravomatic::Slot_SelectSimulationFile() {
  // The dialog lets several files be chosen, but the first one alone goes into the field. An empty
  // list leaves the earlier path standing.
  const QStringList files =
      m_env.ChooseFiles({this, QStringLiteral("选择配置文件"), QStringLiteral("."), QStringLiteral("*.csv"), true});
  if (!files.isEmpty()) ui.lineEdit_simulationFile->setText(files.first());
}

// One round trip per packet, up to 65,535 of them: the upload does not wait
// behind the operations, and its button is out of use until it ends.
void Ravomatic::Slot_ImportSimulationFile() {
  m_uploads.Start(
      sender(), [this] { return ReadSimulationUpload(); },
      [](const SimulationUpload& u, kvpage::Job& job) {
        SimulationUploaded out;
        out.name = u.name;
        out.path = u.path;
        const std::size_t count = kvsimfile::PacketCount(u.content.size());
        // Stopping is asked before each packet, so a call already under way is finished first.
        for (std::size_t i = 0; i < count && !job.Stopping(); ++i) {
          const SimulationFilePacket packet = kvsimfile::BuildPacket(u.rackName, u.content, i);
          const int rc = ImportSimulationBatConfigFileInfo(&packet, u.handle);
          if (rc != 0) {
            // Counted from 0; the log adds one, so index 4 is reported as packet 5. The first
            // refusal ends the loop and later packets are not sent.
            out.failedPacket = static_cast<int>(i);
            out.rc = rc;
            break;
          }
        }
        return out;
      },
      [this](const SimulationUploaded& u) { ShowSimulationUpload(u); });
}

std::optional<Ravomatic::SimulationUpload> Ravomatic::ReadSimulationUpload() {
  const QString path = ui.lineEdit_simulationFile->text().trimmed();
  if (path.isEmpty()) {
    m_log(QStringLiteral("请选择需要导入的配置文件"));
    return std::nullopt;
  }
  QFile file(path);
  const QByteArray raw = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  // An unopened file and an empty one both leave raw empty; isOpen tells them apart. The error
  // check catches a read that broke off, which would otherwise upload part of a file.
  if (!file.isOpen() || file.error() != QFileDevice::NoError) {
    m_log(QStringLiteral("文件：") + path + QStringLiteral("打开失败"));
    return std::nullopt;
  }
  const QString name = QFileInfo(path).fileName();
  SimulationUpload u;
  u.handle = m_link.Handle();
  u.rackName = name.toLatin1().toStdString();
  // Built with an explicit size, so a NUL byte in the file does not cut it short. The check below
  // and the packet count both use the length after this conversion, not the size on disk.
  u.content = kvsimfile::TextModeContent(std::string(raw.constData(), static_cast<size_t>(raw.size())));
  u.name = name.toStdString();
  u.path = path.toStdString();
  switch (kvsimfile::CheckUpload(u.rackName, u.content.size())) {
    case kvsimfile::UploadCheck::kNameTooLong:
      m_log(NameTooLongText(name) + QStringLiteral("，未导入"));
      return std::nullopt;
    case kvsimfile::UploadCheck::kEmpty:
      m_log(QStringLiteral("文件：%1内容为空，未导入").arg(path));
      return std::nullopt;
    case kvsimfile::UploadCheck::kTooLarge:
      m_log(QStringLiteral("文件：%1超过%2个数据包，未导入").arg(path).arg(kvsimfile::kMaxPackets));
      return std::nullopt;
    case kvsimfile::UploadCheck::kOk:
      break;
  }
  return u;
}

void Ravomatic::ShowSimulationUpload(const SimulationUploaded& u) {
  // The group's tick decides for its buttons.
  ui.pushButton_import_simulationFile->setEnabled(ui.groupBox_simulation->isChecked());
  if (u.failedPacket >= 0) {
    m_log(QStringLiteral("文件：") + QString::fromStdString(u.name) + QStringLiteral(" 第：") +
          QString::number(u.failedPacket + 1) + QStringLiteral("数据包写入失败"));
    return m_log.ApiError(u.rc, kvpage::kContextFileUpload);
  }
  m_log(QStringLiteral("文件：%1导入成功。").arg(QString::fromStdString(u.path)));
}

std::optional<kvcontrol::SimulationSwitch> Ravomatic::ReadSimulationSwitch(const kvpower::Selection& to) {
  kvcontrol::SimulationSwitch s;
  // Not a refusal: s goes back without asked being set when the balance mode is not the first
  // entry or the group is unticked. The refusals below return nullopt instead.
  if (ui.comboBox_balanceMode->currentIndex() != 0 || !ui.groupBox_simulation->isChecked()) return s;
  const QString path = ui.lineEdit_simulationFile->text().trimmed();
  if (path.isEmpty()) {
    m_log(QStringLiteral("请选择需要导入的配置文件"));
    return std::nullopt;
  }
  if (to.slotMask == 0 || to.channelMask == 0)
    return m_log.Refuse(SelectionProblem(to.slotMask != 0, to.channelMask != 0));
  const QString name = QFileInfo(path).fileName();
  // The same Latin-1 form of the name as in the upload; a different conversion here could name a
  // file the rack does not know.
  if (!kvsimfile::FillName(name.toLatin1().toStdString(), s.params.fileName)) {
    m_log(NameTooLongText(name) + QStringLiteral("，电池模拟功能未配置"));
    return std::nullopt;
  }
  s.asked = true;
  s.params.slotMask = to.slotMask;
  s.params.channelMask = to.channelMask;
  s.params.on = 1;
  return s;
}

void Ravomatic::ShowSimulationSwitch(const kvcontrol::SimulationSwitch& s, const kvcontrol::ChannelAnswer& a) {
  // A negative answer means the whole call failed, so the results for single channels are not
  // looked at.
  if (a.rc < 0) {
    m_log(QStringLiteral("功率板/主动均衡板电池模拟功能配置失败"));
    return m_log.ApiError(a.rc, kvpage::kContextOnOff);
  }
  // The length is bounded by the field, so a name that fills it without a terminator is not read
  // past its end.
  const QString name = QString::fromLatin1(s.params.fileName, int(qstrnlen(s.params.fileName, sizeof s.params.fileName)));
  // Each channel has its own outcome: code 0 is success, 2 means the rack lacks the named file,
  // and other codes get the general failure line.
  for (const kvcontrol::SimulationChannel& c : kvcontrol::SimulationChannels(s.params, a.results)) {
    if (c.code == 0)
      m_log(QStringLiteral("功率板/主动均衡板插槽%1第%2通道电池模拟功能配置成功。").arg(c.slot).arg(c.channel));
    else if (c.code == 2)
      m_log(QStringLiteral("功率板/主动均衡板插槽%1第%2通道配置文件%3不存在，电池模拟功能配置失败。")
                .arg(c.slot)
                .arg(c.channel)
                .arg(name));
    else
      m_log(QStringLiteral("功率板/主动均衡板插槽%1第%2通道电池模拟功能配置失败。").arg(c.slot).arg(c.channel));
  }
}
