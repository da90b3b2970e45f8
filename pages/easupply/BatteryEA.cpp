// The dual-simulator page's frame: construction, the choice of racks,
// connecting and disconnecting them, the rack view rebuilt from their card
// types, the monitoring timer, the log and the result-code texts.
#include "BatteryEA.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

#include "BELabel.h"
#include "BELabelResis.h"
#include "kvdevice.h"
#include "pages/common/ApiErrorText.h"
#include "pages/common/PageJobs.h"
#include "pages/common/WheelGuard.h"
#include "pages/common/core/Finisher.h"
#include "pages/easupply/core/SupplyLink.h"

namespace {

constexpr int kQueryIntervalMs = 300;
constexpr int kPositions = dual::kRacks * kvrack::kSlots;

// A line edit's smallest width that shows sample whole: the text's width
// plus the edit's own frame and margins.
void FitToText(QLineEdit* e, const QString& sample) {
  const QFontMetrics fm(e->font());
  const int chrome = e->minimumSizeHint().width() - fm.maxWidth();
  e->setMinimumWidth(fm.horizontalAdvance(sample) + chrome + 2);
}

}  // namespace

BatteryEA::BatteryEA(QWidget* parent, const QString& addressFile)
    : EmbeddedDialog(parent),
      ipSetting(nullptr, addressFile),
      rackJobs_(std::make_unique<kvpage::PageJobs>(&CloseSocket)),
      supplyJobs_(std::make_unique<kvpage::PageJobs>()) {
  ui.setupUi(this);
  // Turning the wheel over a box scrolls past it; only a box clicked first
  // takes it.
  kvpage::KeepWheelForScrolling(this);
  InitMembers();
  InitUiState();
  ConnectSignals();
  InitEA();
  InitT();
  LoadAddresses();
}

BatteryEA::~BatteryEA() {
  linkTimer_->stop();
  linkRun_.reset();
  queryTimer->stop();
  eaTimer->stop();
  // Nothing more reaches the page; what a connect opened and the page never
  // took is closed. Closing the handles ends a rack call in progress at
  // once; a connect under way ends on its own, and what it opens is closed.
  rackJobs_->Leave();
  for (unsigned int* h : {&socketBat1, &socketBat2}) {
    if (*h) CloseSocket(*h);
    *h = 0;
  }
  // The supply's wait in progress ends at once; the link releases the
  // remote lock when that work is done with it, off the window.
  supplyJobs_->Leave();
  eaClient->CutWait();
  kvpage::FinishLater([link = std::move(eaClient)]() mutable { link.reset(); });
}

void BatteryEA::InitMembers() {
  bat1Selected = bat2Selected = true;
  socketBat1 = socketBat2 = 0;
  for (int g = 0; g < kPositions; ++g) slotWidgets.append(nullptr);
  queryTimer = new QTimer(this);
  connect(queryTimer, &QTimer::timeout, this, &BatteryEA::Slot_QueryMonitorInfo);
  resisChannelBoxes =
      ui.groupBox_20->findChildren<QCheckBox*>(QRegularExpression(QStringLiteral("checkBox_resisChannel\\d")));
  std::sort(resisChannelBoxes.begin(), resisChannelBoxes.end(), [](QCheckBox* a, QCheckBox* b) {
    return a->objectName().mid(21).toInt() < b->objectName().mid(21).toInt();
  });
}

void BatteryEA::InitUiState() {
  for (QWidget* w : {static_cast<QWidget*>(ui.pushButton_disconnect), static_cast<QWidget*>(ui.pushButton_exitWarning),
                     static_cast<QWidget*>(ui.pushButton_startQuery), static_cast<QWidget*>(ui.pushButton_closeQuery),
                     static_cast<QWidget*>(ui.checkBox_t)})
    w->setEnabled(false);
  ui.stackedWidget->setCurrentIndex(0);
  // Address and port fields wide enough for a private address such as the
  // defaults and for any port, in their font.
  for (QLineEdit* e : {ui.lineEdit_serverIp, ui.lineEdit_serverIp_2, ui.lineEdit_eaIp})
    FitToText(e, QStringLiteral("192.168.1.100"));
  for (QLineEdit* e : {ui.lineEdit_port, ui.lineEdit_port_2, ui.lineEdit_eaPort}) FitToText(e, QStringLiteral("65535"));
  ui.groupBox_resisValue->hide();
  ui.groupBox_resisTemp->hide();
  connect(ui.checkBox_resisChannelAll, &QCheckBox::clicked, this, &BatteryEA::Slot_ResisChannelSelectAll);
  connect(ui.comboBox_resisMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &BatteryEA::Slot_ChangeResisMode);
}

