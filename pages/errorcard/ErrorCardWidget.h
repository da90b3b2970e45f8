#pragma once

#include <QList>
#include <QString>

#include <kvdevice.h>

#include "pages/common/PageLog.h"
#include "pages/common/PageOperations.h"
#include "pages/common/core/RackLink.h"
#include "ui_ErrorCardWidget.h"
#include "widgets/EmbeddedDialog.h"

class QCheckBox;

// Dialog for one error-analysis card on a connection of its own: reads and
// writes the card's open-circuit, short-circuit and VSENSE switches and gives
// the card a new address. Each button is an operation (pages/common/
// PageOperations.h): the dialog reads its fields, the card's calls run off
// the window, and the dialog shows what came back; a card that does not
// answer leaves the window responsive, the clicked button out of use until
// its answer or time-out is logged. Reports through Signal_SetTextLog.
class ErrorCardWidget : public EmbeddedDialog {
  Q_OBJECT
 public:
  explicit ErrorCardWidget(QWidget* parent = nullptr);
  // Closes the dialog's connection to the card and returns; a call still
  // under way ends on its own, and a connection it makes then is closed.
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
  void ShowErrAnalyCardStatus(const unsigned char* reply);
  ErrAnalyCardStatusParams StatusFromBoxes() const;

  Ui::ErrorCardWidget ui;
  QList<QCheckBox*> openChannelBoxes;
  QList<QCheckBox*> plugChannelBoxes;
  QList<QCheckBox*> vsenseChannelBoxes;
  kvpage::PageLog pageLog{[this](const QString& line) { emit Signal_SetTextLog(line); }};
  // The card's connection; the dialog's going closes it (a call that waits
  // on it ends at once).
  kvpage::RackLink socketId{kvpage::RackLink::WhenPageGoes::kClose};
  // Last: it goes first, so nothing comes back to a dialog half gone.
  kvpage::PageOperations operations{this, &CloseSocket};
};
