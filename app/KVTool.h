#pragma once

#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QString>

#include "pages/common/PageEnvironment.h"
#include "ui_KVTool.h"

class QAction;
class QCloseEvent;
class QToolBar;

// Main window: a bar of page buttons, the page area and the log pane.
class KVTool : public QMainWindow {
  Q_OBJECT
 public:
  // `env` tells the pages where to keep their files; the program passes the defaults.
  explicit KVTool(QWidget* parent = nullptr, kvpage::PageEnvironment env = {});
  ~KVTool() override;

  void AddPage(QWidget* page, QString title, QString iconPath);
  void CreatePages();
  void CreateToolBar();
  void DeletePages();
  void ShowPage(QWidget* page);

 public slots:
  void Slot_UpdateWidget();
  void Slot_SetTextLog(QString sLog);
  void Slot_About();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  friend class KVToolTestPeer;

  void FitToolBar(QToolBar* toolBar);
  void ArrangeSplitter();
  // Puts a page into a scroll area of its own; FrameOf gives what holds a
  // page in the window (the scroll area, or the page itself).
  void ScrollPage(QWidget* page);
  QWidget* FrameOf(QWidget* page) const;

  Ui::RavomaticClass ui;
  QList<QWidget*> m_pages;
  QList<QString> m_titles;
  QList<QString> m_iconPaths;
  QMap<QAction*, QWidget*> m_actionPage;
  QMap<QWidget*, QWidget*> m_frames;  // page -> its scroll area
  kvpage::PageEnvironment m_env;
};
