// The timed current profile of the Sink CC mode: the file chooser, the run
// (core/sink_profile.h) and its end as operations of the profile's own
// queue, its stop, and its reports turned into log lines and signals.
//
// 配置 in the profile's mode starts two operations on m_profileOps, both
// from the snapshot of the form taken at the click: the run, whose work is
// SinkCcProfileWorker and whose steps bring its reports, and the run's end,
// which waits behind it, holds the controls a run must not have changed
// from the click on and shows how the run ended once the run's work, its Off
// included, is over. 停止, a disconnect and the page's going cancel the run:
// its pause ends at once and its work still switches the channels off; the
// end then shows the reports the cancel kept from the page (the Off, the
// elapsed time) and gives the controls back. The card status is read back
// after that as any read is, on the page's queue, which a disconnect
// forgets; a disconnect during a run waits behind the end as a third
// operation and drops the connection as soon as the Off went out.
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "Ravomatic.h"
#include "pages/common/ApiErrorText.h"

namespace {

// The run's request: the snapshot of the form, its selection on a held
// handle (RackLink::Hold) so that the run's Off still goes out when the page
// goes, while nothing else of the page does, and the page's going closes
// the connection only after it.
struct ProfileRun {
  kvprofile::ProfileSource source;
  kvpower::Selection to;
  std::shared_ptr<kvprofile::ProfileReports> reports;
  std::shared_ptr<std::atomic<uint8_t>> step;
};

}  // namespace

// How the run ended: its reports the page has not shown, and its selection.
struct Ravomatic::ProfileEnd {
  std::shared_ptr<kvprofile::ProfileReports> reports;
  kvpower::Selection to;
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
  ProfileRun snap;
  snap.source.path = ui.lineEdit_balanceSinkCC->text().trimmed().toStdString();
  snap.to = BalanceSelection();
  snap.reports = std::make_shared<kvprofile::ProfileReports>();
  snap.step = m_profileStep;
  const ProfileEnd end{snap.reports, snap.to};
  m_profileRun = m_profileOps.Start(
      nullptr,
      [this, snap]() mutable {
        snap.to.handle = m_link.Hold();
        return std::make_optional(snap);
      },
      [](const ProfileRun& r, kvpage::Job& job) {
        kvprofile::SteadyProfileClock clock;
        kvprofile::LibraryProfileSteps steps(r.to);
        kvprofile::SinkCcProfileWorker(job, clock, r.source, steps, kvprofile::ProfileReports::On(job, r.reports),
                                       r.step.get());
      },
      [] {},
      [this, end](kvprofile::ProfileReports::Ring) { ShowProfileReports(end.reports->Take(), end.to); });
  // Its work runs once the run's is over (the same job thread): the Off has
  // gone out then, and nothing more is asked for the end.
  m_profileOps.Start(
      ProfileControls(), [] { return std::make_optional(true); }, [](bool) {},
      [this, end] { ShowProfileEnd(end); });
}

void Ravomatic::ShowProfileReports(const std::vector<kvprofile::ProfileEvent>& reports, const kvpower::Selection& to,
                                   bool atEnd) {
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
        // Shown only at the end (a stop came first): the end stops the poll
        // and reads the card status itself.
        if (atEnd) break;
        emit Signal_QueryCardInfoBySinkCC();
        emit Signal_StartSinkCCQueryTimer();
        break;
    }
  }
}

void Ravomatic::ShowProfileEnd(const ProfileEnd& end) {
  ShowProfileReports(end.reports->Take(), end.to, true);
  emit Signal_ExitSinkCCConfig();
  m_monitorPoll.Stop();
  // The group's tick decides for its own buttons once the run is over.
  const bool inGroup = ui.groupBox_dynamicCC->isChecked();
  ui.pushButton_balanceSinkCCFile->setEnabled(inGroup);
  ui.pushButton_balanceSinkCCStop->setEnabled(inGroup);
  // What waits behind the end is a disconnect (a run starts only on an
  // empty queue): it drops the connection next, and nothing more is asked.
  if (m_profileOps.Waiting() > 0) return;
  // An ordinary read, which a disconnect forgets: a rack that does not
  // answer it keeps nothing of the profile's out of use.
  RefreshCardStatus();
}

void Ravomatic::Slot_ExitDynamicSinkCCConfig() { SetProfileRunning(false); }

void Ravomatic::Slot_QueryCardInfoSinkCCConfig() {
  m_log(QStringLiteral("CC 模式电流配置查询板卡配置."));
  Slot_CardInformationBySinkCCConfig();
}

void Ravomatic::Slot_CardInformationBySinkCCConfig() { RefreshCardStatus(); }

void Ravomatic::Slot_ExitSinkCCConfig() { m_log(QStringLiteral("CC 模式电流配置完成.")); }
