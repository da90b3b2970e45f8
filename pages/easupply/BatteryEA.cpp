// The dual-simulator page's frame: construction, the choice of racks,
// connecting and disconnecting them, the rack view rebuilt from their card
// types, the monitoring timer, the log and the result-code texts.
#include "BatteryEA.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QRegularExpression>

#include <algorithm>
#include <string>

#include "BELabel.h"
#include "BELabelResis.h"
#include "pages/common/ApiErrorText.h"
#include "pages/common/NumberField.h"
#include "pages/common/WheelGuard.h"
#include "base/Finisher.h"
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
    : EmbeddedDialog(parent), ipSetting(nullptr, addressFile) {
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
  // A disconnect ends the racks' operations under way and waiting and the
  // poll's round, and the racks' halves of the linked runs still to come
  // (first, so that they are said before the clicks it finds waiting); the
  // supply's work goes on, and so do the linked runs' supply halves.
  for (kvpage::RackLink* link : {&socketBat1, &socketBat2}) {
    link->Serve([this] {
      LetGoLinked(dual::LinkSide::kRacks);
      racksOps.Forget();
    });
    link->Serve(queryTimer);
  }
  // A click a disconnect finds waiting for its turn is not lost unsaid.
  racksOps.LogUnsent([this](const QString& caption) { laterLog.Unsent(caption); });
  supplyOps.LogUnsent([this](const QString& caption) { laterLog.Unsent(caption, QString::fromUtf8("EA电源")); });
}

BatteryEA::~BatteryEA() {
  PageGoes(pageLog);
  // Then nothing of the runs reaches the page from here on. A pressed OFF
  // goes on to its end (its racks' connections held for it, the supply's
  // link shared with it); what an ON still had to send is not sent.
  linkedRunner.Leave();
  // Nothing more reaches the page; what a connect opened and the page never
  // took is closed. The racks' connections close with socketBat1 and
  // socketBat2, which end a rack call in progress at once; a connect under
  // way ends on its own, and what it opens then is closed.
  racksOps.Leave();
  // The supply's wait in progress ends at once; the link releases the
  // remote lock when the last work is done with it, off the window.
  supplyOps.Leave();
  eaClient->CutWait();
  kvpage::FinishLater([link = std::move(eaClient)]() mutable { link.reset(); });
}

void BatteryEA::InitMembers() {
  bat1Selected = bat2Selected = true;
  for (int g = 0; g < kPositions; ++g) slotWidgets.append(nullptr);
  resisChannelBoxes =
      ui.groupBox_20->findChildren<QCheckBox*>(QRegularExpression(QStringLiteral("checkBox_resisChannel\\d")));
  std::sort(resisChannelBoxes.begin(), resisChannelBoxes.end(), [](QCheckBox* a, QCheckBox* b) {
    return a->objectName().mid(21).toInt() < b->objectName().mid(21).toInt();
  });
}

