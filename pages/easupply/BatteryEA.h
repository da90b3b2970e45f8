#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "BELabelEA.h"
#include "pages/easupply/core/DualChannels.h"
#include "widgets/EmbeddedDialog.h"
#include "pages/common/core/JobThread.h"
#include "pages/easupply/core/LinkedSwitch.h"
#include "LoadIPSetting.h"
#include "pages/easupply/core/SupplyLink.h"
#include "ui_BatteryEA.h"

class BELabel;
class BELabelResis;
class QCheckBox;
class QCloseEvent;
class QTimer;

// The dual-simulator page: two battery-simulator racks beside a laboratory
// supply driven by SCPI lines, with linked switching of the supply and the
// racks' series channels. It reports through Signal_SetTextLog.
//
// Every rack call runs on the page's rack thread and every supply command on
// the supply's thread, in the order the user started them; results come back
// to the GUI thread, which alone touches the widgets. The frame lives in
// BatteryEA.cpp, the power and balance cards in BatteryEAPower.cpp, the
// resistance cards in BatteryEAResistance.cpp, the supply and the linked
// switching in BatteryEASupply.cpp.
//
// A dialog that also lives inside kvtool-page's window: there Esc must not
// hide it.
class BatteryEA : public EmbeddedDialog {
  Q_OBJECT
 public:
  // The address file is "ini.data" in the working directory unless given.
  explicit BatteryEA(QWidget* parent = nullptr, const QString& addressFile = QStringLiteral("ini.data"));
  ~BatteryEA() override;

  // For tests: the supply's answer wait (the page keeps the client's).
  void SetSupplyAnswerTimeout(int ms);
  // Rack or supply work under way, or a linked run: the page has not
  // shown all it was asked for yet.
  bool Busy() const { return rackJobs_ > 0 || supplyJobs_ > 0 || linkRun_ != nullptr; }
  // For tests: the library has rack's connection up (0 simulator 1).
  bool RackConnected(int rack) const;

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
  void RebuildSlotWidgets();
  void RefreshCardStatus();
  // The read-out at grid position g (0..15): simulator 1 slot g + 1, or
  // simulator 2 slot g - 7; null when there is none or it is not of that kind.
  BELabel* PowerPanel(int g) const;
  BELabelResis* ResisPanel(int g) const;

  // Runs job on the rack thread, then done(result) on the GUI thread, unless
  // a disconnect came in between or the page went. A job must not use the
  // page: the rack thread may outlive it.
  template <class R>
  void OnRacks(std::function<R()> job, std::function<void(const R&)> done);
  bool RackJobStale(int epoch) const { return epoch != racks_->epoch.load(); }
  unsigned Handle(int rack) const { return rack == 0 ? socketBat1 : socketBat2; }
  bool Selected(int rack) const { return rack == 0 ? bat1Selected : bat2Selected; }
  // A rack is read (rack view, states, monitoring) when it is selected and
  // connected: a rack whose connect failed is not asked (its reads would
  // only fail). Power operations ask every selected rack with chosen
  // channels.
  bool Taking(int rack) const { return Selected(rack) && Handle(rack) != 0; }

