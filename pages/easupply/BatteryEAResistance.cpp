// The dual-simulator page's resistance cards: channels shorted, open, set to
// a resistance or to a temperature from a table the rack holds; the cards'
// states in the rack view; the rack's table names.
#include <QCheckBox>

#include <climits>
#include <cstring>

#include "BELabelResis.h"
#include "BatteryEA.h"
#include "pages/common/ApiErrorText.h"
#include "pages/common/NumberField.h"
#include "pages/common/ResistanceMode.h"

namespace {

// Both ends of a table name use this width: ShowResisFileList keeps that many bytes of each
// reported name, and ResisConfigRefusal stops a longer one before Slot_ResisConfig copies it into
// a record.
constexpr int kNameBytes = KV_RESIS_FILE_NAME_SIZE;  // 20
// Modes are the mode box's index plus one, so index 2 is resistance and index 3 temperature;
// reordering the box's entries would change what is sent.
constexpr int kModeResistance = 3;
constexpr int kModeTemperature = 4;

}  // namespace

// Disabled boxes keep their tick either way, and SelectedResisChannels still counts a ticked one.
void BatteryEA::Slot_ResisChannelSelectAll(bool nbool) {
  for (QCheckBox* box : resisChannelBoxes)
    if (box->isEnabled()) box->setChecked(nbool);
}

void BatteryEA::Slot_ChangeResisMode(int index) {
  kvpage::ShowResistanceModeGroups(index, ui.groupBox_resisValue, ui.groupBox_resisTemp);
}

// The card's number runs across the racks, rack * kSlots + slot. The list holds one number or
// none; an empty box has no data to convert and so gives none.
QList<int> BatteryEA::SelectedResisSlots() const {
  bool ok = false;
  const int g = ui.comboBox_resis->currentData().toInt(&ok);
  if (!ok || g < 0 || g >= dual::kRacks * kvrack::kSlots) return {};
  return {g};
}

// Channels count from 1 here, as on the panels; Slot_ResisConfig takes the 1 off for the record.
QList<int> BatteryEA::SelectedResisChannels() const {
  QList<int> channels;
  for (int i = 0; i < resisChannelBoxes.size(); ++i)
    if (resisChannelBoxes[i]->isChecked()) channels << i + 1;
  return channels;
}

// Each rack with a card in the box, once and in ascending order, however many cards it has.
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

namespace {

// All the job needs, copied from the form beforehand, so ConfigureResistance touches no widget.
struct ResisConfigRequest {
  std::vector<ResistanceChannelInfo> records;
  int slot = 0;  // 0-based, on the card's rack
  kvpage::LinkHandle handle;
  dual::RacksRead states;  // read after
};

struct ResisConfigResult {
  int rc = 0;
  // Stays 0 when the call failed, so it means no channel error only together with rc 0.
  quint32 channelErrors = 0;
  dual::ResistanceStatusAnswer states;
};

// Said as the command goes out.
struct ResisSending {};

ResisConfigResult ConfigureResistance(const ResisConfigRequest& r, kvpage::Job& job) {
  ResisConfigResult out;
  job.Step(ResisSending{});
  ResistanceSetResult result;
  out.rc = SetResistanceStatusInfo(r.slot, static_cast<int>(r.records.size()), r.records.data(), &result, r.handle);
  // After a failed call the result word says nothing.
  if (out.rc == 0) out.channelErrors = result.channelErrors;
  // Read back after a failed call too, so the view shows the cards' states and not what was asked
  // of them.
  out.states = dual::RefreshResisStatus(r.states);
  return out;
}

}  // namespace

void BatteryEA::Slot_ResisConfig() {
  racksOps.Start(
      sender(),
      [this]() -> std::optional<ResisConfigRequest> {
        if (resisCardNo == -1) return std::nullopt;
        // Must come before the reading below: it ensures that a slot is chosen, that a channel is
        // ticked and that the table name fits its field.
        const QString why = ResisConfigRefusal();
        if (!why.isEmpty()) return pageLog.Refuse(why);
        const int mode = ui.comboBox_resisMode->currentIndex() + 1;
        qint32 value = 0;
        QByteArray name;
        if (mode == kModeTemperature) {
          value = ui.lineEdit_resisTemp->text().trimmed().toInt();
          name = ResisTableName();
        } else {
          // A shorted or open channel takes no value: what is not a number is 0.
          const uint v = ui.lineEdit_ResisValue->text().trimmed().toUInt();
          // A number above INT_MAX would turn negative in the signed field: 3000000000 fits a uint
          // but goes out as 0. In resistance mode the refusal has already stopped it.
          value = v <= static_cast<uint>(INT_MAX) ? static_cast<qint32>(v) : 0;
        }
        ResisConfigRequest r;
        // One record per ticked channel, all with the same mode and value.
        for (int ch : SelectedResisChannels()) {
          ResistanceChannelInfo info;
          info.channel = static_cast<std::uint8_t>(ch - 1);
          info.mode = static_cast<std::uint8_t>(mode);
          info.value = value;
          if (mode == kModeTemperature) std::memcpy(info.text, name.constData(), static_cast<std::size_t>(name.size()));
          r.records.push_back(info);
        }
        // Split back into rack and slot: g equal to kSlots is slot 0 of rack 1.
        const int g = SelectedResisSlots().front();
        r.slot = g % kvrack::kSlots;
        r.handle = Handle(g / kvrack::kSlots);
        r.states = ResisStatusRead();
        return r;
      },
      &ConfigureResistance,
      [this](const ResisConfigResult& r) {
        if (r.rc != 0) {
          AppendLog(QString::fromUtf8("电阻卡配置失败"));
          ShowApiError(r.rc, kvpage::kContextResistance);
        } else {
          pageLog(kvpage::ResistanceChannelErrors(r.channelErrors));
        }
        ShowResisStatus(r.states);
      },
      [this](ResisSending) { AppendLog(QString::fromUtf8("发送电阻卡配置命令")); });
}

