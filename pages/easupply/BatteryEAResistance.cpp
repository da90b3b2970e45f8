// The dual-simulator page's resistance cards: channels shorted, open, set to
// a resistance or to a temperature from a table the rack holds; the cards'
// states in the rack view; the rack's table names.
#include <QCheckBox>

#include <climits>
#include <cstring>

#include "BELabelResis.h"
#include "BatteryEA.h"
#include "kvdevice.h"
#include "pages/common/ApiErrorText.h"
#include "pages/common/NumberField.h"
#include "pages/common/PageJobs.h"
#include "pages/common/ResistanceMode.h"

namespace {

constexpr int kNameBytes = KV_RESIS_FILE_NAME_SIZE;  // 20
constexpr int kMaxNames = 10;
constexpr int kModeResistance = 3;
constexpr int kModeTemperature = 4;

}  // namespace

void BatteryEA::Slot_ResisChannelSelectAll(bool nbool) {
  for (QCheckBox* box : resisChannelBoxes)
    if (box->isEnabled()) box->setChecked(nbool);
}

void BatteryEA::Slot_ChangeResisMode(int index) {
  kvpage::ShowResistanceModeGroups(index, ui.groupBox_resisValue, ui.groupBox_resisTemp);
}

QList<int> BatteryEA::SelectedResisSlots() const {
  bool ok = false;
  const int g = ui.comboBox_resis->currentData().toInt(&ok);
  if (!ok || g < 0 || g >= dual::kRacks * kvrack::kSlots) return {};
  return {g};
}

QList<int> BatteryEA::SelectedResisChannels() const {
  QList<int> channels;
  for (int i = 0; i < resisChannelBoxes.size(); ++i)
    if (resisChannelBoxes[i]->isChecked()) channels << i + 1;
  return channels;
}

QList<int> BatteryEA::ResisRacks() const {
  QList<int> racks;
  for (int i = 0; i < ui.comboBox_resis->count(); ++i) {
    const int rack = ui.comboBox_resis->itemData(i).toInt() / kvrack::kSlots;
    if (!racks.contains(rack)) racks << rack;
  }
  std::sort(racks.begin(), racks.end());
  return racks;
}

// --- configuring ----------------------------------------------------------------------

void BatteryEA::Slot_ResisConfig() {
  RackOperation([this] {
    if (resisCardNo == -1) return RackOperationDone();
    const QString why = ResisConfigRefusal();
    if (!why.isEmpty()) {
      Refuse(why);
      return RackOperationDone();
    }
    const int mode = ui.comboBox_resisMode->currentIndex() + 1;
    qint32 value = 0;
    QByteArray name;
    if (mode == kModeTemperature) {
      value = ui.lineEdit_resisTemp->text().trimmed().toInt();
      name = ResisTableName();
    } else {
      // A shorted or open channel takes no value: what is not a number is 0.
      const uint v = ui.lineEdit_ResisValue->text().trimmed().toUInt();
      value = v <= static_cast<uint>(INT_MAX) ? static_cast<qint32>(v) : 0;
    }
    std::vector<ResistanceChannelInfo> records;
    for (int ch : SelectedResisChannels()) {
      ResistanceChannelInfo r;
      r.channel = static_cast<std::uint8_t>(ch - 1);
      r.mode = static_cast<std::uint8_t>(mode);
      r.value = value;
      if (mode == kModeTemperature) std::memcpy(r.text, name.constData(), static_cast<std::size_t>(name.size()));
      records.push_back(r);
    }
    AppendLog(QString::fromUtf8("发送电阻卡配置命令"));
    const int g = SelectedResisSlots().front();
    const int slot = g % kvrack::kSlots;
    const unsigned int handle = Handle(g / kvrack::kSlots);
    rackJobs_->Run(
        [records, slot, handle] {
          QStringList lines;
          ResistanceSetResult result;
          const int rc =
              SetResistanceStatusInfo(slot, static_cast<int>(records.size()), records.data(), &result, handle);
          if (rc != 0) {
            lines << QString::fromUtf8("电阻卡配置失败");
            kvpage::AddCodeText(&lines, rc, kvpage::kContextResistance);
            return lines;
          }
          lines << kvpage::ResistanceChannelErrors(result.channelErrors);
          return lines;
        },
        [this](const QStringList& lines) {
          AppendLogs(lines);
          RefreshResisStatus([this] { RackOperationDone(); });
        });
  });
}

