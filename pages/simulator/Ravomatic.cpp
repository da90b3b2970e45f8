// The frame of the control page: construction, settings, connecting and
// disconnecting, and the services every operation uses.
#include "Ravomatic.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QHostAddress>
#include <QIntValidator>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QRegExpValidator>
#include <QSettings>
#include <QTcpSocket>
#include <QTimer>

#include <optional>
#include <string>

#include "RavomaticAlarm.h"
#include "pages/common/ApiErrorText.h"
#include "pages/common/NumberField.h"
#include "widgets/CPulseView.h"
#include "widgets/Chart.h"

namespace {
const char kLogo[] = ":/Ravomat2.0/Resources/Set6.png";
const char kSettingsFile[] = "config/setting.ini";
const char kSettingsGroup[] = "Ravomatic";
const char kIpPattern[] =
    "\\b(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\b";
// The rack drops its current client when someone connects to this port.
constexpr quint16 kForcedDisconnectPort = 12580;
// As long as the library waits for a connection.
constexpr int kForcedProbeLimitMs = 2000;
constexpr int kForcedProbeHoldMs = 10;
}  // namespace

Ravomatic::Ravomatic(QWidget* parent, kvpage::PageEnvironment env)
    : EmbeddedDialog(parent), m_env(std::move(env)) {
  // A disconnect forgets what was started on the connection and has not
  // answered: the operations, the read-back and the polls' rounds; the
  // monitoring poll stops, the total-voltage poll ticks on (its ticks say
  // that the rack is not there).
  m_link.Serve([this] {
    m_ops.Forget();
    m_readBack.Forget();
  });
  m_link.Serve(m_monitorPoll);
  m_link.Serve(m_totalVolPoll, kvpage::RackLink::Ticking::kKeepTicking);
  // A click the disconnect finds waiting for its turn is not lost unsaid.
  m_ops.LogUnsent([this](const QString& caption) { m_log.Unsent(caption); });
  ui.setupUi(this);

  // Images (the polls are members, not started).
  ui.label_logo->setPixmap(QPixmap(QString::fromLatin1(kLogo)));
  m_typeLabels = {ui.label_type1, ui.label_type2, ui.label_type3, ui.label_type4,
                  ui.label_type5, ui.label_type6, ui.label_type7, ui.label_type8};

  // Widgets.
  ui.stackedWidget_information->setCurrentIndex(2);
  ui.pushButton_startQuery->hide();
  ui.pushButton_closeQuery->hide();
  ui.pushButton_disconnect->setEnabled(false);
  ui.pushButton_exitWarning->setEnabled(false);
  ui.pushButton_getScreen->setEnabled(false);
  ui.groupBox_simulation->show();
  ui.tableWidget->horizontalHeader()->setStretchLastSection(true);
  ui.tableWidget->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);

  const auto range = [this](QLineEdit* edit, int low, int high) {
    edit->setValidator(new QIntValidator(low, high, this));
  };
  range(ui.lineEdit_balanceOutputVolt, 0, 5000);
  range(ui.lineEdit_balanceMaxOutputCurr, 0, 3500);
  range(ui.lineEdit_balanceMaxOutputVolt, 0, 5500);
  range(ui.lineEdit_balanceVol, 0, 5000);
  range(ui.lineEdit_balanceMaxCurrent, 0, 3000);
  range(ui.lineEdit_balanceSinkMode, 0, 3500);
  range(ui.lineEdit_ResisValue, 100, 9999999);
  range(ui.lineEdit_resisTemp, -80, 125);
  range(ui.lineEdit_canIndex, 1, 536870911);
  ui.lineEdit_lanIP->setValidator(new QRegExpValidator(QRegExp(QString::fromLatin1(kIpPattern)), this));
  for (QLineEdit* edit : {ui.lineEdit_TotalVol, ui.lineEdit_TotalVolOVP, ui.lineEdit_TotalVolOCP,
                          ui.lineEdit_TimeInter})
    SetDigitsOnlyValidator(edit);
  auto* loadValidator = new QDoubleValidator(0, 2147483647, 2, this);
  // The low amplitude too: a negative one would go out as a huge current.
  for (QLineEdit* edit : {ui.lineEdit_ProgramLoadPeriod, ui.lineEdit_ProgramLoadTime,
                          ui.lineEdit_ProgramLoadExtent, ui.lineEdit_ProgramLoadDuration,
                          ui.lineEdit_ProgramLoadLowExtent})
    edit->setValidator(loadValidator);

  ui.stackedWidget->setCurrentIndex(0);
  ui.groupBox_balanSinkMode->hide();
  ui.groupBox_balanMode->hide();
  ui.groupBox_resisValue->hide();
  ui.groupBox_resisTemp->hide();
  ui.lineEdit_resisImportFileName->setReadOnly(true);
  ui.checkBox_ProgramLoadChannel1->setEnabled(true);
  ui.checkBox_ProgramLoadChannel2->setEnabled(false);

  m_pulseView = new CPulseView();
  // A window of the page: it must not keep the program running on its own.
  m_pulseView->setAttribute(Qt::WA_QuitOnClose, false);
  m_pulseView->hide();

  // Connections.
  connect(ui.comboBox_cardType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &Ravomatic::Slot_ChangeCardType);
  connect(ui.pushButton_SaveTimeOK, &QPushButton::clicked, this, &Ravomatic::Slot_SaveTimeClick);
  connect(ui.pushButton_systemBack, &QPushButton::clicked, this, &Ravomatic::Slot_SystemBack);
  connect(ui.pushButton_netInfoQuery, &QPushButton::clicked, this, &Ravomatic::Slot_GetBatteryNetInformation);
  connect(ui.pushButton_RecordData, &QPushButton::clicked, this, &Ravomatic::Slot_RecordData);
  connect(ui.pushButton_connect, &QPushButton::clicked, this, &Ravomatic::Slot_ConnectToServer);
  connect(ui.pushButton_disconnect, &QPushButton::clicked, this, &Ravomatic::Slot_DisConnect);
  connect(ui.pushButton_force_disconnect, &QPushButton::clicked, this, &Ravomatic::Slot_ForceDisConnect);
  connect(ui.pushButton_startQuery, &QPushButton::clicked, this, &Ravomatic::Slot_StartQuery);
  connect(ui.pushButton_closeQuery, &QPushButton::clicked, this, &Ravomatic::Slot_CloseQuery);
  connect(ui.pushButton_getCorrectInfo, &QPushButton::clicked, this, &Ravomatic::Slot_GetCorrectInfo);
  connect(ui.pushButton_VolCurChart, &QPushButton::clicked, this, &Ravomatic::Slot_ShowChart);
  connect(ui.pushButton_BlanceTimeOk, &QPushButton::clicked, this, &Ravomatic::Slot_BlanceTimeOk);
  connect(ui.pushButton_systemConfig, &QPushButton::clicked, this, &Ravomatic::Slot_SystemConfig);
  connect(ui.pushButton_exitWarning, &QPushButton::clicked, this, &Ravomatic::Slot_ExitWarning);
  connect(ui.pushButton_getScreen, &QPushButton::clicked, this, &Ravomatic::Slot_GetScreenShot);
  connect(this, &Ravomatic::Signal_StartSinkCCQueryTimer, this, &Ravomatic::Slot_BlanceTimeOk);
  ConnectPowerOperations();
  // Resistance, relay, total-voltage and programmable-load pages.
  connect(ui.checkBox_resisSlotAll, &QCheckBox::clicked, this, &Ravomatic::Slot_ResisSlotSelectAll);
  connect(ui.checkBox_resisChannelAll, &QCheckBox::clicked, this, &Ravomatic::Slot_ResisChannelSelectAll);
  connect(ui.comboBox_resisMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &Ravomatic::Slot_ChangeResisMode);
  connect(ui.pushButton_resisConfig, &QPushButton::clicked, this, &Ravomatic::Slot_ResisConfig);
  connect(ui.pushButton_selectFile, &QPushButton::clicked, this, &Ravomatic::Slot_ResisSelectFile);
  connect(ui.pushButton_importFile, &QPushButton::clicked, this, &Ravomatic::Slot_ResisImportFile);
  connect(ui.checkBox_relaySlotAll, &QCheckBox::clicked, this, &Ravomatic::Slot_RelaySlotSelectAll);
  connect(ui.checkBox_relayChannelAll, &QCheckBox::clicked, this, &Ravomatic::Slot_RelayChannelSelectAll);
  connect(ui.pushButton_relayConfig, &QPushButton::clicked, this, &Ravomatic::Slot_RelayConfig);
  connect(ui.pushButton_TotalVolSetting, &QPushButton::clicked, this, &Ravomatic::Slot_TotalVolConfig);
  connect(ui.pushButton_StartQuery, &QPushButton::clicked, this, &Ravomatic::Slot_TotalVolStQuery);
  connect(ui.pushButton_StopQuery, &QPushButton::clicked, this, &Ravomatic::Slot_TotalVolEdQuery);
  connect(ui.pushButton_TotalVolConfig, &QPushButton::clicked, this, &Ravomatic::Slot_ConfigQuery);
  connect(ui.checkBox_TotalVolSlotAll, &QCheckBox::clicked, this, &Ravomatic::Slot_SelectAll);
  connect(ui.pushButton_TotalOff, &QPushButton::clicked, this, &Ravomatic::Slot_SlotsOff);
  connect(ui.pushButton_TotalOn, &QPushButton::clicked, this, &Ravomatic::Slot_SlotsOn);
  connect(ui.checkBox_ProgramLoadSlotAll, &QCheckBox::clicked, this, &Ravomatic::Slot_ProgramLoadSlotSelectAll);
  connect(ui.checkBox_ProgramLoadChannelAll, &QCheckBox::clicked, this,
          &Ravomatic::Slot_ProgramLoadChannelSelectAll);
  connect(ui.pushButton_ProgramLoadConfig, &QPushButton::clicked, this, &Ravomatic::Slot_ProgramLoadSetArgc);
  connect(ui.pushButton_ProgramLoadStart, &QPushButton::clicked, this, &Ravomatic::Slot_ProgramLoadEnabel);

  // Alarm popup: made (and shown) on first use, hidden until an alarm comes.
  MsgWidget* popup = AlarmPopupInstance();
  popup->hide();
  popup->CloseWith(this);
  connect(&AlarmRelay::Instance(), &AlarmRelay::Signal_UpdateCardInformation, this,
          &Ravomatic::Slot_UpgradeCardInformation);

  ReadSettings();
  ArrangeLayout();
}

