#include "RavomaticAlarm.h"

#include <QCoreApplication>
#include <QPointer>

namespace {
QPointer<MsgWidget>& Popup() {
  static QPointer<MsgWidget> popup;
  return popup;
}
}  // namespace

AlarmRelay::AlarmRelay()
    : inbox_([this] { QMetaObject::invokeMethod(this, [this] { ShowPending(); }, Qt::QueuedConnection); }) {}

AlarmRelay& AlarmRelay::Instance() {
  // Never deleted: a report may still be on its way when the pages are gone.
  static AlarmRelay* relay = new AlarmRelay();
  return *relay;
}

void AlarmRelay::ShowPending() {
  for (const std::string& text : inbox_.Take()) ShowLine(QString::fromStdString(text));
}

void AlarmRelay::ShowLine(const QString& line) {
  MsgWidget* popup = AlarmPopupInstance();
  // Adding a window flag hides a visible window: set it first, then decide
  // whether this report opens the popup (a popup just made was shown).
  if (!popup->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
    popup->setWindowFlags(popup->windowFlags() | Qt::WindowStaysOnTopHint);
  const bool wasVisible = popup->isVisible();
  popup->AppendMsg(line);
  if (!wasVisible) emit popup->Signal_Show();
}

MsgWidget* AlarmPopupInstance() {
  QPointer<MsgWidget>& popup = Popup();
  if (!popup) {
    popup = new MsgWidget();
    QObject::connect(popup, &MsgWidget::Signal_UpdateCardInformation, &AlarmRelay::Instance(),
                     &AlarmRelay::Signal_UpdateCardInformation);
    popup->show();
  }
  return popup;
}

void CloseAlarmPopup() {
  QPointer<MsgWidget>& popup = Popup();
  if (!popup) return;
  popup->close();
  popup->deleteLater();
  popup = nullptr;
}

void OnDeviceAlarmReport(unsigned char* frame, int length) {
  std::string text = kvalarm::AlarmReportText(frame, length);
  if (text.empty()) return;
  AlarmRelay::Instance().Post(std::move(text));
}

void CheckAlarmFrame(unsigned char* frame, int length) {
  if (kvalarm::IsAlarmFrame(frame, length)) OnDeviceAlarmReport(frame, length);
}