void BatteryEA::ConnectSignals() {
  connect(ui.checkBox_bat1, &QCheckBox::clicked, this, &BatteryEA::Slot_SelectBat1);
  connect(ui.checkBox_bat2, &QCheckBox::clicked, this, &BatteryEA::Slot_SelectBat2);
  const struct {
    QPushButton* button;
    void (BatteryEA::*slot)();
  } kButtons[] = {
      {ui.pushButton_connect, &BatteryEA::Slot_ConnectToServer},
      {ui.pushButton_disconnect, &BatteryEA::Slot_DisConnect},
      {ui.pushButton_balanceConfig, &BatteryEA::Slot_BalanceConfig},
      {ui.pushButton_balanceEnable, &BatteryEA::Slot_BalanceEnable},
      {ui.pushButton_balanceDisable, &BatteryEA::Slot_BalanceDisable},
      {ui.pushButton_balanceOn, &BatteryEA::Slot_BalanceOn},
      {ui.pushButton_balanceOff, &BatteryEA::Slot_BalanceOff},
      {ui.pushButton_resisConfig, &BatteryEA::Slot_ResisConfig},
      {ui.pushButton_exitWarning, &BatteryEA::Slot_ExitWarning},
      {ui.pushButton_startQuery, &BatteryEA::Slot_StartQuery},
      {ui.pushButton_closeQuery, &BatteryEA::Slot_CloseQuery},
  };
  for (const auto& b : kButtons) connect(b.button, &QPushButton::clicked, this, b.slot);
  // Each resistance card's rack has tables of its own.
  connect(ui.comboBox_resis, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { ShowResisFiles(); });
}

void BatteryEA::LoadAddresses() {
  QString ip;
  int port = 0;
  ipSetting.GetBattery1IP(ip, port);
  ui.lineEdit_serverIp->setText(ip);
  ui.lineEdit_port->setText(QString::number(port));
  ipSetting.GetBattery2IP(ip, port);
  ui.lineEdit_serverIp_2->setText(ip);
  ui.lineEdit_port_2->setText(QString::number(port));
  ipSetting.GetEAPowerIP(ip, port);
  ui.lineEdit_eaIp->setText(ip);
  ui.lineEdit_eaPort->setText(QString::number(port));
}

void BatteryEA::closeEvent(QCloseEvent* event) {
  Slot_DisConnect();
  event->accept();
}

void BatteryEA::Slot_SelectBat1(bool b) { bat1Selected = b; }
void BatteryEA::Slot_SelectBat2(bool b) { bat2Selected = b; }

void BatteryEA::AppendLog(const QString& text) { emit Signal_SetTextLog(text); }

void BatteryEA::AppendLogs(const QStringList& lines) {
  for (const QString& l : lines) AppendLog(l);
}

void BatteryEA::ShowApiError(int code, int kind) {
  const QString text = kvpage::ApiErrorText(code, kind);
  if (!text.isEmpty()) AppendLog(text);
}

void BatteryEA::Refuse(const QString& why) { AppendLogs(kvpage::RefusalLines(why)); }

void BatteryEA::RackOperation(Then begin) { rackJobs_->Queue(std::move(begin)); }
void BatteryEA::RackOperationDone() { rackJobs_->Done(); }

// --- connecting -----------------------------------------------------------------

namespace {

struct RackTarget {
  bool tried = false;
  QByteArray address;
  int port = 0;
};
using RackTargets = std::array<RackTarget, dual::kRacks>;

// One rack's connect has ended: its handle, 0 when it failed.
struct RackOpened {
  int rack = 0;
  unsigned int handle = 0;
};

}  // namespace

