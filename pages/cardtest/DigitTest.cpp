// The function-card test page: construction, the connection, the slot-mask
// check and the reporting helpers the card operations share.
#include "DigitTest.h"

#include <QRegularExpression>
#include <QScrollArea>

#include <optional>
#include <string>

#include "pages/common/WheelGuard.h"

DigitTest::DigitTest(QWidget* parent) : QWidget(parent) {
  // A disconnect ends the connect (a connection it still makes is closed);
  // what waits on the rack fails when the connection closes and says so,
  // and what was clicked after the connect runs then, without one.
  socketId.Serve([this] { operations.Cancel(connectTicket); });
  ui.setupUi(this);
  InitDigitTab();
  InitAnalogTab();
  InitChargeTab();
  ArrangeLayout();
  // The tabs scroll: the wheel scrolls them past the boxes.
  kvpage::KeepWheelForScrolling(this);
}

namespace {

// A scroll area that asks for all its widget wants (QScrollArea caps its
// wish at 24 lines of text), so a window that has the room shows the tab
// whole and only a smaller one scrolls.
class TabScrollArea : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  QSize sizeHint() const override {
    const QSize frame(2 * frameWidth(), 2 * frameWidth());
    return widget() ? widget()->sizeHint() + frame : QScrollArea::sizeHint();
  }
};

}  // namespace

// Beyond the form: each tab scrolls where the window is too small for it, so
// every widget keeps at least its minimum size while the tabs and the
// connection row stay in sight.
void DigitTest::ArrangeLayout() {
  const int current = ui.tabWidget->currentIndex();
  for (int i = 0; i < ui.tabWidget->count(); ++i) {
    QWidget* tab = ui.tabWidget->widget(i);
    const QString text = ui.tabWidget->tabText(i);
    ui.tabWidget->removeTab(i);
    auto* area = new TabScrollArea;
    area->setObjectName(QStringLiteral("scrollArea_") + tab->objectName());
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(tab);
    ui.tabWidget->insertTab(i, area, text);
  }
  ui.tabWidget->setCurrentIndex(current);
}

// Results still on their way are dropped with the operations; a call in
// progress ends on its own, and the connection stays open.
DigitTest::~DigitTest() = default;

bool DigitTest::IsSlotMaskValid(const QLineEdit* edit) {
  // Anchored at both ends: with "^...$" a text ending in a line break, "3\n",
  // would pass as 3.
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[1-9][0-9]{0,2}")));
  const QString text = edit->text();
  if (!pattern.match(text).hasMatch()) return false;
  const int value = text.toInt(nullptr, 10);
  return value > 0 && value < 256;
}

// --- connection --------------------------------------------------------------------------

namespace {

struct ConnectRequest {
  std::string address;
  kvpage::LinkHandle handle;  // the page's connection
};

}  // namespace

// An operation like the others, so that those clicked after it wait for
// it: the connection (shown as soon as it is open), then the three card
// families' configuration, read for the log (and, for the digital card, to
// open the voltage read-back).
void DigitTest::Slot_tcpConnect() {
  connectTicket = operations.Start(
      sender(),
      [this] {
        return std::make_optional(ConnectRequest{ui.lineEdit_ip->text().toLatin1().toStdString(), socketId.Handle()});
      },
      [](const ConnectRequest& r, kvpage::Job& job) { return cardtest::ConnectAndReadCards(job, r.handle, r.address); },
      [this](const cardtest::ConnectStep& last) { ShowConnectStep(last); },
      [this](const cardtest::ConnectStep& step) { ShowConnectStep(step); });
}