QByteArray BatteryEA::ResisTableName() const {
  // The table goes back to the rack under the bytes it reported.
  QByteArray name = ui.comboBox_resisFile->currentData().toByteArray();
  if (name.isEmpty()) name = ui.comboBox_resisFile->currentText().toLatin1();
  return name;
}

// Why the form cannot be sent, in the form's own words; empty when it can.
QString BatteryEA::ResisConfigRefusal() const {
  if (SelectedResisSlots().isEmpty()) return QString::fromUtf8("插槽：未选择电阻板卡");
  if (SelectedResisChannels().isEmpty()) return QString::fromUtf8("通道选择：未勾选通道");
  const int mode = ui.comboBox_resisMode->currentIndex() + 1;
  qint64 value = 0;
  if (mode == kModeTemperature) {
    const auto problem = kvpage::ReadInteger(ui.lineEdit_resisTemp->text(), INT_MIN, INT_MAX, &value);
    if (problem != kvpage::NumberProblem::kNone)
      return QString::fromUtf8("温度") + kvpage::ProblemText(problem, INT_MIN, INT_MAX);
    if (ResisTableName().size() > kNameBytes) return QString::fromUtf8("文件名超过%1字节").arg(kNameBytes);
  } else if (mode == kModeResistance) {
    const auto problem = kvpage::ReadInteger(ui.lineEdit_ResisValue->text(), 0, INT_MAX, &value);
    if (problem != kvpage::NumberProblem::kNone)
      return QString::fromUtf8("阻值") + kvpage::ProblemText(problem, 0, INT_MAX);
  }
  return QString();
}

// --- states and tables ------------------------------------------------------------------

namespace {

struct ResisStates {
  QList<int> racks;  // the racks read, in order (the status's rack indexes count in it)
  kvrack::ResistanceStatus status;
};

struct ResisNames {
  QStringList lines;
  QList<int> racks;
  std::array<QList<QByteArray>, dual::kRacks> names;
};

}  // namespace

void BatteryEA::RefreshResisStatus(Then then) {
  if (resisCardNo == -1) return then();
  ResisStates request;
  request.racks = ResisRacks();
  std::vector<unsigned int> handles;
  for (int rack : request.racks) handles.push_back(Handle(rack));
  rackJobs_->Run(
      [request, handles]() mutable {
        request.status = kvrack::ReadResistanceStatus(handles);
        return request;
      },
      [this, then](const ResisStates& s) {
        AppendLogs(kvpage::ResistanceStatusLines(s.status));
        for (const kvrack::ResistanceChannelState& c : s.status.channels) {
          BELabelResis* panel = ResisPanel(s.racks[c.rack] * kvrack::kSlots + c.slot);
          if (panel) panel->SetResisValue(c.channel + 1, c.mode, c.value);
        }
        then();
      });
}

void BatteryEA::RefreshResisFileList(Then then) {
  if (resisCardNo == -1) return then();
  ResisNames request;
  request.racks = ResisRacks();
  const std::array<unsigned int, dual::kRacks> handles{socketBat1, socketBat2};
  rackJobs_->Run(
      [request, handles]() mutable {
        QList<int> read;
        for (int rack : request.racks) {
          char names[kMaxNames * kNameBytes] = {};
          const int n = GetResisConfigFileName(names, handles[rack]);
          if (n < 0) {
            request.lines << QString::fromUtf8("获取电阻卡文件信息失败");
            kvpage::AddCodeText(&request.lines, n, kvpage::kContextGeneric);
            continue;
          }
          for (int i = 0; i < std::min(n, kMaxNames); ++i)
            request.names[rack] << QByteArray(names + i * kNameBytes, kNameBytes);
          read << rack;
        }
        request.racks = read;
        return request;
      },
      [this, then](const ResisNames& r) {
        AppendLogs(r.lines);
        for (int rack : r.racks) resisFiles_[rack] = r.names[rack];
        ShowResisFiles();
        then();
      });
}

void BatteryEA::ShowResisFiles() {
  ui.comboBox_resisFile->clear();
  const QList<int> rackSlots = SelectedResisSlots();
  if (rackSlots.isEmpty()) return;
  for (const QByteArray& raw : resisFiles_[rackSlots.front() / kvrack::kSlots]) {
    const int end = raw.indexOf('\0');
    ui.comboBox_resisFile->addItem(QString::fromUtf8(end < 0 ? raw : raw.left(end)), raw);
  }
}
