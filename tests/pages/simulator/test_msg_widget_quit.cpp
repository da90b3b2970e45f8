// Closing the main window while the alarm popup is shown must end the
// program: the parentless popup may not keep the event loop alive, and it
// is closed and released when the application quits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "pages/simulator/MsgWidget.h"

TEST(MsgWidgetQuit, ClosingTheMainWindowEndsTheProgramWhilePopupIsShown) {
  ASSERT_TRUE(QApplication::quitOnLastWindowClosed());
  QWidget mainWindow;
  mainWindow.show();
  QPointer<MsgWidget> popup = new MsgWidget();
  popup->AppendMsg("fan 2 failed");
  popup->setWindowFlags(popup->windowFlags() | Qt::WindowStaysOnTopHint);
  popup->Slot_Show();
  ASSERT_TRUE(popup->isVisible());

  bool popupShownAtClose = false;
  bool popupVisibleAfterQuit = true;
  bool hung = false;
  QTimer::singleShot(0, &mainWindow, [&] {
    popupShownAtClose = popup && popup->isVisible();
    mainWindow.close();
  });
  QTimer::singleShot(5000, qApp, [&] {
    hung = true;
    QCoreApplication::quit();
  });
  QApplication::exec();
  popupVisibleAfterQuit = popup && popup->isVisible();

  EXPECT_TRUE(popupShownAtClose);
  EXPECT_FALSE(hung) << "event loop still running 5 s after the main window closed";
  EXPECT_FALSE(popupVisibleAfterQuit) << "popup still shown after the application quit";
  EXPECT_TRUE(popup.isNull()) << "popup not released when the application quit";
  delete popup.data();
}
