#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QVector>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

#include "Qserial.h"
#include "pages/common/PageOperations.h"
#include "ui_ResistanceTest.h"

// The serial debugging page: talks to one resistance, power or
// active-balance card over a serial port and reports through
// Signal_SetTextLog. Temperature-to-resistance tables come from the folder
// "RTFile" under the working directory, or from the folder given.
class ResistanceTest : public QWidget {
  Q_OBJECT
 public:
  explicit ResistanceTest(QWidget* parent = nullptr, const QString& rtFileDir = QStringLiteral("RTFile"));
  // Closes the port if it is open.
  ~ResistanceTest() override;

 signals:
  void Signal_SetTextLog(QString sLog);

 private slots:
  void Slot_channelChanged(bool checked);
  void Slot_channelModeChanged(int index);
  void Slot_SelectAllChannel(bool checked);
  void Slot_Scanport();
  void Slot_OperateSerialPort();
  void Slot_ResisSetFarmat();
  void Slot_GetVersion();
  void Slot_PowerConfigModeChanged(int index);
  void Slot_PowerFarmatConfig();

 private:
  friend bool OnSerialFrame(const unsigned char* payload, int len, ResistanceTest* page);
  friend class ResistanceTestPeer;

  int PackResisFormat(std::vector<std::uint8_t>& payload);
  void PackVersionQuery(std::vector<std::uint8_t>& payload);
  // 0, or -1 (a field empty) to -6 (a field not a number of 0 to 65535)
  // with nothing appended; for -1 and -6 *why names the field and the reason.
  int PackPowerFormat(std::vector<std::uint8_t>& payload, QString* why);
  void LoadRtFileList();
  bool LookupRtTable(const QString& tableName, double temperature, int* resistance) const;
  // True while a command waits for the card's reply.
  bool Busy() const { return m_pendingCommand != 0; }

  void ApplyChannelMode(int row);
  // The port box at least leastWidth wide, and as wide as its text needs.
  void FitPortBox(int leastWidth);
  void Exchange(const std::vector<std::uint8_t>& payload);
  void OnExchangeDone(bool replied);
  void OnPortLost(const QString& error);
  void Log(const QString& line) { emit Signal_SetTextLog(line); }

  Ui::ResistanceTest ui;
  Qserial m_serial;
  bool m_portOpen = false;
  QVector<QCheckBox*> m_channelBoxes;
  QVector<QComboBox*> m_modeBoxes;
  QVector<QLineEdit*> m_valueFields;
  QVector<QComboBox*> m_tableBoxes;
  QVector<QLabel*> m_unitLabels;
  int m_result = -1;
  QString m_version;
  bool m_versionReplied = false;
  std::uint8_t m_pendingCommand = 0;
  // The command buttons, out of use while an exchange waits for the card
  // (the focus resting on the page meanwhile, not on the next button).
  std::unique_ptr<kvpage::SenderButtonLock> m_commandHold;
  std::shared_ptr<bool> m_going = std::make_shared<bool>(false);
  QString m_rtFileDir;
};

// The page's reply callback (SerialFrameCallback): true when the payload is
// a complete reply of the command the page waits for.
bool OnSerialFrame(const unsigned char* payload, int len, ResistanceTest* page);
