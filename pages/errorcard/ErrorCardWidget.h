#pragma once

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "widgets/EmbeddedDialog.h"
#include "pages/common/core/JobThread.h"
#include "kvdevice.h"
#include "ui_ErrorCardWidget.h"

class QCheckBox;

// Dialog for one error-analysis card on a connection of its own: reads and
// writes the card's open-circuit, short-circuit and VSENSE switches and gives
// the card a new address. The card's calls run on a thread of the dialog, so
// a card that does not answer leaves the window responsive; the action
// buttons are disabled while a call is under way. Reports through
// Signal_SetTextLog.
class ErrorCardWidget : public EmbeddedDialog {
  Q_OBJECT
 public:
  explicit ErrorCardWidget(QWidget* parent = nullptr);
  // Closes the dialog's connection to the card and returns; a call still
  // under way ends on the dialog's thread, and a connection it makes then
  // is closed as well.
  ~ErrorCardWidget() override;

  // True while a call to the card is under way.
  bool Busy() const { return busy_; }
  // The library's handle of the connection to the card; 0 without one.
  unsigned int SocketId() const { return link_->socketId; }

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
  void CollectChannelBoxes();
  void ConnectSignals();
  void AppendLog(const QString& line);
  void ShowErrAnalyCardStatus(const unsigned char* reply);
  ErrAnalyCardStatusParams StatusFromBoxes() const;
  // What the dialog's calls share with it: they may outlive the dialog.
  struct CardLink {
    std::atomic<unsigned int> socketId{0};
    std::mutex mu;        // held while a call hands its result to the dialog
    bool closed = false;  // the dialog is going: no more calls, no results
    // Closes the handle, if any; true when it did.
    bool Close();
  };
  // Runs call on the dialog's thread, then done with its result on the GUI
  // thread; the action buttons stay disabled in between.
  void RunOnCard(std::function<int(CardLink&)> call, std::function<void(int)> done);
  void SetBusy(bool busy);

  Ui::ErrorCardWidget ui;
  QList<QCheckBox*> openChannelBoxes;
  QList<QCheckBox*> plugChannelBoxes;
  QList<QCheckBox*> vsenseChannelBoxes;
  std::shared_ptr<CardLink> link_;
  bool busy_ = false;
  std::shared_ptr<kvpage::JobThread> jobs_;
};
