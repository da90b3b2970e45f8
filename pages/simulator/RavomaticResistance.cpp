// Resistance cards: channel settings, the temperature-resistance tables
// uploaded to the rack, and the channel states and table names it keeps.
#include <QFile>
#include <QFileInfo>
#include <QPushButton>

#include <cstring>
#include <vector>

#include "pages/common/ApiErrorText.h"
#include "Ravomatic.h"
#include "pages/common/ResistanceMode.h"
#include "widgets/ResistanceWidget.h"

namespace {
constexpr int kMaxFileNames = 10;
}  // namespace

struct Ravomatic::ResistanceStatusRead {
  bool connected = false;
  kvrack::ResistanceStatus status;
};

void Ravomatic::RefreshResistanceStatus(std::function<void()> then) {
  ReadForView(
      [handle = m_handle] {
        ResistanceStatusRead r;
        r.connected = IsSocketConnect(handle);
        if (r.connected) r.status = kvrack::ReadResistanceStatus({handle});
        return r;
      },
      [this](const ResistanceStatusRead& r) { ShowResistanceStatus(r); }, std::move(then));
}

void Ravomatic::ShowResistanceStatus(const ResistanceStatusRead& r) {
  if (!r.connected) return;
  const QStringList failure = kvpage::ResistanceStatusLines(r.status);
  if (!failure.isEmpty()) {
    for (const QString& line : failure) AppendLog(line);
    return;
  }
  for (const kvrack::ResistanceChannelState& c : r.status.channels) {
    QWidget* w = m_slotWidgets[c.slot];
    if (!w || w->objectName() != QLatin1String("ResistanceWidget")) continue;
    auto* widget = qobject_cast<ResistanceWidget*>(w);
    if (!widget) return;
    const QString text = kvpage::ResistanceStateText(c.mode, c.value);
    if (!text.isEmpty()) widget->SetChannelText(c.channel + 1, text);
  }
}

namespace {
struct FileNamesRead {
  int count = 0;
  char names[kMaxFileNames * KV_RESIS_FILE_NAME_SIZE] = {};
};
}  // namespace

void Ravomatic::RefreshResisFileNames(std::function<void()> then) {
  ReadForView(
      [handle = m_handle] {
        FileNamesRead r;
        r.count = GetResisConfigFileName(r.names, handle);
        return r;
      },
      [this](const FileNamesRead& r) {
        if (r.count < 0) {
          AppendLog(QStringLiteral("获取电阻卡文件信息失败"));
          ShowApiError(r.count, kvpage::kContextGeneric);
          return;
        }
        ui.comboBox_resisFile->clear();
        for (int i = 0; i < qMin(r.count, kMaxFileNames); ++i) {
          const char* field = r.names + i * KV_RESIS_FILE_NAME_SIZE;
          ui.comboBox_resisFile->addItem(QString::fromUtf8(field, int(qstrnlen(field, KV_RESIS_FILE_NAME_SIZE))));
        }
      },
      std::move(then));
}

// ---- Operations ---------------------------------------------------------------

namespace {

// How a table upload ended: the file the rack refused, and its answer.
struct UploadOutcome {
  QString failedName;
  int rc = 0;
};

// Table names travel as UTF-8 bytes in a 20-byte field, both ways.
constexpr int kTableNameBytes = int(sizeof(ResisFilePacket::name));
constexpr int kTableDataBytes = int(sizeof(ResisFilePacket::data));
constexpr int kResisModeTemperature = 3;  // index of "温度"

}  // namespace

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

namespace {
// One slot's answer to a channel setting.
struct ResisSetAnswer {
  int rc = 0;
  ResistanceSetResult result;
};
}  // namespace

