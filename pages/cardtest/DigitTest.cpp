// The function-card test page: construction, the connection, the slot-mask
// check and the reporting helpers the card operations share.
#include "DigitTest.h"

#include <QRegularExpression>
#include <QScrollArea>

#include "pages/common/ApiErrorText.h"
#include "pages/common/WheelGuard.h"

DigitTest::DigitTest(QWidget* parent) : QWidget(parent) {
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

// Results still on their way are dropped with the job runner; a call in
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

// The connection and its card reads run on a runner of their own, so that
// a disconnect can end them at once; the operations clicked after a connect
// still wait for it.
void DigitTest::Slot_tcpConnect() {
  jobs_.Queue([this] {
    connecting_ = true;
    const std::string address = ui.lineEdit_ip->text().toLatin1().toStdString();
    const unsigned int handle = socketId;
    link_.Run(
        [handle, address](kvpage::Job& job) {
          cardtest::Connection c = cardtest::Connect(handle, address);
          // A new connection is the page's only once it has taken it.
          if (!c.kept) c.handle = job.Keep(c.handle);
          return c;
        },
        [this](cardtest::Connection c) {
          if (!c.kept && c.handle != 0) link_.Adopt(c.handle);
          if (c.dropped) {
            // The rack closed the old connection: it is gone, start afresh.
            socketId = 0;
            ui.groupBox_digitReadVolt->setEnabled(false);
          }
          socketId = c.handle;
          if (c.kept)
            Log(U("网络已连接..."));
          else
            Log(c.handle != 0 ? U("网络连接成功。") : U("网络连接失败。"));
          if (socketId == 0) return ConnectDone();
          ConnectStatusReads(socketId);
        });
  });
}

// The configuration of the three card families, read once per connect for
// the log (and, for the digital card, to open the voltage read-back).
void DigitTest::ConnectStatusReads(unsigned int handle) {
  link_.Run([handle] { return cardtest::ReadDigitConfig(handle); }, [this, handle](int rc) {
    if (rc > 0) {
      ui.groupBox_digitReadVolt->setEnabled(true);
      Log(U("获取数字量板卡配置参数成功,ret:%1").arg(rc));
    } else {
      Log(U("获取数字量板卡配置参数失败，ret:%1").arg(rc));
    }
    link_.Run([handle] { return cardtest::ReadAnalogConfig(handle); }, [this, handle](int rc) {
      Log(rc > 0 ? U("获取模拟量板卡状态参数成功,ret:%1").arg(rc) : U("获取模拟量板卡状态参数失败，ret:%1").arg(rc));
      link_.Run([handle] { return cardtest::ReadChargeConfig(handle); }, [this](int rc) {
        Log(rc > 0 ? U("获取充电信号模拟板卡状态参数成功,ret:%1").arg(rc)
                   : U("获取充电信号模拟板卡状态参数失败，ret:%1").arg(rc));
        ConnectDone();
      });
    });
  });
}

void DigitTest::ConnectDone() {
  connecting_ = false;
  jobs_.Done();
}

// At once, also while a connect or an operation waits for the rack: a
// connect under way is dropped (a connection it still makes is closed when
// it comes), and closing the connection ends the call that waits on it,
// which then logs its failure. Operations clicked later find no connection.
void DigitTest::Slot_tcpDisConnect() {
  const bool connecting = connecting_;
  if (connecting) link_.Forget();
  if (socketId == 0) {
    Log(U("网络已断开..."));
  } else {
    // Closing takes no answer from the rack: it does not wait for one.
    CloseSocket(socketId);
    socketId = 0;
    ui.groupBox_digitReadVolt->setEnabled(false);
    Log(U("网络断开成功。"));
  }
  // Only now: the operations clicked after the connect find no connection.
  if (connecting) ConnectDone();
}

// --- shared helpers ----------------------------------------------------------------------------

void DigitTest::Refuse(const QString& why) {
  for (const QString& line : kvpage::RefusalLines(why)) Log(line);
}

QString DigitTest::SlotResultLine(const QString& head, const QString& fragment, const cardtest::SlotResults& r,
                                  int slotOffset) {
  QString line = head;
  for (int i = 0; i < r.Valid(); ++i)
    line += fragment.arg(static_cast<int>(r.items[static_cast<std::size_t>(i)].slot) + slotOffset)
                .arg(static_cast<std::int32_t>(r.items[static_cast<std::size_t>(i)].result));
  return line;
}

bool DigitTest::ReportSlotResults(const QString& success, const QString& failure, int slotOffset,
                                  const std::vector<std::uint8_t>& asked, const cardtest::SlotResults& r) {
  // The rack's slot byte, shown as a signed 8-bit number.
  auto shown = [slotOffset](std::uint8_t slot) { return static_cast<int>(static_cast<std::int8_t>(slot)) + slotOffset; };
  QString fragments;
  bool ok = r.n > 0;
  for (int i = 0; i < r.Valid(); ++i) {
    const SlotResult& item = r.items[static_cast<std::size_t>(i)];
    fragments += U("插槽号：%1，配置结果：%2;").arg(shown(item.slot)).arg(static_cast<std::int32_t>(item.result));
  }
  for (std::uint8_t slot : asked) {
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
  Log((ok ? success : failure.arg(r.n)) + fragments);
  return ok;
}

std::vector<std::uint8_t> DigitTest::MaskedSlots(const QLineEdit* mask) {
  std::vector<std::uint8_t> chosen;
  if (!IsSlotMaskValid(mask)) {
    Log(U("请选择需要配置的插槽..."));
    return chosen;
  }
  const int bits = mask->text().toInt(nullptr, 10);
  for (int b = 0; b < 8; ++b)
    if (bits & (1 << b)) chosen.push_back(static_cast<std::uint8_t>(b));
  return chosen;
}
