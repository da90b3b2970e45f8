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

#include "pages/common/ApiErrorText.h"
#include "widgets/CPulseView.h"
#include "widgets/Chart.h"
#include "RavomaticAlarm.h"
#include "pages/common/NumberField.h"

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
  ui.setupUi(this);

  // Timers and images.
  m_monitorTimer = new QTimer(this);
  connect(m_monitorTimer, &QTimer::timeout, this, &Ravomatic::Slot_QueryMonitorInfo);
  ui.label_logo->setPixmap(QPixmap(QString::fromLatin1(kLogo)));
  m_typeLabels = {ui.label_type1, ui.label_type2, ui.label_type3, ui.label_type4,
                  ui.label_type5, ui.label_type6, ui.label_type7, ui.label_type8};
  m_totalVolTimer = new QTimer(this);
  connect(m_totalVolTimer, &QTimer::timeout, this, &Ravomatic::QueryTotalVolInfo);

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
  for (kvpage::PageJobs* jobs : {&m_ops, &m_polls, &m_uploads, &m_discovery, &m_captureJobs, &m_profileJobs})
    jobs->Leave();
  m_captureCancel->store(true);
  m_operationLock.reset();
  // An alarm after the page is gone must reach nothing of it, and a
  // connection nobody can close any more would keep its threads running. A
  // running profile switches its channels off over it first: then it is
  // closed on the profile's thread, and the window does not wait for that.
  std::function<void()> close;
  if (m_handle) {
    const unsigned int handle = m_handle;
    SetCallBackFun(nullptr, handle);
    close = [handle] { CloseSocket(handle); };
    m_handle = 0;
  }
  if (m_profile) m_profile->runner.Abandon(std::move(close));
  else if (close) close();
  if (m_forceProbe) m_forceProbe->abort();
  m_monitorTimer->stop();
  m_totalVolTimer->stop();
  delete m_chart;
  delete m_pulseView;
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

void Ravomatic::WriteSettings() {
  QDir().mkpath(QFileInfo(SettingsFile()).absolutePath());
  QSettings settings(SettingsFile(), QSettings::IniFormat);
  settings.beginGroup(QString::fromLatin1(kSettingsGroup));
  settings.setValue(QStringLiteral("HostIP"), ui.lineEdit_serverIp->text());
  settings.setValue(QStringLiteral("Port"), ui.lineEdit_port->text().toInt(nullptr, 10));
  settings.endGroup();
  settings.sync();
  RestrictSettingsFile();
}

