// The timed current profile of the Sink CC mode: the file chooser, the run
// (core/sink_profile.h) and its end as operations of the profile's own
// queue, its stop, and its reports turned into log lines and signals.
//
// 配置 in the profile's mode starts two operations on m_profileOps, both
// from the snapshot of the form taken at the click: the run, whose work is
// SinkCcProfileWorker and whose steps bring its reports, and the run's end,
// which waits behind it, holds the controls a run must not have changed
// from the click on, reads the card status back and shows how the run
// ended. 停止, a disconnect and the page's going cancel the run: its pause
// ends at once and its work still switches the channels off; the end then
// shows the reports the cancel kept from the page (the Off, the elapsed
// time). A disconnect waits behind the end as a third operation.
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "Ravomatic.h"
#include "pages/common/ApiErrorText.h"

namespace {

// What the run and its end are started with.
struct ProfileSnapshot {
  kvprofile::ProfileSource source;
  kvpower::Selection to;
  std::shared_ptr<kvprofile::ProfileReports> reports;
  std::shared_ptr<std::atomic<uint8_t>> step;
};

// The run's request: the snapshot, and the page's connection held so that
// the page's going closes it only after the run's Off went out.
struct ProfileRun {
  ProfileSnapshot snapshot;
  kvpage::RackLink::Lease lease;
};

}  // namespace

// How the run ended: its reports the page has not shown, and the card
// status read after it.
struct Ravomatic::ProfileEnd {
  std::shared_ptr<kvprofile::ProfileReports> reports;
  kvpower::Selection to;
  kvcontrol::CardStatus status;
};

void Ravomatic::ConnectProfileOperations() {
  connect(ui.pushButton_balanceSinkCCFile, &QPushButton::clicked, this, &Ravomatic::Slot_SelectSinkCCFile);
  connect(ui.pushButton_balanceSinkCCStop, &QPushButton::clicked, this, &Ravomatic::Slot_ExitDynamicSinkCCConfig);
  connect(this, &Ravomatic::Signal_ExitSinkCCConfig, this, &Ravomatic::Slot_ExitSinkCCConfig);
  connect(this, &Ravomatic::Signal_QueryCardInfoBySinkCC, this, &Ravomatic::Slot_QueryCardInfoSinkCCConfig);
  // Unticking the group during a run would take the stop button with it.
  connect(ui.groupBox_dynamicCC, &QGroupBox::toggled, this, [this] {
    if (m_profileOps.Busy()) ui.pushButton_balanceSinkCCStop->setEnabled(true);
  });
}

void Ravomatic::Slot_SelectSinkCCFile() {
  const QStringList files =
      m_env.ChooseFiles({this, QStringLiteral("选择配置文件"), QStringLiteral("."), QStringLiteral("*.csv"), true});
  if (!files.isEmpty()) ui.lineEdit_balanceSinkCC->setText(files.first());
}

// The widgets that would change what the run was started with; the stop
// button stays usable.
QList<QWidget*> Ravomatic::ProfileControls() const {
  return {ui.groupBox_3,           ui.groupBox_15,          ui.groupBox_18,
          ui.comboBox_cardType,    ui.comboBox_balanceMode, ui.comboBox_balanceSinkmode,
          ui.lineEdit_balanceSinkMode, ui.pushButton_balanceConfig, ui.pushButton_balanceSinkCCFile};
}

void Ravomatic::SetProfileRunning(bool start) {
  if (!start) return m_profileOps.Cancel(m_profileRun);
  // One run at a time; its controls are out of use until its end.
  if (m_profileOps.Busy() || m_profileOps.Waiting() > 0) return;
  // Everything the run needs, taken from the form now.
  ProfileSnapshot snap;
  snap.source.path = ui.lineEdit_balanceSinkCC->text().trimmed().toStdString();
  snap.to = BalanceSelection();
  snap.reports = std::make_shared<kvprofile::ProfileReports>();
  snap.step = m_profileStep;
  m_profileRun = m_profileOps.Start(
      nullptr, [this, snap] { return std::make_optional(ProfileRun{snap, m_link.Hold()}); },
      [](const ProfileRun& r, kvpage::Job& job) {
        kvprofile::SteadyProfileClock clock;
        kvprofile::LibraryProfileSteps steps(r.snapshot.to);
        kvprofile::SinkCcProfileWorker(job, clock, r.snapshot.source, steps,
                                       kvprofile::ProfileReports::On(job, r.snapshot.reports), r.snapshot.step.get());
      },
      [] {},
      [this, snap](kvprofile::ProfileReports::Ring) { ShowProfileReports(snap.reports->Take(), snap.to); });
  // Its work runs once the run's is over (the same job thread).
  m_profileOps.Start(
      ProfileControls(), [snap] { return std::make_optional(snap); },
      [](const ProfileSnapshot& s) { return ProfileEnd{s.reports, s.to, kvcontrol::ReadCardStatus(s.to.handle)}; },
      [this](const ProfileEnd& end) { ShowProfileEnd(end); });
}

void Ravomatic::ShowProfileReports(const std::vector<kvprofile::ProfileEvent>& reports, const kvpower::Selection& to) {
  using Kind = kvprofile::ProfileEvent::Kind;
  for (const kvprofile::ProfileEvent& e : reports) {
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
        ReportOnOff(e.code, e.results, true, to);
        break;
      case Kind::kOffResult:
        ReportOnOff(e.code, e.results, false, to);
        break;
      case Kind::kFirstStep:
        emit Signal_QueryCardInfoBySinkCC();
        emit Signal_StartSinkCCQueryTimer();
        break;
    }
  }
}

void Ravomatic::ShowProfileEnd(const ProfileEnd& end) {
  ShowProfileReports(end.reports->Take(), end.to);
  emit Signal_ExitSinkCCConfig();
  m_monitorPoll.Stop();
  ShowCardStatus(end.status);
  // The group's tick decides for its own buttons once the run is over.
  const bool inGroup = ui.groupBox_dynamicCC->isChecked();
  ui.pushButton_balanceSinkCCFile->setEnabled(inGroup);
  ui.pushButton_balanceSinkCCStop->setEnabled(inGroup);
}

void Ravomatic::Slot_ExitDynamicSinkCCConfig() { SetProfileRunning(false); }

void Ravomatic::Slot_QueryCardInfoSinkCCConfig() {
  m_log(QStringLiteral("CC 模式电流配置查询板卡配置."));
  Slot_CardInformationBySinkCCConfig();
}

void Ravomatic::Slot_CardInformationBySinkCCConfig() { RefreshCardStatus(); }

void Ravomatic::Slot_ExitSinkCCConfig() { m_log(QStringLiteral("CC 模式电流配置完成.")); }