Ravomatic::~Ravomatic() {
  // Nothing of the rack work still under way reaches the page any more; it
  // ends on its own (kvpage::FinishAll waits for it when the program ends),
  // a screen-capture transfer early.
  // A running profile is cut short and still switches its channels off, and
  // a read-back closes its query switch: each holds the connection, which
  // closes once that is done (on their job threads; the window does not wait
  // for them). Otherwise m_link closes it as it goes.
  for (kvpage::PageOperations* ops : {&m_ops, &m_readBack, &m_uploads, &m_discovery, &m_capture, &m_profileOps})
    ops->Leave();
  m_monitorPoll.Stop();
  m_totalVolPoll.Stop();
  m_polls.Leave();
  m_captureCancel->store(true);
  if (m_forceProbe) m_forceProbe->abort();
  delete m_chart;
  delete m_retiredChart;
  delete m_pulseView;
}

void Ravomatic::CloseRack(unsigned int handle) {
  SetCallBackFun(nullptr, handle);
  CloseSocket(handle);
}

// ---- Settings -------------------------------------------------------------

QString Ravomatic::SettingsFile() const {
  return QDir(m_env.SettingsFolder()).filePath(QString::fromLatin1(kSettingsFile));
}

void Ravomatic::ReadSettings() {
  QSettings settings(SettingsFile(), QSettings::IniFormat);
  settings.beginGroup(QString::fromLatin1(kSettingsGroup));
  ui.lineEdit_serverIp->setText(settings.value(QStringLiteral("HostIP")).toString());
  ui.lineEdit_port->setText(settings.value(QStringLiteral("Port")).toString());
  settings.endGroup();
}

