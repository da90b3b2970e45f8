#include "MsgWidget.h"

#include <QCoreApplication>
#include <QTimer>

#include "widgets/WindowPlacement.h"

namespace {
// Delay between showing the popup and asking the page to refresh its cards.
constexpr int kUpdateDelayMs = 10;
}  // namespace

MsgWidget::MsgWidget(QWidget* parent) : QWidget(parent, Qt::WindowFlags()) {
  ui.setupUi(this);
  setWindowFlags(Qt::FramelessWindowHint);
  connect(this, &MsgWidget::Signal_Show, this, &MsgWidget::Slot_Show, Qt::AutoConnection);
  kvwindow::PlaceWhenShown(this);
  // It stays on top once an alarm showed it: a dialog the program waits on
  // stays reachable above it (the popup has no control of its own, and that
  // dialog blocks 退出警告).
  kvwindow::KeepModalDialogsAbove(this);

  // A visible parentless window would otherwise keep the event loop running
  // after the main window has closed.
  setAttribute(Qt::WA_QuitOnClose, false);
  if (QCoreApplication* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, &MsgWidget::CloseAndRelease);
}

MsgWidget::~MsgWidget() = default;

void MsgWidget::AppendMsg(const QString& line) {
  ui.label->setText(ui.label->text() + QLatin1Char('\n') + line);
}

void MsgWidget::SetMsgList(const QStringList& lines) {
  QString text;
  for (const QString& line : lines) text += QLatin1Char('\t') + line + QLatin1Char('\n');
  ui.label->setText(text);
}

void MsgWidget::CloseWith(QObject* owner) {
  if (owner) connect(owner, &QObject::destroyed, this, &MsgWidget::CloseAndRelease);
}

void MsgWidget::Slot_ExitMsg() {
  ui.label->setText(QString());
  hide();
}

void MsgWidget::Slot_Show() {
  show();
  // The timer belongs to this popup: it dies with it and fires on its thread.
  QTimer::singleShot(kUpdateDelayMs, this, [this] { emit Signal_UpdateCardInformation(); });
}

void MsgWidget::CloseAndRelease() {
  close();
  deleteLater();
}
