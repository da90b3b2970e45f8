// Alarm reports of the control page: the callback the library calls, the
// single popup, and the process-lifetime object that carries the reports to
// the GUI thread (the library's callback has no user pointer).
#pragma once

#include <QObject>
#include <QString>

#include <string>

#include "MsgWidget.h"
#include "pages/simulator/core/alarm_report.h"

// Given to SetCallBackFun: runs on the library's processing thread, decodes
// a report and posts its text to the GUI thread; touches no widget.
void OnDeviceAlarmReport(unsigned char* frame, int length);

// Passes the frame to OnDeviceAlarmReport only when it is a whole report.
void CheckAlarmFrame(unsigned char* frame, int length);

// The popup, made (and shown) when there is none: on first use, or after it
// was closed and deleted.
MsgWidget* AlarmPopupInstance();

// Closes and deletes the popup; the next AlarmPopupInstance makes a new one.
void CloseAlarmPopup();

// Lives on the GUI thread for the whole process.
class AlarmRelay : public QObject {
  Q_OBJECT
 public:
  // Made on first use, which must be on the GUI thread (the page's
  // constructor does it before it registers the callback).
  static AlarmRelay& Instance();

  // From any thread: the text is shown on the GUI thread, in posting order.
  void Post(std::string text) { inbox_.Post(std::move(text)); }

 signals:
  // The popup asks the pages to re-read their cards (once per showing).
  void Signal_UpdateCardInformation();

 private:
  AlarmRelay();
  void ShowPending();
  void ShowLine(const QString& line);

  kvalarm::AlarmInbox inbox_;
};