void BatteryEA::Slot_ConnectToServer() {
  if (connecting_) return;
  connecting_ = true;
  ui.pushButton_connect->setEnabled(false);
  RackOperation([this] {
    RackTargets targets;
    const struct {
      QLineEdit* ip;
      QLineEdit* port;
    } kRows[] = {{ui.lineEdit_serverIp, ui.lineEdit_port}, {ui.lineEdit_serverIp_2, ui.lineEdit_port_2}};
    for (int rack = 0; rack < dual::kRacks; ++rack) {
      if (!Selected(rack)) continue;
      RackTarget& t = targets[static_cast<std::size_t>(rack)];
      t.tried = true;
      t.port = kRows[rack].port->text().toInt();
      // Saved before the attempt, whatever its outcome.
      ipSetting.SaveIP(rack, kRows[rack].ip->text(), t.port);
      t.address = kRows[rack].ip->text().toLatin1();
    }
    if (!targets[0].tried && !targets[1].tried) {
      connecting_ = false;
      ui.pushButton_connect->setEnabled(true);
      return RackOperationDone();
    }
    rackJobs_->Run(
        [targets](kvpage::Job& job) {
          for (int rack = 0; rack < dual::kRacks; ++rack) {
            const RackTarget& t = targets[static_cast<std::size_t>(rack)];
            if (!t.tried) continue;
            // The library takes the low 16 bits of a port: a port out of
            // range would reach another one.
            const bool valid = t.port >= 1 && t.port <= 65535;
            // Held until the page takes it; closed at once when the page
            // disconnected meanwhile or went.
            const unsigned int h = valid ? job.Keep(Connect2Server(t.address.constData(), t.port)) : 0;
            job.Step(RackOpened{rack, h});
          }
        },
        [this] {
          connecting_ = false;
          if (!socketBat1 && !socketBat2) {
            ui.pushButton_connect->setEnabled(true);
            return RackOperationDone();
          }
          for (QWidget* w : {static_cast<QWidget*>(ui.pushButton_exitWarning),
                             static_cast<QWidget*>(ui.pushButton_startQuery), static_cast<QWidget*>(ui.checkBox_t)})
            w->setEnabled(true);
          RebuildSlotWidgets([this] { RackOperationDone(); });
        },
        // Each rack's outcome as soon as its connect has ended, and the
        // disconnect in use from the first connection on: it ends the rest.
        [this](RackOpened o) {
          rackJobs_->Adopt(o.handle);
          (o.rack == 0 ? socketBat1 : socketBat2) = o.handle;
          const char* kOk[] = {"电池模拟器1连接成功", "电池模拟器2连接成功"};
          const char* kFailed[] = {"电池模拟器1连接失败", "电池模拟器2连接失败"};
          AppendLog(QString::fromUtf8(o.handle ? kOk[o.rack] : kFailed[o.rack]));
          if (o.handle) ui.pushButton_disconnect->setEnabled(true);
        });
  });
}

void BatteryEA::Slot_DisConnect() {
  Slot_CloseQuery();
  // Results of rack work still under way belong to the old connections, and
  // so does what a connect under way opens; operations not yet begun go.
  rackJobs_->Forget();
  CancelLinked();
  pollInFlight_ = false;
  connecting_ = false;
  if (IsSocketConnect(socketBat1) || IsSocketConnect(socketBat2)) AppendLog(QString::fromUtf8("断开连接"));
  // Ends a rack call in progress at once.
  for (unsigned int* h : {&socketBat1, &socketBat2}) {
    if (*h) CloseSocket(*h);
    *h = 0;
  }
  ui.pushButton_disconnect->setEnabled(false);
  ui.pushButton_connect->setEnabled(true);
  for (QWidget* w : {static_cast<QWidget*>(ui.pushButton_exitWarning), static_cast<QWidget*>(ui.pushButton_startQuery),
                     static_cast<QWidget*>(ui.pushButton_closeQuery), static_cast<QWidget*>(ui.checkBox_t)})
    w->setEnabled(false);
}

void BatteryEA::Slot_StartQuery() {
  ui.pushButton_startQuery->setEnabled(false);
  ui.pushButton_closeQuery->setEnabled(true);
  queryTimer->start(kQueryIntervalMs);
}

void BatteryEA::Slot_CloseQuery() {
  ui.pushButton_startQuery->setEnabled(true);
  ui.pushButton_closeQuery->setEnabled(false);
  queryTimer->stop();
}

// --- the rack view ------------------------------------------------------------------

namespace {

struct RackVersions {
  std::array<bool, dual::kRacks> selected{};  // laid out, with empty slots when not asked
  std::array<bool, dual::kRacks> asked{};
  std::array<unsigned int, dual::kRacks> handles{};
  std::array<int, dual::kRacks> result{};
  std::array<std::array<std::uint8_t, kvrack::kSlots>, dual::kRacks> cardTypes{};
};

// One rack's version read has ended.
struct VersionRead {
  int rack = 0;
  int rc = 0;
};

}  // namespace

