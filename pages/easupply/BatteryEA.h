#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BELabelEA.h"
#include "LoadIPSetting.h"
#include "pages/common/core/PowerRequests.h"
#include "pages/easupply/core/DualChannels.h"
#include "pages/easupply/core/LinkedSwitch.h"
#include "ui_BatteryEA.h"
#include "widgets/EmbeddedDialog.h"

class BELabel;
class BELabelResis;
class QCheckBox;
class QCloseEvent;
class QTimer;
class SupplyLink;
namespace kvpage {
class PageJobs;
}

// The dual-simulator page: two battery-simulator racks beside a laboratory
// supply driven by SCPI lines, with linked switching of the supply and the
// racks' series channels. It reports through Signal_SetTextLog.
//
// The page never waits for a rack or the supply: the rack calls run on its
// rack runner, the supply's exchanges on its supply runner (kvpage::PageJobs),
// and what comes back is shown on the GUI thread, which alone touches the
// widgets. Operations a person starts on the racks run one at a time in the
// order started. The frame lives in BatteryEA.cpp, the power and balance
// cards in BatteryEAPower.cpp, the resistance cards in
// BatteryEAResistance.cpp, the supply and the linked switching in
// BatteryEASupply.cpp.
//
// A dialog that also lives inside kvtool-page's window: there Esc must not
// hide it.
class BatteryEA : public EmbeddedDialog {
  Q_OBJECT
 public:
  // The address file is "ini.data" in the working directory unless given.
  explicit BatteryEA(QWidget* parent = nullptr, const QString& addressFile = QStringLiteral("ini.data"));
  ~BatteryEA() override;

 signals:
  void Signal_SetTextLog(QString sLog);

 public slots:
  void Slot_ResisChannelSelectAll(bool nbool);
  void Slot_ChangeResisMode(int index);
  void Slot_ConnectToServer();
  void Slot_DisConnect();
  void Slot_StartQuery();
  void Slot_CloseQuery();
  void Slot_QueryMonitorInfo();
  void Slot_BalanceConfig();
  void Slot_BalanceEnable();
  void Slot_BalanceDisable();
  void Slot_BalanceOn();
  void Slot_BalanceOff();
  void Slot_ResisConfig();
  void Slot_ExitWarning();
  void Slot_SelectBat1(bool b);
  void Slot_SelectBat2(bool b);

 private slots:
  void Slot_ConnectEA();
  void Slot_DisConnectEA();
  void Slot_ConfigEAVolt();
  void Slot_ConfigEAVoltPro();
  void Slot_ConfigEACurr();
  void Slot_ConfigEAPower();
  void Slot_OnEA();
  void Slot_OffEA();
  void Slot_Query();
  void Slot_QueryVolt();
  void Slot_QueryCurr();
  void Slot_QueryPower();
  void Slot_StartTimer();
  void Slot_Connected();

 public slots:
  void Slot_tNumberChanged(QString text);
  void Slot_tChecked(bool b);
  void Slot_tConfigChecked(bool b);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  friend class BatteryEATestPeer;
  struct PowerStatus;
  using Then = std::function<void()>;
  using Done = std::function<void(bool)>;

  // --- frame (BatteryEA.cpp) ---
  void InitMembers();
  void InitUiState();
  void ConnectSignals();
  void LoadAddresses();
  void AppendLog(const QString& text);
  void AppendLogs(const QStringList& lines);
  // Logs the text of a library result code in a context (nothing when the
  // pair has none).
  void ShowApiError(int code, int kind);
  // Refuses bad input: "请检查所有设置", then which field and why.
  void Refuse(const QString& why);
  // then() runs once the view and the cards' states show.
  void RebuildSlotWidgets(Then then);
  void RefreshCardStatus(Then then);
  // The read-out at grid position g (0..15): simulator 1 slot g + 1, or
  // simulator 2 slot g - 7; null when there is none or it is not of that kind.
  BELabel* PowerPanel(int g) const;
  BELabelResis* ResisPanel(int g) const;
  // Runs an operation a person started on the racks when the ones before
  // have ended; it ends with RackOperationDone().
  void RackOperation(Then begin);
  void RackOperationDone();
  unsigned Handle(int rack) const { return rack == 0 ? socketBat1 : socketBat2; }
  bool Selected(int rack) const { return rack == 0 ? bat1Selected : bat2Selected; }
  // A rack is read (rack view, states, monitoring) when it is selected and
  // connected: a rack whose connect failed is not asked (its reads would
  // only fail). Power operations ask every selected rack with chosen
  // channels.
  bool Taking(int rack) const { return Selected(rack) && Handle(rack) != 0; }

