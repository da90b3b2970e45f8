#include "ErrorCardWidget.h"

#include <QCheckBox>

#include "pages/common/NumberField.h"

#include <array>
#include <utility>

namespace {

constexpr std::size_t kStatusReplySize = 13;
constexpr std::size_t kVersionReplySize = 21;  // 16 version bytes from offset 4

// Bytes as "02 31 08 ": two lower-case hex digits and a blank each.
QString HexBytes(const unsigned char* p, int n) {
  QString s;
  for (int i = 0; i < n; ++i) s += QStringLiteral("%1 ").arg(p[i], 2, 16, QLatin1Char('0'));
  return s;
}

QString HexByte(int v) { return QStringLiteral("%1 ").arg(v & 0xFF, 2, 16, QLatin1Char('0')); }

void SetChecked(const QList<QCheckBox*>& boxes, bool checked) {
  for (QCheckBox* b : boxes)
    if (b) b->setChecked(checked);
}

std::uint16_t MaskOf(const QList<QCheckBox*>& boxes) {
  std::uint16_t mask = 0;
  for (int i = 0; i < boxes.size() && i < 16; ++i)
    if (boxes[i] && boxes[i]->isChecked()) mask = static_cast<std::uint16_t>(mask | (1u << i));
  return mask;
}

// Boxes i and i + 8 from bit i of the low and the high byte.
void ShowMask(const QList<QCheckBox*>& boxes, unsigned char low, unsigned char high) {
  for (int i = 0; i < 8; ++i) {
    if (boxes[i]) boxes[i]->setChecked((low >> i) & 1);
    if (boxes[i + 8]) boxes[i + 8]->setChecked((high >> i) & 1);
  }
}

}  // namespace

ErrorCardWidget::ErrorCardWidget(QWidget* parent) : EmbeddedDialog(parent) {
  ui.setupUi(this);
  CollectChannelBoxes();
  ConnectSignals();
}

ErrorCardWidget::~ErrorCardWidget() {
  // Closing the handle ends a call that waits for the card at once. A
  // connection attempt cannot be cut short: it ends on the runner's thread,
  // and the connection it makes is closed then, the dialog never taking it.
  if (socketId != 0) CloseSocket(socketId);
}

void ErrorCardWidget::CollectChannelBoxes() {
  const struct {
    QString prefix;
    QList<QCheckBox*>* list;
  } families[] = {{QStringLiteral("checkBox_openChannel"), &openChannelBoxes},
                  {QStringLiteral("checkBox_plugChannel"), &plugChannelBoxes},
                  {QStringLiteral("checkBox_VsenseChannel"), &vsenseChannelBoxes}};
  for (const auto& f : families) {
    f.list->clear();
    for (int i = 0; i < 16; ++i) f.list->append(nullptr);
  }
  for (QCheckBox* box : findChildren<QCheckBox*>()) {
    const QString name = box->objectName();
    for (const auto& f : families) {
      if (!name.startsWith(f.prefix)) continue;
      bool ok = false;
      const int n = name.mid(f.prefix.size()).toInt(&ok);
      if (ok && n >= 1 && n <= 16) (*f.list)[n - 1] = box;
      break;
    }
  }
}

void ErrorCardWidget::ConnectSignals() {
  connect(ui.pushButton_connect, &QPushButton::clicked, this, &ErrorCardWidget::Slot_ConnectToErrAnalyCard);
  connect(ui.pushButton_disconnect, &QPushButton::clicked, this, &ErrorCardWidget::Slot_DisConnectToErrAnalyCard);
  connect(ui.pushButtonFormatConfig, &QPushButton::clicked, this, &ErrorCardWidget::Slot_SetErrAnalyCardFormatIp);
  connect(ui.pushButtonSetStatus, &QPushButton::clicked, this, &ErrorCardWidget::Slot_SetErrAnalyCardStatus);
  connect(ui.pushButtonGetStatus, &QPushButton::clicked, this, &ErrorCardWidget::Slot_GetErrAnalyCardStatus);
  connect(ui.radioButtonOpenAll, &QRadioButton::toggled, this, &ErrorCardWidget::Slot_SetOpenChecked);
  connect(ui.radioButtonPlugAll, &QRadioButton::toggled, this, &ErrorCardWidget::Slot_SetPlugChecked);
  connect(ui.radioButtonVsenseAll, &QRadioButton::toggled, this, &ErrorCardWidget::Slot_SetVsenseChecked);
  connect(ui.pushButton_getVer, &QPushButton::clicked, this, &ErrorCardWidget::Slot_GetErrAnalyCardVersion);
}

