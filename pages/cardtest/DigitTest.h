#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QString>
#include <QVector>
#include <QWidget>

#include <kvdevice.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "pages/cardtest/core/CardTestSteps.h"
#include "pages/common/PageLog.h"
#include "pages/common/PageOperations.h"
#include "pages/common/core/RackLink.h"
#include "ui_DigitTest.h"

// The function-card test page: its own connection to a rack, and the
// digital, analog and charge-signal card operations. Everything it says goes
// out through Signal_SetTextLog.
//
// Each button starts one operation (pages/common/PageOperations.h): the
// page reads its form, the library calls run on the page's job thread, and
// the page shows what came back. The connection is in DigitTest.cpp, the
// card operations in DigitTestDigital.cpp, DigitTestAnalog.cpp and
// DigitTestCharge.cpp, and their library calls, as plain functions of what
// the page read, in core/CardTestSteps.h. Operations run one after the
// other, in the order started, each reading the form when its turn comes;
// the clicked button is out of use until its operation ends. Disconnecting
// is the exception: it acts at once, ending what waits for the rack.
class DigitTest : public QWidget {
  Q_OBJECT
 public:
  explicit DigitTest(QWidget* parent = nullptr);
  // Neither closes the connection nor waits for a call in progress.
  ~DigitTest() override;

 signals:
  void Signal_SetTextLog(QString sLog);

 public slots:
  void Slot_digitChannelChanged(bool checked);
  void Slot_digitSlotChanged(bool checked);
  void Slot_tcpConnect();
  void Slot_tcpDisConnect();
  void Slot_digitConfig();
  void Slot_digitQuery();
  void Slot_digitReadVoltage();
  void Slot_AnalyTotalVoltageSet();
  void Slot_AnalyTotalVolatgeSwitchSet();
  void Slot_AnalyChannelFarmatEn(bool checked);
  void Slot_SelectChannelFarmatEn(bool checked);
  void Slot_AnalyChannelFarmatSet();
  void Slot_AnalyChannelSwitchEn(bool checked);
  void Slot_AnalyVoltageChannelSwitchSet();
  void Slot_AnalyQueryInfo();
  void Slot_SelectAnalogSlot(bool checked);
  void Slot_AnalogChannelKBSet();
  void Slot_ChargeAllFarmatEn(bool checked);
  void Slot_ChargeFarmatEn(bool checked);
  void Slot_ChargeFarmatConfig();
  void Slot_ChargeQueryVoltage();

 private:
  friend class DigitTestPeer;

  // The slot-mask check: a decimal 1 … 255 without sign, blanks or leading zero.
  static bool IsSlotMaskValid(const QLineEdit* edit);

  void InitDigitTab();
  // The digital tab's widget lists, by their numbered names.
  void InitDigitWidgetLists();
  void InitAnalogTab();
  void InitChargeTab();
  void ArrangeLayout();

  // The connect's steps and its result, each shown as it comes.
  void ShowConnectStep(const cardtest::ConnectStep& step);

  QString ReadDigitOutputs(DigitCardFormat* items) const;
  void ShowDigitQueryOpen(const cardtest::SwitchAnswer& open);
  void ShowDigitInputInfo(const DigitMonitorInfo& info);
  void ShowPinVoltage(const cardtest::PinVoltage& p);

  // One log line: a head and one fragment per per-slot result ("%1" the slot
  // number plus slotOffset, "%2" the result).
  static QString SlotResultLine(const QString& head, const QString& fragment, const cardtest::SlotResults& r,
                                int slotOffset);
  // The report of an analog or charge-signal list request: success only
  // when every slot asked (0-based) answered 0; the failure text (its "%1"
  // the library's result) names the slots that failed or did not answer.
  // Returns whether it was a success.
  bool ReportSlotResults(const QString& success, const QString& failure, int slotOffset,
                         const cardtest::SlotResults& r);
  // The slots of the analog tab's mask, 0-based; empty (and logged) when
  // the mask is not valid.
  std::vector<std::uint8_t> MaskedSlots(const QLineEdit* mask);
  // The request of an analog or charge-signal list: the record that
  // fill(&item) reads from the form, for every slot of the mask. Nothing
  // when the mask is not valid or fill refuses (its text says why); both
  // are logged.
  template <class Item, class Fill>
  std::optional<cardtest::SlotList<Item>> ReadSlotList(const QLineEdit* mask, Fill fill);
  // That list request as one operation, the rack's answers reported with
  // ReportSlotResults.
  template <class Item, class Fill>
  void StartSlotList(QObject* from, int (*send)(int, const Item*, SlotResult*, unsigned int), const QLineEdit* mask,
                     Fill fill, const char* success, const char* failure, int slotOffset);

