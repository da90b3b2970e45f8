#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QString>
#include <QVector>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "pages/cardtest/core/CardTestSteps.h"
#include "pages/common/PageJobs.h"
#include "kvdevice.h"
#include "ui_DigitTest.h"

// The function-card test page: its own connection to a rack, and the
// digital, analog and charge-signal card operations. Everything it says goes
// out through Signal_SetTextLog.
//
// Library calls and the cards' settling pauses run on the page's job
// runners; their results come back to the GUI thread. What the user starts
// runs one after the other, in the order started, as if each waited for the
// one before: an operation reads the form when its turn comes. Disconnecting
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
  void InitAnalogTab();
  void InitChargeTab();
  void ArrangeLayout();
  void ShowDigitInputInfo(const DigitMonitorInfo& info);
  QString ReadDigitOutputs(DigitCardFormat* items) const;

  // One log line: a head and one fragment per per-slot result ("%1" the slot
  // number plus slotOffset, "%2" the result).
  static QString SlotResultLine(const QString& head, const QString& fragment, const cardtest::SlotResults& r,
                                int slotOffset);
  // The report of an analog or charge-signal list request to the slots
  // asked (0-based): success only when every one of them answered 0; the
  // failure text (its "%1" the library's result) names the slots that
  // failed or did not answer. Returns whether it was a success.
  bool ReportSlotResults(const QString& success, const QString& failure, int slotOffset,
                         const std::vector<std::uint8_t>& asked, const cardtest::SlotResults& r);
  // The slots of the analog tab's mask, 0-based; empty (and logged) when
  // the mask is not valid.
  std::vector<std::uint8_t> MaskedSlots(const QLineEdit* mask);
  // A list request of the analog or charge-signal tab: sends items, reports
  // with ReportSlotResults, then runs after(success).
  template <class Item>
  void SendSlotList(int (*send)(int, const Item*, SlotResult*, unsigned int), std::vector<Item> items,
                    const char* success, const char* failure, int slotOffset,
                    std::function<void(bool)> after = {});
  QString ReadAnalogSetPoints(AnalyCardConfig* config) const;
  void Calibrate(std::vector<std::uint8_t> chosen, AnalyCardKBValue item, std::size_t next);
  void ShowAnalogInputs(const cardtest::AnalogInputs& in);
  static int ResistorValue(const QComboBox* box);
  QString ReadChargeFormat(ChargeCardFormat* format) const;
  void ShowChargeVoltages(const cardtest::ChargeVoltages& v);
  void Log(const QString& line) { emit Signal_SetTextLog(line); }
  // Refuses bad input: the generic text, then why (which field, what is wrong).
  void Refuse(const QString& why);
  static QString U(const char* utf8) { return QString::fromUtf8(utf8); }
  // The widgets named pattern.arg(1) … pattern.arg(count), in that order.
  template <class T>
  QVector<T*> Family(const char* pattern, int count) const {
    QVector<T*> out;
    for (int n = 1; n <= count; ++n) out << findChild<T*>(QString::fromLatin1(pattern).arg(n));
    return out;
  }

  void ConnectStatusReads(unsigned int handle);
  // The connect operation is over: its reads are done or dropped.
  void ConnectDone();
  void ReadPinVoltages(std::uint8_t slot, std::vector<int> codes, std::size_t next);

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
  unsigned int socketId = 0;
  bool connecting_ = false;  // a connect or its card reads are under way

  // Last: they go first, so nothing comes back to a page half gone. The
  // operations a person starts, in order; the connection and its reads.
  kvpage::PageJobs jobs_{&CloseSocket};
  kvpage::PageJobs link_{&CloseSocket};
};

template <class Item>
void DigitTest::SendSlotList(int (*send)(int, const Item*, SlotResult*, unsigned int), std::vector<Item> items,
                             const char* success, const char* failure, int slotOffset,
                             std::function<void(bool)> after) {
  std::vector<std::uint8_t> asked;
  for (const Item& item : items) asked.push_back(item.slot);
  const unsigned int handle = socketId;
  jobs_.Run([send, items = std::move(items), handle] { return cardtest::SendList(send, items, handle); },
            [this, success, failure, slotOffset, asked, after](cardtest::SlotResults r) {
              const bool ok = ReportSlotResults(U(success), U(failure), slotOffset, asked, r);
              if (after) after(ok);
              jobs_.Done();
            });
}