void ErrorCardWidget::AppendLog(const QString& line) { emit Signal_SetTextLog(line); }

void ErrorCardWidget::SetBusy(bool busy) {
  for (QPushButton* b : {ui.pushButton_connect, ui.pushButton_disconnect, ui.pushButtonFormatConfig,
                         ui.pushButtonSetStatus, ui.pushButtonGetStatus, ui.pushButton_getVer})
    b->setEnabled(!busy);
}

template <class Work, class Done>
void ErrorCardWidget::OnCard(Work work, Done done) {
  SetBusy(true);
  jobs_.Run(std::move(work), [this, done = std::move(done)](auto result) mutable {
    SetBusy(false);
    done(std::move(result));
  });
}

namespace {

struct Connected {
  bool wasUp = false;      // the dialog's connection is up: nothing done
  unsigned int handle = 0;  // the new connection; 0 when it failed
};

// A reply the library copies whole into a buffer of the caller's.
template <std::size_t N>
struct CardReply {
  int result = 0;
  std::array<unsigned char, N> bytes{};
};
template <std::size_t N>
CardReply<N> ReadCard(int (*read)(std::uint8_t*, unsigned int), unsigned int handle) {
  CardReply<N> r;
  r.result = read(r.bytes.data(), handle);
  return r;
}

struct AddressSet {
  int result = 0;
  bool closed = false;  // the connection was closed after the request
};

}  // namespace

void ErrorCardWidget::Slot_ConnectToErrAnalyCard() {
  const QByteArray address = ui.lineEditErrAnalyCardIp->text().trimmed().toLocal8Bit();
  qint64 port = 0;
  if (kvpage::ReadInteger(ui.lineEditErrAnalyCardPort->text(), 1, 65535, &port) != kvpage::NumberProblem::kNone) {
    AppendLog(tr("Port must be a number from 1 to 65535"));
    return;
  }
  const unsigned int old = socketId;
  OnCard(
      [address, port, old](kvpage::Job& job) {
        Connected c;
        if (IsSocketConnect(old)) {
          c.wasUp = true;
          return c;
        }
        CloseSocket(old);  // a connection the card dropped
        c.handle = job.Keep(Connect2Server(address.constData(), static_cast<int>(port)));
        return c;
      },
      [this](Connected c) {
        if (c.wasUp) return;
        if (c.handle != 0) jobs_.Adopt(c.handle);
        socketId = c.handle;
        AppendLog(c.handle != 0 ? tr("Connect to Device Successed") : tr("Connect to Device Failed"));
      });
}

// Also a connection the card dropped is closed and forgotten.
void ErrorCardWidget::Slot_DisConnectToErrAnalyCard() {
  const unsigned int handle = socketId;
  OnCard(
      [handle] {
        if (handle == 0) return false;
        CloseSocket(handle);
        return true;
      },
      [this](bool closed) {
        if (!closed) return;
        socketId = 0;
        AppendLog(tr("Disconnect Successed"));
      });
}

void ErrorCardWidget::Slot_GetErrAnalyCardStatus() {
  const unsigned int handle = socketId;
  OnCard([handle] { return ReadCard<kStatusReplySize>(GetErrAnalyCardStatusInfo, handle); },
      [this](CardReply<kStatusReplySize> r) {
        if (r.result <= 0) {
          AppendLog(tr("there is no ErrAnalyCard Status info"));
          return;
        }
        ShowErrAnalyCardStatus(r.bytes.data());
        AppendLog(tr("ErrAnalyCard Status Info:") + HexBytes(r.bytes.data(), static_cast<int>(kStatusReplySize)));
      });
}

void ErrorCardWidget::ShowErrAnalyCardStatus(const unsigned char* reply) {
  ui.checkBox_openGND->setChecked(reply[4] != 0);
  ui.checkBox_VsenseGND->setChecked(reply[9] != 0);
  ShowMask(openChannelBoxes, reply[5], reply[6]);
  ShowMask(plugChannelBoxes, reply[7], reply[8]);
  ShowMask(vsenseChannelBoxes, reply[10], reply[11]);
}