// The file may hold the FTP password: only its owner reads it.
void Ravomatic::RestrictSettingsFile() const {
  if (QFile::exists(SettingsFile()))
    QFile::setPermissions(SettingsFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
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
    ui.stackedWidget_information->setCurrentIndex(ConnectedToRack() ? 0 : 2);
}

void Ravomatic::Slot_SystemBack() {
  ui.comboBox_cardType->setCurrentIndex(0);
  ui.stackedWidget_information->setCurrentIndex(ConnectedToRack() ? 0 : 2);
}

// ---- Connection ------------------------------------------------------------

// The connect is an operation: its library calls run off the window, the
// button out of use meanwhile (an address nobody answers holds them for the
// connect timeout, a rack that does not answer for three reply waits). A
// page that goes meanwhile closes what the connect opened.
void Ravomatic::Slot_ConnectToServer() {
  if (m_connecting) return;
  m_connecting = true;
  ui.pushButton_connect->setEnabled(false);
  m_ops.Queue([this] {
    long long port = 0;
    // The library keeps only the low 16 bits of the port: 73536 would reach 8000.
    const QString problem = FieldProblem(ui.label_2, ui.lineEdit_port, 1, 65535, &port);
    const QByteArray address = ui.lineEdit_serverIp->text().toLocal8Bit();
    WriteSettings();
    if (!problem.isEmpty()) {
      RefuseInput(problem);
      m_connecting = false;
      ui.pushButton_connect->setEnabled(true);
      return m_ops.Done();
    }
    m_ops.Run([address, port = int(port)](kvpage::Job& job) {
                return job.Keep(Connect2Server(address.constData(), port));
              },
              [this](unsigned int handle) {
                m_ops.Adopt(handle);
                FinishConnect(handle);
              });
  });
}

// The connection is open (or not): said at once. The clock and the versions
// are read after it, each result logged as it comes; 断开 can be used
// meanwhile and ends them.
void Ravomatic::FinishConnect(unsigned int handle) {
  m_connecting = false;
  m_handle = handle;
  if (m_handle == 0) {
    AppendLog(QStringLiteral("连接模拟器失败"));
    ui.pushButton_connect->setEnabled(true);
    return m_ops.Done();
  }
  ui.stackedWidget_information->setCurrentIndex(0);
  AppendLog(QStringLiteral("连接模拟器成功"));
  ui.pushButton_disconnect->setEnabled(true);
  ui.pushButton_startQuery->setEnabled(true);
  ui.pushButton_exitWarning->setEnabled(true);
  ui.pushButton_getScreen->setEnabled(!m_captureRunning);
  ui.pushButton_closeQuery->setEnabled(false);
  SetCallBackFun(OnDeviceAlarmReport, m_handle);
  if (ui.comboBox_balanceMode->currentIndex() == 0) {
    delete m_chart;
    m_chart = new Chart(ui.comboBox_balanceMode->currentIndex(), QStringLiteral("10"), nullptr,
                        m_env.OutputFolder());
    // A window of the page: it must not keep the program running on its own.
    m_chart->setAttribute(Qt::WA_QuitOnClose, false);
    connect(m_chart, &Chart::Signal_SetTextLog, this, &Ravomatic::AppendLog);
    m_chart->hide();
    m_chart->SetSaveTime(ui.lineEdit_SaveTime->text().trimmed().toInt(nullptr, 10));
  }
  m_ops.Run([handle] { return BatUpdateSystemTime(handle); },
            [this](int rc) {
              if (rc != 0) ShowApiError(rc, kvpage::kContextClock);
              // The rack view, then its card status: the operation ends with them.
              ReadVersions(true, [this] { m_ops.Done(); });
            });
}

void Ravomatic::Slot_DisConnect() {
  if (DeferDisconnectForProfile()) return;
  Slot_CloseQuery();
  ui.stackedWidget_information->setCurrentIndex(2);
  if (m_handle != 0) {
    // Closed also after the rack dropped the connection: its socket and
    // threads would otherwise stay behind. A request under way on it ends.
    SetCallBackFun(nullptr, m_handle);
    CloseSocket(m_handle);
    AppendLog(QStringLiteral("断开连接"));
  }
  m_handle = 0;
  // What was started for this connection and has not answered is forgotten:
  // it belongs to no rack now, and the buttons it held come back. Uploads
  // and a capture's transfer report how they ended.
  m_ops.Forget();
  m_polls.Forget();
  m_operationLock.reset();
  m_connecting = false;
  m_monitorPolling = false;
  m_totalVolPolling = false;
  m_digitReadPending = false;
  m_captureRunning = m_captureJobs.Pending() > 0;
  ui.pushButton_disconnect->setEnabled(false);
  ui.pushButton_connect->setEnabled(true);
  ui.pushButton_startQuery->setEnabled(false);
  ui.pushButton_closeQuery->setEnabled(false);
  ui.pushButton_exitWarning->setEnabled(false);
  ui.pushButton_getScreen->setEnabled(false);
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
  ui.pushButton_force_disconnect->setEnabled(false);
  auto* limit = new QTimer(probe);
  limit->setSingleShot(true);
  connect(limit, &QTimer::timeout, probe, [this, probe, address] {
    probe->abort();
    probe->deleteLater();
    FinishForceDisconnect(false, address);
  });
  connect(probe, &QTcpSocket::connected, probe, [this, probe, limit, address] {
    limit->stop();
    AppendLog(QStringLiteral("服务器连接：%1，强制断开成功.").arg(address));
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
    AppendLog(QStringLiteral("服务器：%1，强制断开失败！").arg(address));
    return;
  }
  Slot_DisConnect();
}

bool Ravomatic::CheckConnected() {
  if (IsSocketConnect(m_handle)) return true;
  AppendLog(QStringLiteral("模拟器已经断开连接，无法获取数据"));
  return false;
}

// ---- Messages --------------------------------------------------------------

void Ravomatic::AppendLog(QString text) { emit Signal_SetTextLog(text); }

void Ravomatic::ShowApiError(int code, int context) {
  const QString text = kvpage::ApiErrorText(code, context);
  if (!text.isEmpty()) AppendLog(text);
}

void Ravomatic::RefuseInput(const QString& what) {
  for (const QString& line : kvpage::RefusalLines(what)) AppendLog(line);
}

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

// ---- Operations -------------------------------------------------------------

void Ravomatic::Operate(std::function<void()> begin) {
  auto lock = std::make_shared<SenderButtonLock>(qobject_cast<QPushButton*>(sender()), false);
  m_ops.Queue([this, lock, begin = std::move(begin)] {
    m_operationLock = lock;
    begin();
  });
}

void Ravomatic::EndOperation(std::function<void()> afterRelease) {
  m_operationLock.reset();
  if (afterRelease) afterRelease();
  m_ops.Done();
}

std::function<void()> Ravomatic::EndThen() {
  return [this] { EndOperation(); };
}

void Ravomatic::closeEvent(QCloseEvent* event) {
  CloseAlarmPopup();
  Slot_DisConnect();
  event->accept();
}

// ---- Helpers ---------------------------------------------------------------

SenderButtonLock::SenderButtonLock(QWidget* button, bool enabledWhileHeld) : m_button(button) {
  if (!m_button) return;
  m_wasEnabled = m_button->isEnabled() ? 1 : 0;
  m_button->setEnabled(enabledWhileHeld);
}

SenderButtonLock::~SenderButtonLock() {
  if (m_button) m_button->setEnabled(m_wasEnabled != 0);
}

void SetDigitsOnlyValidator(QLineEdit* edit) {
  if (!edit) return;
  edit->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9]+$")), edit));
}