void BatteryEA::InitUiState() {
  for (QWidget* w : RackControls()) w->setEnabled(false);
  ui.pushButton_closeQuery->setEnabled(false);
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

void BatteryEA::PageGoes(const kvpage::PageLog& say) {
  // In the order clicked; a click carried now takes over what it held
  // before its wait ends.
  const std::vector<std::pair<std::weak_ptr<LinkableClick>, LinkableKind>> waiting = std::move(waitingClicks);
  waitingClicks.clear();
  for (const auto& [weak, kind] : waiting) {
    const std::shared_ptr<LinkableClick> click = weak.lock();
    if (!click) continue;
    const bool pressedOff = kind.run && !kind.on && (linked || kind.side == Side::kSupply);
    if (pressedOff && linked) CarryLinked(*click, kind, false, true);
    else if (pressedOff) CarryOwn(*click, kind);
    else
      say.NotSent(QString::fromUtf8(kind.side == Side::kSupply ? "EA电源" : "功率板/主动均衡板") +
                           QString::fromUtf8(kind.what),
                       QString::fromUtf8("窗口已关闭"));
    racksOps.Cancel(click->ticket);
    if (click->supplyTicket) supplyOps.Cancel(click->supplyTicket);
  }
  // The supply's own settings still waiting for their turn are not sent
  // either; its 断开 goes on (it lets the supply go).
  supplyOps.EndWaiting([&say](const QString& caption) { say.NotSent(caption, QString::fromUtf8("窗口已关闭")); },
                       [this](kvpage::OperationQueue::Ticket t) { return t == eaFarewell; });
  // What an ON or a voltage still had to send is not sent; a pressed OFF
  // goes on to its end.
  linkedRunner.AsOne([this] {
    for (const std::shared_ptr<PageRun>& r : linkedRuns) r->run->WindowGone();
  });
  queryTimer.Stop();
  eaTimer.Stop();
}

void BatteryEA::SayInTurn(const QString& line) {
  QMetaObject::invokeMethod(this, [this, line] { AppendLog(line); }, Qt::QueuedConnection);
}

// Closing the dialog is the page's going; then the racks are disconnected,
// after the runs (a pressed OFF goes on to its end first). Shown again
// meanwhile, the page keeps its connections.
void BatteryEA::closeEvent(QCloseEvent* event) {
  PageGoes(laterLog);
  if (linkedRuns.empty()) {
    Slot_DisConnect();
  } else {
    Slot_CloseQuery();
    linkedRunner.AfterRuns([this] {
      if (!isVisible()) Slot_DisConnect();
    });
  }
  event->accept();
}

void BatteryEA::Slot_SelectBat1(bool b) { bat1Selected = b; }
void BatteryEA::Slot_SelectBat2(bool b) { bat2Selected = b; }

QList<QWidget*> BatteryEA::RackControls() const {
  return {ui.pushButton_disconnect, ui.pushButton_exitWarning, ui.pushButton_startQuery, ui.checkBox_t};
}

void BatteryEA::AppendLog(const QString& text) { emit Signal_SetTextLog(text); }

void BatteryEA::ShowApiError(int code, int kind) { pageLog.ApiError(code, kind); }

dual::RacksRead BatteryEA::PowerStatusRead() const {
  dual::RacksRead r;
  for (int rack = 0; rack < dual::kRacks; ++rack)
    if (Taking(rack)) r.Add(rack, Handle(rack));
  return r;
}

dual::RacksRead BatteryEA::ResisStatusRead() const {
  dual::RacksRead r;
  if (resisCardNo == -1) return r;
  for (int rack : ResisRacks()) r.Add(rack, Handle(rack));
  return r;
}

// --- connecting -----------------------------------------------------------------

namespace {

using CardTypes = std::array<std::array<std::uint8_t, kvrack::kSlots>, dual::kRacks>;

struct RackTarget {
  bool tried = false;
  std::string address;
  int port = 0;
  kvpage::NumberProblem portProblem = kvpage::NumberProblem::kNone;  // not tried, for this reason
  bool addressEmpty = false;                                         // not tried either
  // What the address file keeps: the fields as typed, the port as a number
  // (0 when it is none).
  QString savedAddress;
  int savedPort = 0;
};

struct ConnectRequest {
  QString addressFile;
  std::array<RackTarget, dual::kRacks> racks;
};

// What the connect read after the connections, for its show.
struct ConnectResult {
  bool connected = false;  // some rack's connection is open
  bool cardsRead = false;  // some rack gave its cards
  dual::PowerStatusAnswer power;
  dual::ResistanceStatusAnswer resistance;
  std::vector<dual::TableNames> tables;
};

}  // namespace

namespace {

using dualpage::ConnectStep;

// Each rack's connection, then the card list of each one connected (the
// rack view), then their cards' states and the resistance tables: the
// connections and the view as steps, the states as the result.
ConnectResult ConnectRacks(const ConnectRequest& r, kvpage::Job& job) {
  ConnectResult out;
  // Kept whatever comes of the attempt, before it (an empty address keeps
  // the one before); here, not on the window: the save waits for the disk.
  for (int rack = 0; rack < dual::kRacks; ++rack) {
    const RackTarget& t = r.racks[static_cast<std::size_t>(rack)];
    if (t.tried) LoadIPSetting::SaveIP(r.addressFile, rack, t.savedAddress, t.savedPort);
  }
  std::array<unsigned int, dual::kRacks> handles{};
  for (int rack = 0; rack < dual::kRacks; ++rack) {
    const RackTarget& t = r.racks[static_cast<std::size_t>(rack)];
    if (!t.tried) continue;
    // Let go during the rack before (断开, the page closed or gone): the
    // next one is not opened.
    if (job.Stale()) return out;
    ConnectStep opened;
    opened.rack = rack;
    opened.portProblem = t.portProblem;
    opened.addressEmpty = t.addressEmpty;
    if (t.portProblem == kvpage::NumberProblem::kNone && !t.addressEmpty)
      opened.handle = kvpage::RackLink::Open(job, t.address.c_str(), t.port);
    handles[static_cast<std::size_t>(rack)] = opened.handle;
    out.connected = out.connected || opened.handle != 0;
    job.Step(opened);
  }
  if (!out.connected) return out;
  ConnectStep cards;
  cards.what = ConnectStep::What::kCards;
  for (int rack = 0; rack < dual::kRacks; ++rack) {
    const unsigned int h = handles[static_cast<std::size_t>(rack)];
    if (!h) continue;
    BatteryVersionInfo info;
    const int rc = GetBatteryVersionInfo(&info, h);
    // A rack that did not answer shows empty slots.
    if (rc <= 0) {
      ConnectStep failed;
      failed.what = ConnectStep::What::kCardListFailed;
      failed.rack = rack;
      failed.rc = rc;
      job.Step(failed);
      continue;
    }
    out.cardsRead = true;
    for (int j = 0; j < kvrack::kSlots; ++j) cards.cardTypes[static_cast<std::size_t>(rack)][j] = info.slot[j].cardType;
  }
  job.Step(cards);
  // Neither rack gave its cards: there are no states to read.
  if (!out.cardsRead) return out;
  dual::RacksRead power, resistance;
  for (int rack = 0; rack < dual::kRacks; ++rack) {
    const unsigned int h = handles[static_cast<std::size_t>(rack)];
    if (!h) continue;
    power.Add(rack, h);
    const auto& types = cards.cardTypes[static_cast<std::size_t>(rack)];
    if (std::find(types.begin(), types.end(), KV_CARD_RESISTANCE) != types.end()) resistance.Add(rack, h);
  }
  out.power = dual::RefreshPowerStatus(power);
  if (resistance.racks.empty()) return out;
  out.resistance = dual::RefreshResisStatus(resistance);
  out.tables = dual::RefreshResisFileList(resistance);
  return out;
}

}  // namespace

namespace {

struct AddressRow {
  QLineEdit* ip;
  QLineEdit* port;
};

}  // namespace

void BatteryEA::BeginConnect() {
  if (!bat1Selected && !bat2Selected) return;  // nothing to connect
  // The view fills as this connect's racks give their cards.
  ClearSlotWidgets();
}

void BatteryEA::Slot_ConnectToServer() {
  BeginConnect();
  racksOps.Start(
      sender(),
      [this]() -> std::optional<ConnectRequest> {
        ConnectRequest r;
        r.addressFile = ipSetting.Path();
        const AddressRow kRows[] = {{ui.lineEdit_serverIp, ui.lineEdit_port},
                                    {ui.lineEdit_serverIp_2, ui.lineEdit_port_2}};
        for (int rack = 0; rack < dual::kRacks; ++rack) {
          if (!Selected(rack)) continue;
          RackTarget& t = r.racks[static_cast<std::size_t>(rack)];
          t.tried = true;
          t.savedAddress = kRows[rack].ip->text();
          t.savedPort = kRows[rack].port->text().toInt();
          // The library takes the low 16 bits of a port: a port out of
          // range would reach another one.
          qint64 port = 0;
          t.portProblem = kvpage::ReadInteger(kRows[rack].port->text(), 1, 65535, &port);
          t.port = static_cast<int>(port);
          t.address = kRows[rack].ip->text().toLatin1().toStdString();
          t.addressEmpty = kRows[rack].ip->text().trimmed().isEmpty();
        }
        if (!r.racks[0].tried && !r.racks[1].tried) return std::nullopt;
        return r;
      },
      &ConnectRacks,
      [this](const ConnectResult& r) {
        if (!r.connected) return;  // 连接 stays usable
        kvpage::SetUsable(ui.pushButton_connect, false, this);
        if (!r.cardsRead) return;
        ShowPowerStatus(r.power);
        if (resisCardNo == -1) return;
        ShowResisStatus(r.resistance);
        ShowResisFileList(r.tables);
      },
      [this](const ConnectStep& step) { ShowConnectStep(step); });
}

void BatteryEA::ShowConnectStep(const ConnectStep& step) {
  switch (step.what) {
    case ConnectStep::What::kOpened: {
      // The rack's connection is the page's now (0: none).
      RackLinkOf(step.rack).Take(0, step.handle, racksOps.Runner());
      const char* kOk[] = {"电池模拟器1连接成功", "电池模拟器2连接成功"};
      const char* kFailed[] = {"电池模拟器1连接失败", "电池模拟器2连接失败"};
      AppendLog(QString::fromUtf8(step.handle ? kOk[step.rack] : kFailed[step.rack]));
      if (step.addressEmpty) AppendLog(QString::fromUtf8("模拟器%1地址为空").arg(step.rack + 1));
      if (step.portProblem != kvpage::NumberProblem::kNone)
        AppendLog(QString::fromUtf8("模拟器%1端口").arg(step.rack + 1) + kvpage::ProblemText(step.portProblem, 1, 65535));
      if (!step.handle) return;
      // From the first connection on: 断开 ends the rest of the connect.
      for (QWidget* w : RackControls()) kvpage::SetUsable(w, true, this);
      return;
    }
    case ConnectStep::What::kCardListFailed:
      AppendLog(QString::fromUtf8("电池模拟器%1获取板卡信息失败").arg(step.rack + 1));
      ShowApiError(step.rc, kvpage::kContextGeneric);
      return;
    case ConnectStep::What::kCards:
      RebuildSlotWidgets(step.cardTypes);
      return;
  }
}

// At once, also during a connect or while a rack call waits for its answer:
// the racks' operations under way and waiting end (the racks' half of a
// linked run among them), and closing the connections ends the call that
// waits.
void BatteryEA::Slot_DisConnect() {
  Slot_CloseQuery();
  const bool live = IsSocketConnect(Handle(0)) || IsSocketConnect(Handle(1));
  // As one: a rack call that the closing of one connection wakes must not
  // find the other still usable.
  kvpage::RackLink::Drop({&socketBat1, &socketBat2});
  // A new connection's first failing poll is logged again.
  monitorFailing = false;
  if (live) AppendLog(QString::fromUtf8("断开连接"));
  // Taken out of use with the focus resting on the page, not handed to the
  // next button.
  for (QWidget* w : RackControls()) kvpage::SetUsable(w, false, this);
  kvpage::SetUsable(ui.pushButton_connect, true, this);
}

void BatteryEA::Slot_StartQuery() {
  kvpage::SetUsable(ui.pushButton_startQuery, false, this);
  ui.pushButton_closeQuery->setEnabled(true);
  queryTimer.Start(kQueryIntervalMs);
}

void BatteryEA::Slot_CloseQuery() {
  ui.pushButton_startQuery->setEnabled(true);
  kvpage::SetUsable(ui.pushButton_closeQuery, false, this);
  queryTimer.Stop();
}

// --- the rack view ------------------------------------------------------------------

void BatteryEA::ClearSlotWidgets() {
  for (QWidget*& w : slotWidgets) {
    if (!w) continue;
    ui.gridLayout_info->removeWidget(w);
    w->deleteLater();
    w = nullptr;
  }
  powerSlots1.clear();
  powerSlots2.clear();
  // As before any connection: no channel to name.
  ui.comboBox->clear();
  ui.comboBox->addItem(QStringLiteral("All"));
  ui.comboBox_resis->blockSignals(true);
  ui.comboBox_resis->clear();
  ui.comboBox_resis->blockSignals(false);
  resisCardNo = -1;
  for (auto& files : resisFiles) files.clear();
  ui.comboBox_resisFile->clear();
}

void BatteryEA::RebuildSlotWidgets(const std::array<std::array<std::uint8_t, kvrack::kSlots>, dual::kRacks>& cardTypes) {
  ClearSlotWidgets();
  ui.comboBox->clear();
  ui.comboBox->addItem(QStringLiteral("ALL"), kAllChoice);
  std::vector<dual::ChannelRef> channels;
  int powerPanels = 0;
  for (int rack = 0; rack < dual::kRacks; ++rack) {
    for (int j = 0; j < kvrack::kSlots; ++j) {
      const int g = rack * kvrack::kSlots + j;
      const std::uint8_t type = cardTypes[static_cast<std::size_t>(rack)][static_cast<std::size_t>(j)];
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