void Ravomatic::Slot_ResisConfig() {
  Operate([this] {
    const QList<int> chosen = SelectedResisSlots();
    const QList<int> channels = SelectedResisChannels();
    if (chosen.isEmpty() || channels.isEmpty()) {
      RefuseInput(SelectionProblem(!chosen.isEmpty(), !channels.isEmpty()));
      return EndOperation();
    }
    const int mode = ui.comboBox_resisMode->currentIndex();
    const bool temperature = mode == kResisModeTemperature;
    const QByteArray table = ui.comboBox_resisFile->currentText().toUtf8();
    if (temperature && table.size() > kTableNameBytes) {
      AppendLog(QStringLiteral("温度-电阻对照表文件名超过%1字节：%2")
                    .arg(kTableNameBytes)
                    .arg(ui.comboBox_resisFile->currentText()));
      return EndOperation();
    }
    const int value = (temperature ? ui.lineEdit_resisTemp : ui.lineEdit_ResisValue)->text().toInt(nullptr, 10);
    std::vector<ResistanceChannelInfo> items(kvrack::kResistanceChannels);
    for (int i = 0; i < channels.size(); ++i) {
      items[size_t(i)].channel = static_cast<uint8_t>(channels[i] - 1);
      items[size_t(i)].mode = static_cast<uint8_t>(mode + 1);
      items[size_t(i)].value = value;
      if (temperature) std::memcpy(items[size_t(i)].text, table.constData(), size_t(table.size()));
    }
    AppendLog(QStringLiteral("发送电阻卡配置命令"));
    m_ops.Run(
        [handle = m_handle, chosen, count = channels.size(), items] {
          std::vector<ResisSetAnswer> answers;
          for (int slot : chosen) {
            ResisSetAnswer a;
            a.rc = SetResistanceStatusInfo(slot - 1, count, items.data(), &a.result, handle);
            answers.push_back(a);
          }
          return answers;
        },
        [this](const std::vector<ResisSetAnswer>& answers) {
          for (const ResisSetAnswer& a : answers) {
            if (a.rc != 0) {
              AppendLog(QStringLiteral("电阻卡配置失败"));
              ShowApiError(a.rc, kvpage::kContextResistance);
            }
            for (const QString& line : kvpage::ResistanceChannelErrors(a.result.channelErrors)) AppendLog(line);
          }
          RefreshCardStatus(EndThen());
        });
  });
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

// The files are read and checked here; the uploads, one round trip per file,
// run on a job thread with the button out of use, as many files as were
// chosen. The files before one that fails its check are uploaded, then the
// check's line is logged, as the rack would have them in that order.
void Ravomatic::Slot_ResisImportFile() {
  if (m_resisImporting) return;  // its button is out of use meanwhile
  std::vector<ResisUpload> uploads;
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
    ResisUpload upload;
    upload.name = name;
    upload.packet.nameLength = static_cast<uint8_t>(nameBytes.size());
    std::memcpy(upload.packet.name, nameBytes.constData(), size_t(nameBytes.size()));
    upload.packet.dataLength = static_cast<uint16_t>(content.size());
    std::memcpy(upload.packet.data, content.constData(), size_t(content.size()));
    uploads.push_back(upload);
  }
  if (uploads.empty()) {
    if (!problem.isEmpty()) AppendLog(problem);
    else RefreshResisFileNames();
    return;
  }
  m_resisImporting = true;
  ui.pushButton_importFile->setEnabled(false);
  const unsigned int handle = m_handle;
  m_uploads.Run(
      [handle, uploads = std::move(uploads)](kvpage::Job& job) {
        UploadOutcome out;
        for (std::size_t i = 0; i < uploads.size() && !job.Stopping(); ++i) {
          out.rc = ImportResisConfigFileInfo(&uploads[i].packet, handle);
          if (out.rc != 0) {
            out.failedName = uploads[i].name;
            break;
          }
          job.Step(int(i));
        }
        return out;
      },
      [this, handle, problem](const UploadOutcome& out) { FinishResisImport(handle, out.failedName, out.rc, problem); },
      [this](int) { AppendLog(QStringLiteral("导入文件成功")); });
}

void Ravomatic::FinishResisImport(unsigned int handle, const QString& failedName, int rc, const QString& problem) {
  m_resisImporting = false;
  ui.pushButton_importFile->setEnabled(true);
  if (!failedName.isEmpty()) {
    AppendLog(QStringLiteral("文件：") + failedName + QStringLiteral("写入失败"));
    ShowApiError(rc, kvpage::kContextFileUpload);
    return;
  }
  if (!problem.isEmpty()) {
    AppendLog(problem);
    return;
  }
  // The list of a connection closed meanwhile is not asked for.
  if (handle == m_handle) RefreshResisFileNames();
}
