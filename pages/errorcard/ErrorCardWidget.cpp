#include "ErrorCardWidget.h"

#include <QCheckBox>

#include <array>
#include <optional>
#include <utility>

#include "pages/common/NumberField.h"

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
  socketId.Serve([this] { operations.Forget(); });
  // A click a disconnect finds waiting for its turn is not lost unsaid; this
  // dialog logs in English.
  operations.LogUnsent([this](const QString& caption) { pageLog(tr("\"%1\" not sent: disconnected").arg(caption)); });
}

ErrorCardWidget::~ErrorCardWidget() = default;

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

namespace {

struct ConnectRequest {
  QByteArray address;
  int port = 0;          // 0: the field holds no port
  kvpage::LinkHandle old;  // the dialog's connection
};

struct Connected {
  bool wasUp = false;       // the dialog's connection is up: nothing done
  bool refused = false;     // the port was no port: nothing tried
  unsigned int handle = 0;  // the new connection; 0 when it failed
};

// A reply the library copies whole into a buffer of the caller's.
template <std::size_t N>
struct CardReply {
  int result = 0;
  std::array<unsigned char, N> bytes{};
};
template <std::size_t N>
CardReply<N> ReadCard(int (*read)(std::uint8_t*, unsigned int), const kvpage::LinkHandle& handle) {
  CardReply<N> r;
  r.result = read(r.bytes.data(), handle);
  return r;
}

struct StatusWrite {
  ErrAnalyCardStatusParams params;
  kvpage::LinkHandle handle;
};

struct AddressWrite {
  std::array<unsigned char, 4> ip{};
  kvpage::LinkHandle handle;
};

}  // namespace

// While the connection is up, nothing is done or said, whatever the fields
// hold. One the card dropped is closed when this connect ends (nothing can
// reach the card on it), so that after a refused or failed connect the
// dialog holds no connection. A port that is no port is refused at once
// when no connection stands; otherwise the work first asks whether the
// connection is up.
void ErrorCardWidget::Slot_ConnectToErrAnalyCard() {
  const auto refusePort = [this] { pageLog(tr("Port must be a number from 1 to 65535")); };
  operations.Start(
      sender(),
      [this, refusePort]() -> std::optional<ConnectRequest> {
        ConnectRequest r{ui.lineEditErrAnalyCardIp->text().trimmed().toLocal8Bit(), 0, socketId.Handle()};
        qint64 port = 0;
        if (kvpage::ReadInteger(ui.lineEditErrAnalyCardPort->text(), 1, 65535, &port) == kvpage::NumberProblem::kNone)
          r.port = static_cast<int>(port);
        else if (r.old == 0) {
          refusePort();
          return std::nullopt;
        }
        return r;
      },
      [](ConnectRequest& r, kvpage::Job& job) {
        Connected c;
        c.wasUp = IsSocketConnect(r.old);
        c.refused = !c.wasUp && r.port == 0;
        if (!c.wasUp && !c.refused) c.handle = kvpage::RackLink::Open(job, r.address.constData(), r.port);
        return c;
      },
      [this, refusePort](const Connected& c) {
        if (c.wasUp) return;
        // The connection the card dropped is closed (replaced by the new one
        // or by none); nothing could reach the card on it any more.
        socketId.Take(0, c.handle, operations.Runner());
        if (c.refused) return refusePort();
        pageLog(c.handle != 0 ? tr("Connect to Device Successed") : tr("Connect to Device Failed"));
      });
}

// At once, also while a call waits for the card (it ends with the
// connection); also a connection the card dropped is closed and forgotten.
void ErrorCardWidget::Slot_DisConnectToErrAnalyCard() {
  if (socketId.Drop()) pageLog(tr("Disconnect Successed"));
}

void ErrorCardWidget::Slot_GetErrAnalyCardStatus() {
  operations.Start(
      sender(), [this] { return std::make_optional(socketId.Handle()); },
      [](const kvpage::LinkHandle& handle) { return ReadCard<kStatusReplySize>(GetErrAnalyCardStatusInfo, handle); },
      [this](const CardReply<kStatusReplySize>& r) {
        if (r.result <= 0) return pageLog(tr("there is no ErrAnalyCard Status info"));
        ShowErrAnalyCardStatus(r.bytes.data());
        pageLog(tr("ErrAnalyCard Status Info:") + HexBytes(r.bytes.data(), static_cast<int>(kStatusReplySize)));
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
  operations.Start(
      sender(), [this] { return std::make_optional(StatusWrite{StatusFromBoxes(), socketId.Handle()}); },
      [](const StatusWrite& w) {
        unsigned char result[6] = {};
        return SetErrAnalyCardStatus2(w.params, result, w.handle);
      },
      [this](int r) {
        // The result is the card's own answer byte.
        if (r < 0) return pageLog(tr("there is no ErrAnalyCard Status result"));
        pageLog(tr("ErrAnalyCard Status result:") + HexByte(r));
      });
}

void ErrorCardWidget::Slot_SetErrAnalyCardFormatIp() {
  operations.Start(
      sender(),
      [this]() -> std::optional<AddressWrite> {
        // Every octet is checked first: a value cut to 8 bits would send the
        // card to an address nobody typed.
        AddressWrite w;
        QLineEdit* fields[] = {ui.lineEditIp1, ui.lineEditIp2, ui.lineEditIp3, ui.lineEditIp4};
        for (int i = 0; i < 4; ++i) {
          qint64 v = 0;
          const kvpage::NumberProblem problem = kvpage::ReadInteger(fields[i]->text(), 0, 255, &v);
          if (problem != kvpage::NumberProblem::kNone) {
            const QString why = problem == kvpage::NumberProblem::kEmpty        ? tr("IP field %1 is empty")
                                : problem == kvpage::NumberProblem::kNotInteger ? tr("IP field %1 is not a whole number")
                                                                                : tr("IP field %1 is not from 0 to 255");
            pageLog({tr("IP config refused: every field must be a number from 0 to 255"), why.arg(i + 1)});
            return std::nullopt;
          }
          w.ip[static_cast<std::size_t>(i)] = static_cast<unsigned char>(v);
        }
        w.handle = socketId.Handle();
        return w;
      },
      [](AddressWrite& w) {
        unsigned char result[6] = {};
        return SetErrAnalyCardFormatIp(w.ip.data(), result, w.handle);
      },
      [this](int r) {
        if (r < 0)
          pageLog(tr("there is no ErrAnalyCard ip config result"));
        else
          pageLog(tr("ErrAnalyCard ip config result:") + HexByte(r));
        // The card moves to its new address: this connection is done.
        if (socketId.Close()) pageLog(tr("Disconnect Successed"));
      });
}

void ErrorCardWidget::Slot_GetErrAnalyCardVersion() {
  operations.Start(
      sender(), [this] { return std::make_optional(socketId.Handle()); },
      [](const kvpage::LinkHandle& handle) { return ReadCard<kVersionReplySize>(GetErrAnalyCardVersionInfo, handle); },
      [this](const CardReply<kVersionReplySize>& r) {
        if (r.result <= 0) return pageLog(tr("there is no ErrAnalyCard version info"));
        // The card's bytes up to the first zero; only printable ones shown.
        QString version;
        for (std::size_t i = 4; i < 20 && r.bytes[i] != 0; ++i) {
          const unsigned char c = r.bytes[i];
          version += (c >= 0x20 && c < 0x7F) ? QChar(c) : QChar('?');
        }
        pageLog(tr("ErrAnalyCard Version:") + version);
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