  QString ReadAnalogSetPoints(AnalyCardConfig* config) const;
  void ShowCalibration(const cardtest::CalibrationAnswer& a);
  void ShowAnalogInputs(const cardtest::AnalogInputs& in);
  static int ResistorValue(const QComboBox* box);
  QString ReadChargeFormat(ChargeCardFormat* format) const;
  void ShowChargeVoltages(const cardtest::ChargeVoltages& v);
  static QString U(const char* utf8) { return QString::fromUtf8(utf8); }
  // The widgets named pattern.arg(1) … pattern.arg(count), in that order.
  template <class T>
  QVector<T*> Family(const char* pattern, int count) const {
    QVector<T*> out;
    for (int n = 1; n <= count; ++n) out << findChild<T*>(QString::fromLatin1(pattern).arg(n));
    return out;
  }

  Ui::DigitTest ui;
  QVector<QGroupBox*> groupBoxes_digitOut;
  QVector<QLineEdit*> lineEdits_outVol;
  QVector<QLineEdit*> lineEdits_outFreq;
  QVector<QLineEdit*> lineEdits_outDuty;
  QVector<QCheckBox*> checkBoxes_digitChannel;
  QVector<QCheckBox*> checkBoxes_digitSlot;
  QVector<QCheckBox*> checkBoxes_slot;
  QVector<QRadioButton*> radioButtons_ch;
  QVector<QLineEdit*> lineEdits_analyInfo;
  QVector<QLineEdit*> lineEdits_analyVal;
  QVector<QCheckBox*> checkBoxes_analyEn;
  QVector<QCheckBox*> checkBoxes_analySw;
  bool totalVolSwitchOn = false;
  QVector<QCheckBox*> checkBoxes_chargeEn;
  QVector<QWidget*> widgets_chargeValue;
  QVector<QLineEdit*> lineEdits_chargeVol;
  // The page's connection (its handle: 0 while not connected). It stays
  // open when the page goes.
  kvpage::RackLink socketId{kvpage::RackLink::WhenPageGoes::kStayOpen};
  kvpage::PageLog pageLog{[this](const QString& line) { emit Signal_SetTextLog(line); }};
  // Last: it goes first, so nothing comes back to a page half gone. The
  // operations a person starts, the connect among them.
  kvpage::PageOperations operations{this, &CloseSocket};
  kvpage::OperationQueue::Ticket connectTicket = 0;  // the last connect started
};

template <class Item, class Fill>
std::optional<cardtest::SlotList<Item>> DigitTest::ReadSlotList(const QLineEdit* mask, Fill fill) {
  const std::vector<std::uint8_t> chosen = MaskedSlots(mask);
  if (chosen.empty()) return std::nullopt;
  Item item;
  const QString refused = fill(&item);
  if (!refused.isEmpty()) return pageLog.Refuse(refused);
  return cardtest::SlotList<Item>{cardtest::PerSlot(item, chosen), socketId.Handle()};
}

template <class Item, class Fill>
void DigitTest::StartSlotList(QObject* from, int (*send)(int, const Item*, SlotResult*, unsigned int),
                              const QLineEdit* mask, Fill fill, const char* success, const char* failure,
                              int slotOffset) {
  operations.Start(
      from, [this, mask, fill] { return ReadSlotList<Item>(mask, fill); },
      [send](const cardtest::SlotList<Item>& list) { return cardtest::SendList(send, list); },
      [this, success, failure, slotOffset](const cardtest::SlotResults& r) {
        ReportSlotResults(U(success), U(failure), slotOffset, r);
      });
}
