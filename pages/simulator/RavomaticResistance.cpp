// Resistance cards: channel settings, the temperature-resistance tables
// uploaded to the rack, and the channel states and table names it keeps.
#include <QFile>
#include <QFileInfo>
#include <QPushButton>

#include <cstring>
#include <vector>

#include "Ravomatic.h"
#include "pages/common/ApiErrorText.h"
#include "pages/common/ResistanceMode.h"

namespace {

// Table names travel as UTF-8 bytes in a 20-byte field, both ways.
constexpr int kTableNameBytes = int(sizeof(ResisFilePacket::name));
constexpr int kTableDataBytes = int(sizeof(ResisFilePacket::data));
enum ResisModeItem { kItemShort = 0, kItemOpen = 1, kItemValue = 2, kItemTemperature = 3 };
// The fields' own ranges (their validators').
constexpr int kLowestOhms = 100, kHighestOhms = 9999999;
constexpr int kLowestDegrees = -80, kHighestDegrees = 125;

}  // namespace

// The table files read and checked, one packet each; and why the files
// after them are not sent (empty when every chosen file is).
struct Ravomatic::ResisUpload {
  kvpage::LinkHandle handle;
  std::vector<std::string> names;  // UTF-8
  std::vector<ResisFilePacket> packets;
  std::string problem;  // UTF-8; logged after the uploads, as the rack would have them in that order
};

// How the uploads ended: the files the rack took, the one it refused and
// its answer, the table names read again after a complete upload.
struct Ravomatic::ResisUploaded {
  std::string failedName;
  int rc = 0;
  std::string problem;
  bool reread = false;
  kvrack::TableNames tables;
};

QList<int> Ravomatic::SelectedResisSlots() const {
  return TickedNumbers(QStringLiteral("checkBox_resisSlot"), kvrack::kSlots);
}

QList<int> Ravomatic::SelectedResisChannels() const {
  return TickedNumbers(QStringLiteral("checkBox_resisChannel"), kvrack::kResistanceChannels);
}

void Ravomatic::Slot_ResisSlotSelectAll(bool checked) {
  TickEnabledBoxes(QStringLiteral("checkBox_resisSlot"), kvrack::kSlots, checked);
}

void Ravomatic::Slot_ResisChannelSelectAll(bool checked) {
  TickEnabledBoxes(QStringLiteral("checkBox_resisChannel"), kvrack::kResistanceChannels, checked);
}

void Ravomatic::Slot_ChangeResisMode(int index) {
  kvpage::ShowResistanceModeGroups(index, ui.groupBox_resisValue, ui.groupBox_resisTemp);
}

// ---- Operations ---------------------------------------------------------------

void Ravomatic::Slot_ResisConfig() {
  m_ops.Start(
      sender(), [this] { return ReadResistanceSetting(); },
      [](const kvcontrol::ResistanceSetting& s) { return kvcontrol::SetResistance(s); },
      [this](const kvcontrol::ResistanceOutcome& o) {
        for (const kvcontrol::ResistanceAnswer& a : o.answers) {
          if (a.rc != 0) {
            m_log(QStringLiteral("电阻卡配置失败"));
            m_log.ApiError(a.rc, kvpage::kContextResistance);
          }
          m_log(kvpage::ResistanceChannelErrors(a.result.channelErrors));
        }
        ShowCardStatus(o.status);
      });
}

// The value of 设置阻值 and 温度 is what the field shows: an empty field or
// one outside the field's range is refused (it would go out as 0 Ω or as a
// temperature nobody typed); 短路 and 开路 send the field's number, 0 when
// it holds none.
std::optional<kvcontrol::ResistanceSetting> Ravomatic::ReadResistanceSetting() {
  const QList<int> chosen = SelectedResisSlots();
  const QList<int> channels = SelectedResisChannels();
  if (chosen.isEmpty() || channels.isEmpty())
    return m_log.Refuse(SelectionProblem(!chosen.isEmpty(), !channels.isEmpty()));
  const int mode = ui.comboBox_resisMode->currentIndex();
  const QByteArray table = ui.comboBox_resisFile->currentText().toUtf8();
  long long value = 0;
  if (mode == kItemTemperature) {
    if (table.size() > kTableNameBytes) {
      m_log(QStringLiteral("温度-电阻对照表文件名超过%1字节：%2")
                .arg(kTableNameBytes)
                .arg(ui.comboBox_resisFile->currentText()));
      return std::nullopt;
    }
    const QString problem = FieldProblem(ui.label_9, ui.lineEdit_resisTemp, kLowestDegrees, kHighestDegrees, &value);
    if (!problem.isEmpty()) return m_log.Refuse(problem);
  } else if (mode == kItemValue) {
    const QString problem = FieldProblem(ui.label_6, ui.lineEdit_ResisValue, kLowestOhms, kHighestOhms, &value);
    if (!problem.isEmpty()) return m_log.Refuse(problem);
  } else {
    value = ui.lineEdit_ResisValue->text().toInt(nullptr, 10);
  }
  kvcontrol::ResistanceSetting s;
  s.handle = m_link.Handle();
  for (int slot : chosen) s.slotIndexes.push_back(slot - 1);
  for (int channel : channels) {
    ResistanceChannelInfo item;
    item.channel = static_cast<uint8_t>(channel - 1);
    item.mode = static_cast<uint8_t>(mode + 1);
    item.value = static_cast<int32_t>(value);
    if (mode == kItemTemperature) std::memcpy(item.text, table.constData(), size_t(table.size()));
    s.items.push_back(item);
  }
  m_log(QStringLiteral("发送电阻卡配置命令"));
  return s;
}

