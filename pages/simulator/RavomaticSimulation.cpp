// Battery simulation of power and active-balance channels: the simulation
// file's upload in packets, and the switch that On sends first.
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "pages/common/ApiErrorText.h"
#include "Ravomatic.h"
#include "pages/simulator/core/simulation_file.h"

namespace {

// The packet the rack refused (-1: none) and its answer.
struct PacketFailure {
  int packet = -1;
  int rc = 0;
};

QString NameTooLongText(const QString& name) {
  return QStringLiteral("文件：%1的文件名超过%2字节").arg(name).arg(kvsimfile::kMaxName);
}

}  // namespace

void Ravomatic::ConnectSimulationOperations() {
  connect(ui.pushButton_select_SimulationFile, &QPushButton::clicked, this, &Ravomatic::Slot_SelectSimulationFile);
  connect(ui.pushButton_import_simulationFile, &QPushButton::clicked, this, &Ravomatic::Slot_ImportSimulationFile);
}

void Ravomatic::Slot_SelectSimulationFile() {
  const QStringList files =
      m_env.ChooseFiles({this, QStringLiteral("选择配置文件"), QStringLiteral("."), QStringLiteral("*.csv"), true});
  if (!files.isEmpty()) ui.lineEdit_simulationFile->setText(files.first());
}

void Ravomatic::Slot_ImportSimulationFile() {
  if (m_simulationUploading) return;  // its button is out of use meanwhile
  const QString path = ui.lineEdit_simulationFile->text().trimmed();
  if (path.isEmpty()) return AppendLog(QStringLiteral("请选择需要导入的配置文件"));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return AppendLog(QStringLiteral("文件：") + path + QStringLiteral("打开失败"));
  const QByteArray raw = file.readAll();
  if (file.error() != QFileDevice::NoError) return AppendLog(QStringLiteral("文件：") + path + QStringLiteral("打开失败"));
  file.close();

  const QString name = QFileInfo(path).fileName();
  std::string rackName = name.toLatin1().toStdString();
  std::string content = kvsimfile::TextModeContent(std::string(raw.constData(), static_cast<size_t>(raw.size())));
  switch (kvsimfile::CheckUpload(rackName, content.size())) {
    case kvsimfile::UploadCheck::kNameTooLong:
      return AppendLog(NameTooLongText(name) + QStringLiteral("，未导入"));
    case kvsimfile::UploadCheck::kEmpty:
      return AppendLog(QStringLiteral("文件：%1内容为空，未导入").arg(path));
    case kvsimfile::UploadCheck::kTooLarge:
      return AppendLog(QStringLiteral("文件：%1超过%2个数据包，未导入").arg(path).arg(kvsimfile::kMaxPackets));
    case kvsimfile::UploadCheck::kOk:
      break;
  }
  // One round trip per packet, up to 65,535 of them: the upload runs off the
  // window and its button stays out of use until it ends.
  m_simulationUploading = true;
  ui.pushButton_import_simulationFile->setEnabled(false);
  m_uploads.Run(
      [handle = m_handle, rackName = std::move(rackName), content = std::move(content)](kvpage::Job& job) {
        const std::size_t count = kvsimfile::PacketCount(content.size());
        PacketFailure failure;
        for (std::size_t i = 0; i < count && !job.Stopping(); ++i) {
          const SimulationFilePacket packet = kvsimfile::BuildPacket(rackName, content, i);
          const int rc = ImportSimulationBatConfigFileInfo(&packet, handle);
          if (rc != 0) {
            failure = {static_cast<int>(i), rc};
            break;
          }
        }
        return failure;
      },
      [this, name, path](const PacketFailure& f) { FinishSimulationUpload(f.packet, f.rc, name, path); });
}

void Ravomatic::FinishSimulationUpload(int failedPacket, int rc, const QString& name, const QString& path) {
  m_simulationUploading = false;
  // The group's tick decides for its buttons.
  ui.pushButton_import_simulationFile->setEnabled(ui.groupBox_simulation->isChecked());
  if (failedPacket >= 0) {
    AppendLog(QStringLiteral("文件：") + name + QStringLiteral(" 第：") + QString::number(failedPacket + 1) +
              QStringLiteral("数据包写入失败"));
    ShowApiError(rc, kvpage::kContextFileUpload);
    return;
  }
  AppendLog(QStringLiteral("文件：%1导入成功。").arg(path));
}

namespace {
struct SimulationAnswer {
  int rc = 0;
  ChannelResults results;
};
}  // namespace

void Ravomatic::SwitchBatterySimulation(bool on, std::function<void(bool)> then) {
  if (ui.comboBox_balanceMode->currentIndex() != 0 || !ui.groupBox_simulation->isChecked()) return then(true);
  const QString path = ui.lineEdit_simulationFile->text().trimmed();
  if (path.isEmpty()) {
    AppendLog(QStringLiteral("请选择需要导入的配置文件"));
    return then(false);
  }
  SimulationSwitchParams params;
  params.slotMask = BalanceSlotMask();
  params.channelMask = BalanceChannelMask();
  if (params.slotMask == 0 || params.channelMask == 0) {
    RefuseInput(SelectionProblem(params.slotMask != 0, params.channelMask != 0));
    return then(false);
  }
  const QString name = QFileInfo(path).fileName();
  if (!kvsimfile::FillName(name.toLatin1().toStdString(), params.fileName)) {
    AppendLog(NameTooLongText(name) + QStringLiteral("，电池模拟功能未配置"));
    return then(false);
  }
  params.on = on ? 1 : 0;
  m_ops.Run(
      [params, handle = m_handle] {
        SimulationAnswer a;
        a.rc = SetSimulationBatteryOnOff(&params, &a.results, handle);
        return a;
      },
      [this, params, name, then](const SimulationAnswer& a) {
        if (a.rc < 0) {
          AppendLog(QStringLiteral("功率板/主动均衡板电池模拟功能配置失败"));
          ShowApiError(a.rc, kvpage::kContextOnOff);
          return then(false);
        }
        bool ok = true;
        for (int k : kvpower::SelectedChannelIndexes(params.slotMask, params.channelMask)) {
          const int slot = k / 2 + 1, channel = k % 2 + 1;
          const uint8_t r = a.results.result[k];
          if (r == 0) {
            AppendLog(QStringLiteral("功率板/主动均衡板插槽%1第%2通道电池模拟功能配置成功。").arg(slot).arg(channel));
            continue;
          }
          ok = false;
          if (r == 2)
            AppendLog(QStringLiteral("功率板/主动均衡板插槽%1第%2通道配置文件%3不存在，电池模拟功能配置失败。")
                          .arg(slot)
                          .arg(channel)
                          .arg(name));
          else
            AppendLog(QStringLiteral("功率板/主动均衡板插槽%1第%2通道电池模拟功能配置失败。").arg(slot).arg(channel));
        }
        then(ok);
      });
}