// No widget here: the connect writes on its job thread (a save waits for
// the disk, which a busy machine kept for a second).
void Ravomatic::WriteSettings(const QString& file, const QString& hostIp, const QString& port) {
  QDir().mkpath(QFileInfo(file).absolutePath());
  QSettings settings(file, QSettings::IniFormat);
  settings.beginGroup(QString::fromLatin1(kSettingsGroup));
  settings.setValue(QStringLiteral("HostIP"), hostIp);
  settings.setValue(QStringLiteral("Port"), port.toInt(nullptr, 10));
  settings.endGroup();
  settings.sync();
  RestrictSettingsFile(file);
}

// The file may hold the FTP password: only its owner reads it.
void Ravomatic::RestrictSettingsFile(const QString& file) {
  if (QFile::exists(file)) QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// ---- Card-type selector ----------------------------------------------------

void Ravomatic::Slot_ChangeCardType(int index) {
  ui.stackedWidget->setCurrentIndex(index);
  // A card page opens at its top: the pages share one scroll area, and the
  // last page's position would show another part of this one (or none).
  if (m_cardPages) m_cardPages->verticalScrollBar()->setValue(0);
  if (ui.comboBox_cardType->currentText() == QStringLiteral("系统配置"))
    ui.stackedWidget_information->setCurrentIndex(1);
  else
    ShowRackOrLogo();
}

void Ravomatic::Slot_SystemBack() {
  ui.comboBox_cardType->setCurrentIndex(0);
  ShowRackOrLogo();
}

// While a connect reads the rack's versions the view would show the cards
// of the rack connected before, as this one's: the logo stands until then.
void Ravomatic::ShowRackOrLogo() { ui.stackedWidget_information->setCurrentIndex(m_viewReady ? 0 : 2); }

// ---- Connection ------------------------------------------------------------

namespace {
struct ConnectRequest {
  std::string address;
  int port = 0;
  // The settings to write, as the fields hold them.
  QString settingsFile, hostIp, portText;
  // Whether to connect: not for a refused port, nor twice.
  bool connect = true;
};
}  // namespace

// The connect is an operation: the connection, the clock and the versions
// are shown as they come, the card status and the table names at its end.
// An address nobody answers holds it for the connect timeout, a rack that
// does not answer for a reply wait per read; 断开 can be used once the
// connection is open and ends the reads at once.
// The fields are kept in the settings file by the connect's work before it
// connects, off the window (a save waits for the disk), also when the click
// connects nothing (a refused port, a connect started twice).
void Ravomatic::Slot_ConnectToServer() {
  m_ops.Start(
      sender(),
      [this]() -> std::optional<ConnectRequest> {
        long long port = 0;
        // The library keeps only the low 16 bits of the port: 73536 would reach 8000.
        const QString problem = FieldProblem(ui.label_2, ui.lineEdit_port, 1, 65535, &port);
        const std::string address = ui.lineEdit_serverIp->text().toLocal8Bit().toStdString();
        ConnectRequest r{address, int(port), SettingsFile(), ui.lineEdit_serverIp->text(), ui.lineEdit_port->text()};
        if (!problem.isEmpty()) m_log.Refuse(problem);
        r.connect = problem.isEmpty() && !m_link.Connected();
        return r;
      },
      [](const ConnectRequest& r, kvpage::Job& job) -> std::optional<kvcontrol::Connected> {
        WriteSettings(r.settingsFile, r.hostIp, r.portText);
        if (!r.connect) return std::nullopt;
        return kvcontrol::ConnectAndRead(job, r.address, r.port);
      },
      [this](const std::optional<kvcontrol::Connected>& c) {
        if (c) ShowConnected(*c);
      },
      [this](const kvcontrol::ConnectStep& step) { ShowConnectStep(step); });
}

void Ravomatic::ShowConnectStep(const kvcontrol::ConnectStep& step) {
  switch (step.kind) {
    case kvcontrol::ConnectStep::kConnected:
      m_link.Take(0, step.handle, m_ops.Runner());
      m_log(QStringLiteral("连接模拟器成功"));
      ui.pushButton_disconnect->setEnabled(true);
      ui.pushButton_startQuery->setEnabled(true);
      ui.pushButton_exitWarning->setEnabled(true);
      ui.pushButton_getScreen->setEnabled(!m_capture.Busy());
      ui.pushButton_closeQuery->setEnabled(false);
      SetCallBackFun(OnDeviceAlarmReport, step.handle);
      if (ui.comboBox_balanceMode->currentIndex() == 0) {
        // The earlier connection's window leaves the screen now and is
        // deleted on later turns of the event loop: the teardown of its
        // curves is not added to this connect's.
        if (m_chart) {
          delete m_retiredChart;  // one still going goes now
          m_retiredChart = m_chart;
          m_chart->Retire();
        }
        m_chart = new Chart(ui.comboBox_balanceMode->currentIndex(), QStringLiteral("10"), nullptr,
                            m_env.OutputFolder());
        // A window of the page: it must not keep the program running on its own.
        m_chart->setAttribute(Qt::WA_QuitOnClose, false);
        connect(m_chart, &Chart::Signal_SetTextLog, this, &Ravomatic::AppendLog);
        m_chart->hide();
        m_chart->SetSaveTime(ui.lineEdit_SaveTime->text().trimmed().toInt(nullptr, 10));
      }
      return;
    case kvcontrol::ConnectStep::kClock:
      if (step.rc != 0) m_log.ApiError(step.rc, kvpage::kContextClock);
      return;
    case kvcontrol::ConnectStep::kVersions:
      ShowVersions(step.versions, true);
      return;
  }
}

void Ravomatic::ShowConnected(const kvcontrol::Connected& c) {
  if (c.handle == 0) return m_log(QStringLiteral("连接模拟器失败"));
  // Its button came back as it was at the click: connected, it is not usable.
  kvpage::SetUsable(ui.pushButton_connect, false, this);
  ShowRackView(c.view);
}

// A running current profile switches its channels off over this
// connection first: the run is stopped and the disconnect waits behind its
// end, so the connection goes once the run's Off went out. The monitoring
// poll asks nothing more from the click on, and 查询监控 and 停止查询 are
// out of use with the button until the connection went: a poll started
// meanwhile would ask on the connection being dropped.
void Ravomatic::Slot_DisConnect() {
  if (!m_profileOps.Busy()) return DropConnection();
  m_monitorPoll.Stop();
  SetProfileRunning(false);
  m_profileOps.Start(
      QList<QWidget*>{qobject_cast<QAbstractButton*>(sender()), ui.pushButton_startQuery, ui.pushButton_closeQuery},
      [] { return std::make_optional(true); }, [](bool) {}, [this] { DropConnection(); });
}

void Ravomatic::DropConnection() {
  Slot_CloseQuery();
  m_viewReady = false;
  ui.stackedWidget_information->setCurrentIndex(2);
  // Closed also after the rack dropped the connection: its socket and
  // threads would otherwise stay behind. A request under way on it ends, and
  // what was started for it and has not answered is forgotten: it belongs
  // to no rack now, and the buttons it held come back. Uploads and a
  // capture report how they ended.
  if (m_link.Drop()) m_log(QStringLiteral("断开连接"));
  // Out of use now, the focus resting on the page: Qt would hand it to the
  // next button, 强制断开 after 断开.
  for (QWidget* w : {ui.pushButton_disconnect, ui.pushButton_startQuery, ui.pushButton_closeQuery,
                     ui.pushButton_exitWarning, ui.pushButton_getScreen})
    kvpage::SetUsable(w, false, this);
  ui.pushButton_connect->setEnabled(true);
  for (QCheckBox* box : ui.stackedWidget->findChildren<QCheckBox*>()) box->setChecked(false);
}

void Ravomatic::Slot_ForceDisConnect() { ForceDisconnect(); }

// The probe runs in the event loop with a time limit: a rack address that
// drops connection attempts must not freeze the window.
void Ravomatic::ForceDisconnect() {
  if (m_forceProbe) return;  // one probe at a time; its button is disabled meanwhile
  const QString address = ui.lineEdit_serverIp->text().trimmed();
  QHostAddress host;
  if (!host.setAddress(address) || host.protocol() != QAbstractSocket::IPv4Protocol ||
      address.count(QLatin1Char('.')) != 3) {
    FinishForceDisconnect(false, address);
    return;
  }
  auto* probe = new QTcpSocket(this);
  m_forceProbe = probe;
  kvpage::SetUsable(ui.pushButton_force_disconnect, false, this);
  auto* limit = new QTimer(probe);
  limit->setSingleShot(true);
  connect(limit, &QTimer::timeout, probe, [this, probe, address] {
    probe->abort();
    probe->deleteLater();
    FinishForceDisconnect(false, address);
  });
  connect(probe, &QTcpSocket::connected, probe, [this, probe, limit, address] {
    limit->stop();
    m_log(QStringLiteral("服务器连接：%1，强制断开成功.").arg(address));
    QTimer::singleShot(kForcedProbeHoldMs, probe, [this, probe, address] {
      probe->close();
      probe->deleteLater();
      FinishForceDisconnect(true, address);
    });
  });
  connect(probe, &QAbstractSocket::errorOccurred, probe, [this, probe, limit, address] {
    if (!limit->isActive()) return;  // after the limit or after connecting
    limit->stop();
    probe->abort();
    probe->deleteLater();
    FinishForceDisconnect(false, address);
  });
  limit->start(kForcedProbeLimitMs);
  probe->connectToHost(host, kForcedDisconnectPort);
}

void Ravomatic::FinishForceDisconnect(bool reached, const QString& address) {
  m_forceProbe = nullptr;
  ui.pushButton_force_disconnect->setEnabled(true);
  if (!reached) {
    m_log(QStringLiteral("服务器：%1，强制断开失败！").arg(address));
    return;
  }
  Slot_DisConnect();
}

bool Ravomatic::CheckConnected() {
  if (IsSocketConnect(m_link.Handle())) return true;
  m_log(QStringLiteral("模拟器已经断开连接，无法获取数据"));
  return false;
}

// ---- Messages --------------------------------------------------------------

void Ravomatic::AppendLog(QString text) { m_log(text); }

void Ravomatic::ShowApiError(int code, int context) { m_log.ApiError(code, context); }

QString Ravomatic::FieldProblem(const QLabel* caption, const QLineEdit* edit, long long low, long long high,
                                long long* value, bool zeroFraction) {
  QString text = edit->text();
  // "12.00" is 12 in a field that takes a fraction of zeros.
  if (zeroFraction) text.replace(QRegularExpression(QStringLiteral("(\\d)\\.0*(\\s*)$")), QStringLiteral("\\1\\2"));
  qint64 v = 0;
  const kvpage::NumberProblem problem = kvpage::ReadInteger(text, low, high, &v);
  if (problem != kvpage::NumberProblem::kNone) return Caption(caption) + kvpage::ProblemText(problem, low, high);
  if (value) *value = v;
  return {};
}

QString Ravomatic::Caption(const QLabel* label) {
  // Without the closing colon (either width) and the blanks around it.
  QString name = label->text().trimmed();
  while (name.endsWith(QLatin1Char(':')) || name.endsWith(QChar(0xFF1A))) name = name.left(name.size() - 1).trimmed();
  return name;
}

QString Ravomatic::SelectionProblem(bool slotChosen, bool channelChosen) {
  if (!slotChosen) return QStringLiteral("未选择插槽");
  if (!channelChosen) return QStringLiteral("未选择通道");
  return {};
}

QString Ravomatic::SelectionProblem(const kvpower::Selection& to) {
  return SelectionProblem(to.slotMask != 0, (to.channelMask & 0x03) != 0);
}

void Ravomatic::closeEvent(QCloseEvent* event) {
  CloseAlarmPopup();
  Slot_DisConnect();
  event->accept();
}

// ---- Helpers ---------------------------------------------------------------

void SetDigitsOnlyValidator(QLineEdit* edit) {
  if (!edit) return;
  edit->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9]+$")), edit));
}
