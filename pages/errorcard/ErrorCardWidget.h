#pragma once

#include <QList>
#include <QString>

#include <functional>

#include "widgets/EmbeddedDialog.h"
#include "pages/common/PageJobs.h"
#include "kvdevice.h"
#include "ui_ErrorCardWidget.h"

class QCheckBox;

// Dialog for one error-analysis card on a connection of its own: reads and
// writes the card's open-circuit, short-circuit and VSENSE switches and gives
// the card a new address. The card's calls run on the dialog's job runner,
// so a card that does not answer leaves the window responsive; the action
// buttons are out of use while a call is under way. Reports through
// Signal_SetTextLog.
class ErrorCardWidget : public EmbeddedDialog {
  Q_OBJECT
 public:
  explicit ErrorCardWidget(QWidget* parent = nullptr);
  // Closes the dialog's connection to the card and returns; a call still
  // under way ends on the runner's thread, and a connection it makes then
  // is closed as well.
  ~ErrorCardWidget() override;

 signals:
  void Signal_SetTextLog(QString sLog);

 public slots:
  void Slot_GetErrAnalyCardStatus();
  void Slot_SetOpenChecked(bool checked);
  void Slot_SetPlugChecked(bool checked);
  void Slot_SetVsenseChecked(bool checked);
  void Slot_SetErrAnalyCardFormatIp();
  void Slot_SetErrAnalyCardStatus();
  void Slot_ConnectToErrAnalyCard();
  void Slot_DisConnectToErrAnalyCard();
  void Slot_GetErrAnalyCardVersion();

 private:
  friend class ErrorCardWidgetTestPeer;

  void CollectChannelBoxes();
  void ConnectSignals();
  void AppendLog(const QString& line);
  void ShowErrAnalyCardStatus(const unsigned char* reply);
  ErrAnalyCardStatusParams StatusFromBoxes() const;
  // Runs work on the job runner, then done with its result here; the action
  // buttons are out of use in between.
  template <class Work, class Done>
  void OnCard(Work work, Done done);
  void SetBusy(bool busy);

  Ui::ErrorCardWidget ui;
  QList<QCheckBox*> openChannelBoxes;
  QList<QCheckBox*> plugChannelBoxes;
  QList<QCheckBox*> vsenseChannelBoxes;
  unsigned int socketId = 0;
  // Last: it goes first, so nothing comes back to a dialog half gone.
  kvpage::PageJobs jobs_{&CloseSocket};
};