void DigitTest::ShowConnectStep(const cardtest::ConnectStep& step) {
  using Step = cardtest::ConnectStep;
  switch (step.what) {
    case Step::kConnection: {
      const cardtest::Connection& c = step.connection;
      if (c.kept) return pageLog(U("网络已连接..."));
      // The new connection is the page's now; one the rack dropped goes
      // with the read-back it had opened.
      socketId.Take(0, c.handle, operations.Runner());
      if (c.dropped) kvpage::SetUsable(ui.groupBox_digitReadVolt, false, this);
      return pageLog(c.handle != 0 ? U("网络连接成功。") : U("网络连接失败。"));
    }
    case Step::kDigitConfig:
      if (step.rc <= 0) return pageLog(U("获取数字量板卡配置参数失败，ret:%1").arg(step.rc));
      ui.groupBox_digitReadVolt->setEnabled(true);
      return pageLog(U("获取数字量板卡配置参数成功,ret:%1").arg(step.rc));
    case Step::kAnalogConfig:
      return pageLog(step.rc > 0 ? U("获取模拟量板卡状态参数成功,ret:%1").arg(step.rc)
                                 : U("获取模拟量板卡状态参数失败，ret:%1").arg(step.rc));
    case Step::kChargeConfig:
      return pageLog(step.rc > 0 ? U("获取充电信号模拟板卡状态参数成功,ret:%1").arg(step.rc)
                                 : U("获取充电信号模拟板卡状态参数失败，ret:%1").arg(step.rc));
  }
}

// At once, also while a connect or an operation waits for the rack: a
// connect under way ends (a connection it still makes is closed when it
// comes), and closing the connection ends the call that waits on it, which
// then logs its failure. Operations clicked after find no connection.
void DigitTest::Slot_tcpDisConnect() {
  // Closing takes no answer from the rack: it does not wait for one.
  if (!socketId.Drop()) return pageLog(U("网络已断开..."));
  kvpage::SetUsable(ui.groupBox_digitReadVolt, false, this);
  pageLog(U("网络断开成功。"));
}

// --- shared helpers ----------------------------------------------------------------------------

QString DigitTest::SlotResultLine(const QString& head, const QString& fragment, const cardtest::SlotResults& r,
                                  int slotOffset) {
  QString line = head;
  for (int i = 0; i < r.Valid(); ++i)
    line += fragment.arg(static_cast<int>(r.items[static_cast<std::size_t>(i)].slot) + slotOffset)
                .arg(static_cast<std::int32_t>(r.items[static_cast<std::size_t>(i)].result));
  return line;
}

bool DigitTest::ReportSlotResults(const QString& success, const QString& failure, int slotOffset,
                                  const cardtest::SlotResults& r) {
  // The rack's slot byte, shown as a signed 8-bit number.
  auto shown = [slotOffset](std::uint8_t slot) { return static_cast<int>(static_cast<std::int8_t>(slot)) + slotOffset; };
  QString fragments;
  bool ok = r.n > 0;
  for (int i = 0; i < r.Valid(); ++i) {
    const SlotResult& item = r.items[static_cast<std::size_t>(i)];
    fragments += U("插槽号：%1，配置结果：%2;").arg(shown(item.slot)).arg(static_cast<std::int32_t>(item.result));
  }
  for (std::uint8_t slot : r.asked) {
    int answer = -1;
    for (int i = 0; i < r.Valid() && answer < 0; ++i)
      if (r.items[static_cast<std::size_t>(i)].slot == slot) answer = i;
    if (answer < 0) {
      ok = false;
      // A request that went out and got no answer from this slot.
      if (r.n >= 0) fragments += U("插槽号：%1，未应答;").arg(shown(slot));
    } else if (r.items[static_cast<std::size_t>(answer)].result != 0) {
      ok = false;
    }
  }
  pageLog((ok ? success : failure.arg(r.n)) + fragments);
  return ok;
}

std::vector<std::uint8_t> DigitTest::MaskedSlots(const QLineEdit* mask) {
  std::vector<std::uint8_t> chosen;
  if (!IsSlotMaskValid(mask)) {
    pageLog(U("请选择需要配置的插槽..."));
    return chosen;
  }
  const int bits = mask->text().toInt(nullptr, 10);
  for (int b = 0; b < 8; ++b)
    if (bits & (1 << b)) chosen.push_back(static_cast<std::uint8_t>(b));
  return chosen;
}
