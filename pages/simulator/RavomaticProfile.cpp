// The timed current profile of the Sink CC mode: the file chooser, starting
// and stopping the worker (sink_profile.h), and its events turned into log
// lines and signals on the GUI thread.
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "Ravomatic.h"
#include "pages/common/ApiErrorText.h"

namespace {
constexpr int kEndChainMs = 10;
}  // namespace

void Ravomatic::ConnectProfileOperations() {
  connect(ui.pushButton_balanceSinkCCFile, &QPushButton::clicked, this, &Ravomatic::Slot_SelectSinkCCFile);
  connect(ui.pushButton_balanceSinkCCStop, &QPushButton::clicked, this, &Ravomatic::Slot_ExitDynamicSinkCCConfig);
  connect(this, &Ravomatic::Signal_ExitSinkCCConfig, this, &Ravomatic::Slot_ExitSinkCCConfig);
  connect(this, &Ravomatic::Signal_QueryCardInfoBySinkCC, this, &Ravomatic::Slot_QueryCardInfoSinkCCConfig);
  // Unticking the group during a run would take the stop button with it.
  connect(ui.groupBox_dynamicCC, &QGroupBox::toggled, this, [this] {
    if (m_profile) ui.pushButton_balanceSinkCCStop->setEnabled(true);
  });
}

void Ravomatic::Slot_SelectSinkCCFile() {
  const QStringList files =
      m_env.ChooseFiles({this, QStringLiteral("选择配置文件"), QStringLiteral("."), QStringLiteral("*.csv"), true});
  if (!files.isEmpty()) ui.lineEdit_balanceSinkCC->setText(files.first());
}

void Ravomatic::SetProfileControlsEnabled(bool enable) {
  for (QWidget* w : {static_cast<QWidget*>(ui.groupBox_3), static_cast<QWidget*>(ui.groupBox_15),
                     static_cast<QWidget*>(ui.groupBox_18), static_cast<QWidget*>(ui.comboBox_cardType),
                     static_cast<QWidget*>(ui.comboBox_balanceMode), static_cast<QWidget*>(ui.comboBox_balanceSinkmode),
                     static_cast<QWidget*>(ui.lineEdit_balanceSinkMode), static_cast<QWidget*>(ui.pushButton_balanceConfig)})
    w->setEnabled(enable);
  // The group's tick decides for its own children once the run is over.
  const bool inGroup = ui.groupBox_dynamicCC->isChecked();
  ui.pushButton_balanceSinkCCFile->setEnabled(enable && inGroup);
  ui.pushButton_balanceSinkCCStop->setEnabled(!enable || inGroup);
}

void Ravomatic::SetProfileRunning(bool start) {
  if (start) {
    if (!m_profile) {
      // Everything the worker needs, taken from the form now; the controls
      // that would change it stay disabled while it runs.
      m_profileSelection = BalanceSelection();
      kvprofile::ProfileSource source;
      source.path = ui.lineEdit_balanceSinkCC->text().trimmed().toStdString();
      const quint64 run = ++m_profileRun;
      m_profileStep->store(0);
      m_profileRunning = 1;
      m_profileEndDue = false;
      m_profileThreadOver = false;
      m_profile = std::make_shared<ProfileWorker>();
      // The run plays on the worker's own thread; this job waits for it and
      // passes its events on in order. Those that come after the page went
      // reach nothing.
      m_profileJobs.Run(
          [worker = m_profile, run, source, to = m_profileSelection, step = m_profileStep](kvpage::Job& job) {
            kvprofile::PlayRun(job, worker->runner, run, source, to, step.get());
          },
          [this] {
            m_profileThreadOver = true;
            if (m_profileEndDue) ProfileEnded();
          },
          [this](const kvprofile::ProfileEvent& e) { OnProfileEvent(e); });
    }
    SetProfileControlsEnabled(false);
    return;
  }
  m_profileRunning = 0;
  if (m_profile) {
    // The worker wakes at once and still switches its channels off; its end
    // event brings the end chain back here, so the window never waits.
    m_profile->runner.RequestStop();
    return;
  }
  if (m_monitorTimer->isActive()) m_monitorTimer->stop();
  RefreshCardStatus();
  SetProfileControlsEnabled(true);
  if (m_disconnectWhenIdle) {
    m_disconnectWhenIdle = false;
    Slot_DisConnect();
  }
}

bool Ravomatic::DeferDisconnectForProfile() {
  if (!m_profile) return false;
  // The worker's last Off goes out over this connection; the disconnect
  // follows when the worker is done.
  m_disconnectWhenIdle = true;
  kvpage::SetUsable(ui.pushButton_disconnect, false, this);
  SetProfileRunning(false);
  return true;
}

void Ravomatic::OnProfileEvent(const kvprofile::ProfileEvent& e) {
  using Kind = kvprofile::ProfileEvent::Kind;
  if (e.run != m_profileRun) return;  // from a run before the current one
  switch (e.kind) {
    case Kind::kNote:
      m_log(QString::fromStdString(e.text));
      break;
    case Kind::kStepRefused:
      m_log.ApiError(-4, kvpage::kContextGeneric);
      break;
    case Kind::kSinkResult:
      ReportModeSetting(e.code, e.results, kvpage::kContextSink);
      break;
    case Kind::kEnableResult:
      ReportSwitch(e.code, true);
      break;
    case Kind::kOnResult:
      // The chart that exists now gets the run's selection.
      ReportOnOff(e.code, e.results, true, m_profileSelection);
      break;
    case Kind::kOffResult:
      ReportOnOff(e.code, e.results, false, m_profileSelection);
      break;
    case Kind::kFirstStep:
      emit Signal_QueryCardInfoBySinkCC();
      emit Signal_StartSinkCCQueryTimer();
      break;
    case Kind::kFinished:
      emit Signal_ExitSinkCCConfig(e.run);
      break;
  }
}

void Ravomatic::Slot_ExitDynamicSinkCCConfig() { SetProfileRunning(false); }

void Ravomatic::Slot_QueryCardInfoSinkCCConfig() {
  m_log(QStringLiteral("CC 模式电流配置查询板卡配置."));
  QTimer::singleShot(kEndChainMs, this, &Ravomatic::Slot_CardInformationBySinkCCConfig);
}

void Ravomatic::Slot_CardInformationBySinkCCConfig() { RefreshCardStatus(); }

void Ravomatic::Slot_ExitSinkCCConfig(quint64 run) {
  // The end of a run before the current one changes nothing.
  if (run != m_profileRun) return;
  m_log(QStringLiteral("CC 模式电流配置完成."));
  QTimer::singleShot(kEndChainMs, this, [this, run] {
    if (run != m_profileRun) return;
    // The end event is the worker's last act; the chain goes on once its
    // thread is over.
    m_profileEndDue = true;
    if (m_profileThreadOver) ProfileEnded();
  });
}

void Ravomatic::ProfileEnded() {
  m_profileEndDue = false;
  m_profile.reset();
  Slot_ExitDynamicSinkCCConfig();
}