QByteArray BatteryEA::ResisTableName() const {
  // The table goes back to the rack under the bytes it reported.
  QByteArray name = ui.comboBox_resisFile->currentData().toByteArray();
  // An entry without stored bytes goes by its text, one byte per character.
  if (name.isEmpty()) name = ui.comboBox_resisFile->currentText().toLatin1();
  return name;
}

// Why the form cannot be sent, in the form's own words; empty when it can.
QString BatteryEA::ResisConfigRefusal() const {
  // The first problem found is the one told. Shorted and open channels pass without a look at the
  // value fields.
  if (SelectedResisSlots().isEmpty()) return QString::fromUtf8("插槽：未选择电阻板卡");
  if (SelectedResisChannels().isEmpty()) return QString::fromUtf8("通道选择：未勾选通道");
  const int mode = ui.comboBox_resisMode->currentIndex() + 1;
  qint64 value = 0;
  if (mode == kModeTemperature) {
    const auto problem = kvpage::ReadInteger(ui.lineEdit_resisTemp->text(), INT_MIN, INT_MAX, &value);
    if (problem != kvpage::NumberProblem::kNone)
      return QString::fromUtf8("温度") + kvpage::ProblemText(problem, INT_MIN, INT_MAX);
    // A name of exactly 20 bytes passes, 21 are refused.
    if (ResisTableName().size() > kNameBytes) return QString::fromUtf8("文件名超过%1字节").arg(kNameBytes);
  } else if (mode == kModeResistance) {
    const auto problem = kvpage::ReadInteger(ui.lineEdit_ResisValue->text(), 0, INT_MAX, &value);
    if (problem != kvpage::NumberProblem::kNone)
      return QString::fromUtf8("阻值") + kvpage::ProblemText(problem, 0, INT_MAX);
  }
  return QString();
}

// --- states and tables ------------------------------------------------------------------

void BatteryEA::ShowResisStatus(const dual::ResistanceStatusAnswer& s) {
  pageLog(kvpage::ResistanceStatusLines(s.status));
  for (const kvrack::ResistanceChannelState& c : s.status.channels) {
    // c.rack is a position in s.racks, not a rack number: if only rack 1 was read, its channels
    // carry 0 and s.racks[0] gives 1.
    if (c.rack < 0 || static_cast<std::size_t>(c.rack) >= s.racks.size()) continue;
    BELabelResis* panel = ResisPanel(s.racks[static_cast<std::size_t>(c.rack)] * kvrack::kSlots + c.slot);
    if (panel) panel->SetResisValue(c.channel + 1, c.mode, c.value);
  }
}

void BatteryEA::ShowResisFileList(const std::vector<dual::TableNames>& tables) {
  for (const dual::TableNames& t : tables) {
    if (t.rc < 0) {
      AppendLog(QString::fromUtf8("获取电阻卡文件信息失败"));
      ShowApiError(t.rc, kvpage::kContextGeneric);
      // This rack keeps the names it had; the other racks' answers are still taken.
      continue;
    }
    if (t.rack < 0 || t.rack >= dual::kRacks) continue;
    QList<QByteArray>& files = resisFiles[static_cast<std::size_t>(t.rack)];
    files.clear();
    // The explicit length keeps zero bytes and whatever follows them, which ResisTableName later
    // hands back unchanged.
    for (const auto& raw : t.fields) files << QByteArray(raw.data(), kNameBytes);
  }
  ShowResisFiles();
}

void BatteryEA::ShowResisFiles() {
  ui.comboBox_resisFile->clear();
  const QList<int> rackSlots = SelectedResisSlots();
  if (rackSlots.isEmpty()) return;
  for (const QByteArray& raw : resisFiles[static_cast<std::size_t>(rackSlots.front() / kvrack::kSlots)]) {
    // Shown up to the first zero byte, stored whole: "a.txt" padded with zeros reads as five
    // characters but keeps its 20 bytes. A name filling the field has no zero and is shown entire.
    const int end = raw.indexOf('\0');
    ui.comboBox_resisFile->addItem(QString::fromUtf8(end < 0 ? raw : raw.left(end)), raw);
  }
}