void BatteryEA::RebuildSlotWidgets(Then then) {
  RackVersions request;
  for (int rack = 0; rack < dual::kRacks; ++rack) {
    request.selected[rack] = Selected(rack);
    request.asked[rack] = Taking(rack);
    request.handles[rack] = Handle(rack);
  }
  rackJobs_->Run(
      [request](kvpage::Job& job) mutable {
        for (int rack = 0; rack < dual::kRacks; ++rack) {
          if (!request.asked[rack]) continue;
          BatteryVersionInfo info;
          request.result[rack] = GetBatteryVersionInfo(&info, request.handles[rack]);
          job.Step(VersionRead{rack, request.result[rack]});
          // A rack that did not answer shows empty slots.
          if (request.result[rack] <= 0) continue;
          for (int j = 0; j < kvrack::kSlots; ++j) request.cardTypes[rack][j] = info.slot[j].cardType;
        }
        return request;
      },
      [this, then](const RackVersions& v) {
        // What the view showed belongs to the racks before: it goes even
        // when no card list came.
        for (QWidget*& w : slotWidgets) {
          if (!w) continue;
          ui.gridLayout_info->removeWidget(w);
          w->deleteLater();
          w = nullptr;
        }
        powerSlots1.clear();
        powerSlots2.clear();
        ui.comboBox->clear();
        ui.comboBox->addItem(QStringLiteral("ALL"), kAllChoice);
        ui.comboBox_resis->blockSignals(true);
        ui.comboBox_resis->clear();
        ui.comboBox_resis->blockSignals(false);
        resisCardNo = -1;
        for (auto& files : resisFiles_) files.clear();
        std::vector<dual::ChannelRef> channels;
        int powerPanels = 0;
        for (int rack = 0; rack < dual::kRacks; ++rack) {
          if (!v.selected[rack]) continue;  // its positions stay empty
          for (int j = 0; j < kvrack::kSlots; ++j) {
            const int g = rack * kvrack::kSlots + j;
            const std::uint8_t type = v.cardTypes[rack][j];
            QWidget* panel = nullptr;
            if (type == KV_CARD_POWER || type == KV_CARD_ACTIVE_BALANCE) {
              const dual::ChannelRef a{rack, j + 1, 0}, b{rack, j + 1, 1};
              auto* p = new BELabel(dual::ChannelNumber(a), Qt::gray);
              p->SetChannel2No(dual::ChannelNumber(b));
              channels.push_back(a);
              channels.push_back(b);
              (rack == 0 ? powerSlots1 : powerSlots2).append(j);
              ++powerPanels;
              panel = p;
            } else if (type == KV_CARD_RESISTANCE) {
              panel = new BELabelResis(g + 1, Qt::gray);
              ui.comboBox_resis->addItem(QString::number(g + 1), g);
              resisCardNo = g + 1;
            }
            if (!panel) continue;
            slotWidgets[g] = panel;
            ui.gridLayout_info->addWidget(panel, rack, j);
          }
        }
        std::sort(channels.begin(), channels.end(), [](const dual::ChannelRef& a, const dual::ChannelRef& b) {
          return dual::ChannelNumber(a) < dual::ChannelNumber(b);
        });
        for (const dual::ChannelRef& c : channels) {
          const QString number = QString::number(dual::ChannelNumber(c));
          ui.comboBox->addItem(number, dual::Encode(c));
          channelVoltages[number] = 0;
        }
        totalVoltage = 0;
        disconnect(ui.comboBox_tNumber, &QComboBox::currentTextChanged, this, &BatteryEA::Slot_tNumberChanged);
        ui.comboBox_tNumber->clear();
        for (int n = 1; n <= 2 * powerPanels; ++n) ui.comboBox_tNumber->addItem(QString::number(n));
        connect(ui.comboBox_tNumber, &QComboBox::currentTextChanged, this, &BatteryEA::Slot_tNumberChanged);
        // The last count: every channel in series.
        if (powerPanels > 0) ui.comboBox_tNumber->setCurrentIndex(ui.comboBox_tNumber->count() - 1);
        // Neither rack gave its cards: there are no states to read.
        if (v.result[0] <= 0 && v.result[1] <= 0) return then();
        RefreshCardStatus([this, then] { RefreshResisFileList(then); });
      },
      [this](VersionRead r) {
        if (r.rc > 0) return;
        AppendLog(QString::fromUtf8("电池模拟器%1获取板卡信息失败").arg(r.rack + 1));
        ShowApiError(r.rc, kvpage::kContextGeneric);
      });
}

BELabel* BatteryEA::PowerPanel(int g) const {
  if (g < 0 || g >= slotWidgets.size()) return nullptr;
  QWidget* w = slotWidgets[g];
  return w && w->objectName() == QLatin1String("BELabel") ? static_cast<BELabel*>(w) : nullptr;
}

BELabelResis* BatteryEA::ResisPanel(int g) const {
  if (g < 0 || g >= slotWidgets.size()) return nullptr;
  QWidget* w = slotWidgets[g];
  return w && w->objectName() == QLatin1String("BELabelResis") ? static_cast<BELabelResis*>(w) : nullptr;
}

void BatteryEA::RefreshCardStatus(Then then) {
  RefreshPowerStatus([this, then] { RefreshResisStatus(then); });
}