ErrAnalyCardStatusParams ErrorCardWidget::StatusFromBoxes() const {
  ErrAnalyCardStatusParams p;
  p.openGnd = ui.checkBox_openGND->isChecked() ? 1 : 0;
  p.openMask = MaskOf(openChannelBoxes);
  p.plugMask = MaskOf(plugChannelBoxes);
  p.vsenseGnd = ui.checkBox_VsenseGND->isChecked() ? 1 : 0;
  p.vsenseMask = MaskOf(vsenseChannelBoxes);
  return p;
}

void ErrorCardWidget::Slot_SetErrAnalyCardStatus() {
  const ErrAnalyCardStatusParams params = StatusFromBoxes();
  const unsigned int handle = socketId;
  OnCard(
      [params, handle] {
        unsigned char result[6] = {};
        return SetErrAnalyCardStatus2(params, result, handle);
      },
      [this](int r) {
        // The result is the card's own answer byte.
        if (r < 0)
          AppendLog(tr("there is no ErrAnalyCard Status result"));
        else
          AppendLog(tr("ErrAnalyCard Status result:") + HexByte(r));
      });
}

void ErrorCardWidget::Slot_SetErrAnalyCardFormatIp() {
  // Every octet is checked first: a value cut to 8 bits would send the card
  // to an address nobody typed.
  std::array<unsigned char, 4> ip{};
  QLineEdit* fields[] = {ui.lineEditIp1, ui.lineEditIp2, ui.lineEditIp3, ui.lineEditIp4};
  for (int i = 0; i < 4; ++i) {
    qint64 v = 0;
    const kvpage::NumberProblem problem = kvpage::ReadInteger(fields[i]->text(), 0, 255, &v);
    if (problem != kvpage::NumberProblem::kNone) {
      AppendLog(tr("IP config refused: every field must be a number from 0 to 255"));
      const QString why = problem == kvpage::NumberProblem::kEmpty        ? tr("IP field %1 is empty")
                          : problem == kvpage::NumberProblem::kNotInteger ? tr("IP field %1 is not a whole number")
                                                                          : tr("IP field %1 is not from 0 to 255");
      AppendLog(why.arg(i + 1));
      return;
    }
    ip[static_cast<std::size_t>(i)] = static_cast<unsigned char>(v);
  }
  const unsigned int handle = socketId;
  OnCard(
      [ip, handle] {
        AddressSet a;
        unsigned char result[6] = {};
        a.result = SetErrAnalyCardFormatIp(ip.data(), result, handle);
        // The card moves to its new address: this connection is done.
        if (handle != 0) {
          CloseSocket(handle);
          a.closed = true;
        }
        return a;
      },
      [this](AddressSet a) {
        if (a.result < 0)
          AppendLog(tr("there is no ErrAnalyCard ip config result"));
        else
          AppendLog(tr("ErrAnalyCard ip config result:") + HexByte(a.result));
        if (!a.closed) return;
        socketId = 0;
        AppendLog(tr("Disconnect Successed"));
      });
}

void ErrorCardWidget::Slot_GetErrAnalyCardVersion() {
  const unsigned int handle = socketId;
  OnCard([handle] { return ReadCard<kVersionReplySize>(GetErrAnalyCardVersionInfo, handle); },
      [this](CardReply<kVersionReplySize> r) {
        if (r.result <= 0) {
          AppendLog(tr("there is no ErrAnalyCard version info"));
          return;
        }
        // The card's bytes up to the first zero; only printable ones shown.
        QString version;
        for (std::size_t i = 4; i < 20 && r.bytes[i] != 0; ++i) {
          const unsigned char c = r.bytes[i];
          version += (c >= 0x20 && c < 0x7F) ? QChar(c) : QChar('?');
        }
        AppendLog(tr("ErrAnalyCard Version:") + version);
      });
}

void ErrorCardWidget::Slot_SetOpenChecked(bool checked) {
  ui.checkBox_openGND->setChecked(checked);
  SetChecked(openChannelBoxes, checked);
}

void ErrorCardWidget::Slot_SetPlugChecked(bool checked) { SetChecked(plugChannelBoxes, checked); }

void ErrorCardWidget::Slot_SetVsenseChecked(bool checked) {
  ui.checkBox_VsenseGND->setChecked(checked);
  SetChecked(vsenseChannelBoxes, checked);
}
