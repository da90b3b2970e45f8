// Renders the control page form once per card page to PNG for review and
// checks that each page shows all of its widgets inside the page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "ui_BatteryWidget.h"

namespace {

QString OutputDir() {
  const QString env = qEnvironmentVariable("KV_SCREENSHOT_DIR");
  return env.isEmpty() ? QStringLiteral(KV_SCREENSHOT_DEFAULT_DIR) : env;
}

// Every visible widget below `top` lies inside its parent, so nothing is
// cut off by the frame of the group or page it stands in.
void ExpectNothingClipped(QWidget* top) {
  const std::string topName = top->objectName().toStdString();
  for (QWidget* w : top->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(top) || w->isWindow() || w->objectName().isEmpty() ||
        w->objectName().startsWith(QLatin1String("qt_")))
      continue;
    QWidget* parent = w->parentWidget();
    EXPECT_TRUE(parent->rect().contains(w->geometry()))
        << topName << ": " << w->objectName().toStdString() << " at " << w->x() << "," << w->y() << " "
        << w->width() << "x" << w->height() << " leaves " << parent->objectName().toStdString() << " of "
        << parent->width() << "x" << parent->height();
  }
}

TEST(CardPageScreenshots, EveryCardPageRendersInsideTheFrame) {
  // The program's target desktop draws its Chinese texts in a 9-point font;
  // the platform default here is 12 points, which no fixed-size page fits.
  const QFont appFont = QApplication::font();
  QApplication::setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 9));
  QWidget root;
  Ui::BatteryWidget ui;
  ui.setupUi(&root);
  // The main window shows its pages maximised; render at a common desktop width.
  root.resize(1280, root.height());
  root.show();
  QApplication::processEvents();

  const QString dir = OutputDir();
  ASSERT_TRUE(QDir().mkpath(dir)) << dir.toStdString();
  for (int i = 0; i < ui.stackedWidget->count(); ++i) {
    ui.comboBox_cardType->setCurrentIndex(i);
    ui.stackedWidget->setCurrentIndex(i);
    ui.stackedWidget_information->setCurrentIndex(ui.comboBox_cardType->currentText() == QString::fromUtf8("系统配置") ? 1 : 0);
    QApplication::processEvents();
    QWidget* page = ui.stackedWidget->currentWidget();

    ExpectNothingClipped(page);

    const QString file = QDir(dir).filePath(QStringLiteral("card_page_%1_%2.png").arg(i).arg(page->objectName()));
    const QPixmap shot = root.grab();
    ASSERT_TRUE(shot.save(file, "PNG")) << file.toStdString();
    const QImage back(file);
    EXPECT_EQ(back.size(), root.size()) << file.toStdString();
  }
  ExpectNothingClipped(ui.groupBox_4);
  QApplication::setFont(appFont);
}

}  // namespace