  // --- power and balance cards (BatteryEAPower.cpp) ---
  static constexpr int kAllChoice = -100;  // item data of "ALL" in comboBox
  // What one operation sends each rack: slot and channel masks, or pair
  // masks for the linked operations; the racks taking part and their handles.
  struct RackMasks {
    bool pairs = false;
    std::array<bool, dual::kRacks> taking{};
    std::array<unsigned int, dual::kRacks> handles{};
    std::array<std::uint8_t, dual::kRacks> slotMask{};
    std::uint8_t channelMask = 0;
    std::array<std::uint16_t, dual::kRacks> pairMask{};
    bool Selects(int rack) const;  // taking part, and something chosen on it
    kvpower::Selection To(int rack) const;  // its handle, slot and channel masks
    std::vector<int> Channels(int rack) const;  // ChannelResults indices asked
  };
  RackMasks NormalMasks(const dual::Choice& choice) const;
  RackMasks LinkedMasks(const dual::Choice& choice, bool all) const;
  kvpower::SourceSettings SourceFromForm(const QString& voltage) const;
  // done(ok) once the states show: every selected rack did what was asked.
  void ConfigureSource(const RackMasks& masks, const kvpower::SourceSettings& s, Done done);
  void SwitchChannels(bool on, const RackMasks& masks, Done done);
  dual::PowerSlots PowerSlotsNow() const;
  // The channel choice of comboBox; false (after the refusal) when it names
  // no channel.
  bool ChannelChoice(dual::Choice* choice);
  std::uint8_t PowerSlotMask(int rack, const dual::Choice& choice) const;
  std::uint8_t PowerChannelMask(const dual::Choice& choice) const;
  std::uint16_t LinkedChannelMask(int rack, const dual::Choice& choice, bool all) const;
  void ConfigSource(const QString& voltage, const dual::Choice& choice, Done done);
  void ConfigSourceLinked(const QString& voltage, const dual::Choice& choice, bool all, Done done);
  void BalanceSwitch(bool on);  // Slot_BalanceOn and Slot_BalanceOff
  void PowerEnable(bool enable, const dual::Choice& choice, Then then);
  // The series channels of the selected racks on or off; done(ok): every
  // asked channel switched.
  void PowerOnLinked(const dual::Choice& choice, bool all, Done done);
  void PowerOffLinked(const dual::Choice& choice, bool all, Done done);
  void RefreshPowerStatus(Then then);
  void ApplyPowerStatus(const PowerStatus& s);

  // --- resistance cards (BatteryEAResistance.cpp) ---
  QList<int> SelectedResisSlots() const;  // grid positions 0..15, one at most
  QList<int> SelectedResisChannels() const;
  QList<int> ResisRacks() const;  // racks that hold resistance cards
  QString ResisConfigRefusal() const;
  QByteArray ResisTableName() const;
  void RefreshResisStatus(Then then);
  void RefreshResisFileList(Then then);
  void ShowResisFiles();  // the table names of the chosen card's rack

  // --- supply and linked switching (BatteryEASupply.cpp) ---
  void InitEA();
  void InitT();
  void SetEAVolt(const QString& value);
  void EAOutputOn(Done done = {});
  void EAOutputOff(Done done = {});
  void SendToSupply(const QString& command, Done done);
  // Asks one reading; the read-out shows it, or "--" when none came.
  void QuerySupply(const QString& key, void (BELabelEA::*show)(const QString&), void (BELabelEA::*missing)());
  void ShowReading(const std::optional<std::string>& answer, void (BELabelEA::*show)(const QString&),
                   void (BELabelEA::*missing)());
  void ShowSupplyMissing();  // "--" for all three readings
  // Linked switching of racks and supply, one step at a time; run within a
  // rack operation, which it ends.
  void StartLinked(bool on, const dual::Choice& choice, bool all);
  void LinkedStep(bool lastSucceeded);
  void CancelLinked();
  void SetOperationsEnabled(bool enabled);

  // Members in the order of the page's design.
  Ui::BatteryEA ui;
  QList<QCheckBox*> resisChannelBoxes;
  unsigned int socketBat1 = 0;
  unsigned int socketBat2 = 0;
  QList<QWidget*> slotWidgets;  // 16 positions; null where a slot shows nothing
  QTimer* queryTimer = nullptr;
  bool bat1Selected = true;
  bool bat2Selected = true;
  int resisCardNo = -1;
  QList<int> powerSlots1;
  QList<int> powerSlots2;
  LoadIPSetting ipSetting;
  QMap<QString, QString> scpiQueryTable;
  QMap<QString, QString> scpiSetTable;
  QTimer* eaTimer = nullptr;
  bool eaTimerRunning = false;
  BELabelEA* eaLabel = nullptr;
  // Shared with the supply work under way, which may outlive the page.
  std::shared_ptr<SupplyLink> eaClient;
  int seriesCount = 0;
  bool linked = false;
  double totalVoltage = 0.0;
  QMap<QString, int> channelVoltages;

  // What working off the window adds.
  std::unique_ptr<kvpage::PageJobs> rackJobs_;    // the racks' calls, in order
  std::unique_ptr<kvpage::PageJobs> supplyJobs_;  // the supply's exchanges, in order
  bool connecting_ = false;
  bool pollInFlight_ = false;
  bool monitorFailing_ = false;  // the monitoring failure is logged once per outage
  int supplyQueriesInFlight_ = 0;
  std::array<QList<QByteArray>, dual::kRacks> resisFiles_;  // raw 20-byte names per rack
  std::unique_ptr<dual::LinkedSwitch> linkRun_;  // a linked run under way
  int linkRunId_ = 0;
  dual::Choice linkChoice_;
  bool linkAll_ = false;
  QTimer* linkTimer_ = nullptr;
  QList<QPair<QWidget*, bool>> heldControls_;  // enabled states before a linked run
};