  // --- power and balance cards (BatteryEAPower.cpp) ---
  static constexpr int kAllChoice = -100;  // item data of "ALL" in comboBox
  struct PowerStatus;
 public:
  struct SourceSettings;
 private:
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
    std::vector<int> Channels(int rack) const;  // ChannelResults indices asked
  };
  RackMasks NormalMasks(const dual::Choice& choice) const;
  RackMasks LinkedMasks(const dual::Choice& choice, bool all) const;
  SourceSettings SourceFromForm(const QString& voltage) const;
  void ConfigureSource(const RackMasks& masks, const SourceSettings& s, std::function<void(bool)> done);
  void SwitchChannels(bool on, const RackMasks& masks, std::function<void(bool)> done);
  dual::PowerSlots PowerSlotsNow() const;
  // The channel choice of comboBox; false (after "请检查所有设置") when it
  // names no channel.
  bool ChannelChoice(dual::Choice* choice);
  std::uint8_t PowerSlotMask(int rack, const dual::Choice& choice) const;
  std::uint8_t PowerChannelMask(const dual::Choice& choice) const;
  std::uint16_t LinkedChannelMask(int rack, const dual::Choice& choice, bool all) const;
  // done(ok): every selected rack took the configuration.
  void ConfigSource(const QString& voltage, const dual::Choice& choice, std::function<void(bool)> done = {});
  void ConfigSourceLinked(const QString& voltage, const dual::Choice& choice, bool all,
                          std::function<void(bool)> done = {});
  void BalanceSwitch(bool on);  // Slot_BalanceOn and Slot_BalanceOff
  void PowerSwitch(bool on, const dual::Choice& choice);
  void PowerEnable(bool enable, const dual::Choice& choice);
  // The series channels of the selected racks on or off; done(ok): every
  // asked channel switched.
  void PowerOnLinked(const dual::Choice& choice, bool all, std::function<void(bool)> done);
  void PowerOffLinked(const dual::Choice& choice, bool all, std::function<void(bool)> done);
  void RefreshPowerStatus();
  void ApplyPowerStatus(const PowerStatus& s);

  // --- resistance cards (BatteryEAResistance.cpp) ---
  QList<int> SelectedResisSlots() const;  // grid positions 0..15, one at most
  QList<int> SelectedResisChannels() const;
  QList<int> ResisRacks() const;  // racks that hold resistance cards
  void RefreshResisStatus();
  void RefreshResisFileList();
  void ShowResisFiles();  // the table names of the chosen card's rack

  // --- supply and linked switching (BatteryEASupply.cpp) ---
  void InitEA();
  void InitT();
  void SetEAVolt(const QString& value);
  void EAOutputOn(std::function<void(bool)> done = {});
  void EAOutputOff(std::function<void(bool)> done = {});
  void SendToSupply(const QString& command, std::function<void(bool)> done);
  // Asks one reading; the read-out shows it, or "--" when none came.
  void QuerySupply(const QString& key, void (BELabelEA::*show)(const QString&), void (BELabelEA::*missing)());
  void ShowReading(const SupplyLink::Answer& answer, void (BELabelEA::*show)(const QString&),
                   void (BELabelEA::*missing)());
  // Linked switching of racks and supply, one step at a time.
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
  std::unique_ptr<SupplyLink> eaClient;
  int seriesCount = 0;
  bool linked = false;
  double totalVoltage = 0.0;
  QMap<QString, int> channelVoltages;

  // What the asynchronous design adds.
  // What the rack thread shares with the page; it outlives the page when a
  // connect is still under way as the page goes (a connect cannot be cut
  // short).
  struct RackShared {
    std::atomic<int> epoch{0};  // a disconnect moves it on; older rack jobs are dropped
    std::mutex mu;              // guards what follows; results are posted under it
    bool gone = false;          // the page is going: nothing is posted to it any more
    // Handles a connect opened that the page has not taken over yet.
    std::vector<unsigned int> unadopted;
    // Closes what a connect opened (lock held): for a disconnect or the end.
    void CloseUnadopted();
  };
  std::shared_ptr<RackShared> racks_ = std::make_shared<RackShared>();
  int rackJobs_ = 0;    // rack jobs of this epoch not yet come back
  int supplyJobs_ = 0;  // supply jobs not yet come back
  bool connecting_ = false;
  bool pollInFlight_ = false;
  bool monitorFailing_ = false;  // the monitoring failure is logged once per outage
  int supplyQueriesInFlight_ = 0;
  std::array<QList<QByteArray>, dual::kRacks> resisFiles_;  // raw 20-byte names per rack
  std::unique_ptr<dual::LinkedSwitch> linkRun_;
  int linkRunId_ = 0;
  dual::Choice linkChoice_;
  bool linkAll_ = false;
  QTimer* linkTimer_ = nullptr;
  QList<QPair<QWidget*, bool>> heldControls_;  // enabled states before a linked run
  std::shared_ptr<kvpage::JobThread> rackWorker_;  // handed over to finish when the page goes
};

template <class R>
void BatteryEA::OnRacks(std::function<R()> job, std::function<void(const R&)> done) {
  const int epoch = racks_->epoch.load();
  ++rackJobs_;
  rackWorker_->Post([this, shared = racks_, epoch, job = std::move(job), done = std::move(done)] {
    if (shared->epoch.load() != epoch) return;
    auto result = std::make_shared<R>(job());
    // Under the lock the page is still there unless it has said it goes.
    std::lock_guard<std::mutex> lock(shared->mu);
    if (shared->gone || shared->epoch.load() != epoch) return;
    QMetaObject::invokeMethod(
        this,
        [this, epoch, result, done] {
          if (RackJobStale(epoch)) return;
          --rackJobs_;
          done(*result);
        },
        Qt::QueuedConnection);
  });
}