void Ravomatic::Slot_ResisSelectFile() {
  kvpage::FileRequest request;
  request.parent = this;
  request.title = QStringLiteral("选择配置文件");
  request.directory = QStringLiteral(".");
  request.filter = QStringLiteral("*.csv");
  request.several = true;
  const QStringList files = m_env.ChooseFiles(request);
  if (files.isEmpty()) return;
  m_resisFiles = files;
  QString names;
  for (const QString& path : files) names += QFileInfo(path).fileName() + QLatin1Char(';');
  ui.lineEdit_resisImportFileName->setText(names);
}

// The uploads, one round trip per file, do not wait behind the operations;
// the button is out of use until they end, as many files as were chosen.
// The table names are read again after a complete upload.
void Ravomatic::Slot_ResisImportFile() {
  m_uploads.Start(
      sender(), [this] { return ReadResisUpload(); },
      [](const ResisUpload& u, kvpage::Job& job) {
        ResisUploaded out;
        out.problem = u.problem;
        for (std::size_t i = 0; i < u.packets.size() && !job.Stopping(); ++i) {
          out.rc = ImportResisConfigFileInfo(&u.packets[i], u.handle);
          if (out.rc != 0) {
            out.failedName = u.names[i];
            return out;
          }
          job.Step(int(i));
        }
        out.reread = u.problem.empty() && !job.Stopping();
        if (out.reread) out.tables = kvrack::ReadTableNames(u.handle);
        return out;
      },
      [this](const ResisUploaded& u) { ShowResisUpload(u); },
      [this](int) { m_log(QStringLiteral("导入文件成功")); });
}

// The files are read and checked here: those before one that fails its
// check go out, then the check's line is logged.
std::optional<Ravomatic::ResisUpload> Ravomatic::ReadResisUpload() {
  ResisUpload u;
  u.handle = m_link.Handle();
  QString problem;
  for (const QString& path : m_resisFiles) {
    const QString name = QFileInfo(path).fileName();
    const QByteArray nameBytes = name.toUtf8();
    if (nameBytes.size() > kTableNameBytes) {
      problem = QStringLiteral("文件：%1文件名超过%2字节").arg(name).arg(kTableNameBytes);
      break;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      problem = QStringLiteral("文件：") + name + QStringLiteral("打开失败");
      break;
    }
    // One byte past the field tells a file that does not fit.
    const QByteArray content = file.read(kTableDataBytes + 1);
    if (content.size() > kTableDataBytes) {
      problem = QStringLiteral("文件：%1内容超过%2字节").arg(name).arg(kTableDataBytes);
      break;
    }
    ResisFilePacket packet;
    packet.nameLength = static_cast<uint8_t>(nameBytes.size());
    std::memcpy(packet.name, nameBytes.constData(), size_t(nameBytes.size()));
    packet.dataLength = static_cast<uint16_t>(content.size());
    std::memcpy(packet.data, content.constData(), size_t(content.size()));
    u.packets.push_back(packet);
    u.names.push_back(name.toStdString());
  }
  if (u.packets.empty() && !problem.isEmpty()) {
    m_log(problem);
    return std::nullopt;
  }
  u.problem = problem.toStdString();
  return u;
}

void Ravomatic::ShowResisUpload(const ResisUploaded& u) {
  if (!u.failedName.empty()) {
    m_log(QStringLiteral("文件：") + QString::fromStdString(u.failedName) + QStringLiteral("写入失败"));
    return m_log.ApiError(u.rc, kvpage::kContextFileUpload);
  }
  if (!u.problem.empty()) return m_log(QString::fromStdString(u.problem));
  if (u.reread) RefreshResisFileNames(u.tables);
}
