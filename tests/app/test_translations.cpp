// Qt's own dialogs in the program's language: after the translation set-up
// both programs run (kvapp::ProgramTranslations), a message box as the pages
// show one and the pages' file chooser read Chinese on their buttons and
// labels, and fit a 1366x768 screen with nothing cut. The screenshots go to
// $KV_SCREENSHOT_DIR, or screenshots/ in this build folder.
#include <QAbstractButton>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/ProgramRun.h"
#include "pages/common/PageEnvironment.h"
#include "tests/support/qt_page_test.h"
#include "tests/support/qt_screen.h"

namespace {

// What a dialog showed before it was closed.
struct Seen {
  QStringList buttons;  // the visible buttons' texts
  QStringList labels;   // the visible labels' texts
  QStringList undersized, clipped;
  bool fits = false;  // within the screen's free area
  QString shot;
};

Seen Look(QWidget* dialog, const QRect& screen, const QString& shotName) {
  Seen s;
  for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
    if (b->isVisibleTo(dialog) && !b->text().isEmpty()) s.buttons << b->text();
  for (QLabel* l : dialog->findChildren<QLabel*>())
    if (l->isVisibleTo(dialog) && !l->text().isEmpty()) s.labels << l->text();
  // A list's header is a scroll area of its own, one row high: Qt's minimum
  // for scroll areas (room for two scroll bars) does not apply to it.
  for (const QString& line : kvtest::UndersizedWidgets(dialog))
    if (!line.contains(QLatin1String("(QHeaderView)"))) s.undersized << line;
  s.clipped = kvtest::ClippedWidgets(dialog);
  s.fits = screen.contains(dialog->frameGeometry());
  s.shot = kvtest::SaveShot(dialog, shotName, KV_SCREENSHOT_DEFAULT_DIR);
  return s;
}

class QtDialogs : public ::testing::Test {
 protected:
  kvtest::ScreenSize screen_{QSize(1366, 768)};
  kvapp::ProgramTranslations translations_;
};

// The total-voltage page's refusal of its query interval, as the page builds
// it: its one button reads 确定 and closes it.
TEST_F(QtDialogs, MessageBoxButtonReadsChinese) {
  QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("查询时间不合法！"),
                  QMessageBox::Ok);
  Seen seen;
  kvtest::ModalCloser closer([&](QWidget* w) {
    seen = Look(w, screen_.Available(), QStringLiteral("qt_message_box"));
    kvtest::ModalCloser::PressButton(QStringLiteral("确定"))(w);
  });
  const int pressed = box.exec();
  ASSERT_TRUE(closer.seen);
  EXPECT_EQ(closer.title, QStringLiteral("提示"));
  EXPECT_TRUE(closer.text.contains(QStringLiteral("查询时间不合法！"))) << closer.text.toStdString();
  EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("确定")});
  EXPECT_EQ(pressed, QMessageBox::Ok) << "the button read 确定 was pressed";
  EXPECT_TRUE(seen.fits);
  EXPECT_TRUE(seen.undersized.isEmpty()) << seen.undersized.join('\n').toStdString();
  EXPECT_TRUE(seen.clipped.isEmpty()) << seen.clipped.join('\n').toStdString();
}

// The file chooser the pages open (the one Qt draws: this platform has no
// dialog of its own): its buttons and the labels of its fields read
// Chinese, English none.
TEST_F(QtDialogs, FileDialogReadsChinese) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Seen seen;
  kvtest::ModalCloser closer([&](QWidget* w) {
    seen = Look(w, screen_.Available(), QStringLiteral("qt_file_dialog"));
    kvtest::ModalCloser::PressButton(QStringLiteral("取消"))(w);
  });
  const QStringList chosen =
      kvpage::ChooseWithDialog({nullptr, QStringLiteral("选择文件"), dir.path(), QStringLiteral("*.csv")});
  ASSERT_TRUE(closer.seen);
  EXPECT_EQ(closer.title, QStringLiteral("选择文件"));
  EXPECT_EQ(closer.className, QStringLiteral("QFileDialog"));
  EXPECT_TRUE(chosen.isEmpty()) << "cancelled";
  for (const char* text : {"打开(&O)", "取消"})
    EXPECT_TRUE(seen.buttons.contains(QString::fromUtf8(text))) << text << " in " << seen.buttons.join(", ").toStdString();
  for (const char* text : {"查找范围：", "文件名称(&N)：", "文件类型："})
    EXPECT_TRUE(seen.labels.contains(QString::fromUtf8(text))) << text << " in " << seen.labels.join(", ").toStdString();
  for (const char* english : {"&Open", "Open", "Cancel"})
    EXPECT_FALSE(seen.buttons.contains(QString::fromUtf8(english))) << english;
  for (const char* english : {"Look in:", "File &name:", "Files of type:"})
    EXPECT_FALSE(seen.labels.contains(QString::fromUtf8(english))) << english;
  EXPECT_TRUE(seen.fits);
  EXPECT_TRUE(seen.undersized.isEmpty()) << seen.undersized.join('\n').toStdString();
  EXPECT_TRUE(seen.clipped.isEmpty()) << seen.clipped.join('\n').toStdString();
}

}  // namespace
