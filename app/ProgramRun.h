#pragma once

#include <QTranslator>

#include <functional>
#include <memory>

class QWidget;

// The start and the end that KVTool and kvtool-page share.
namespace kvapp {

// The program's Chinese, installed while the object lives: Qt's own
// translation from Qt's translations folder (the buttons of message boxes,
// the buttons and labels of the file dialog Qt draws where the desktop
// offers none of its own) and the program's "KVTool_zh.qm" from the working
// directory. A file that
// is missing leaves its texts as they are: the program runs on in English
// dialogs or untranslated forms. A QCoreApplication must exist.
class ProgramTranslations {
 public:
  ProgramTranslations();
  ProgramTranslations(const ProgramTranslations&) = delete;
  ProgramTranslations& operator=(const ProgramTranslations&) = delete;

 private:
  QTranslator qt_;
  QTranslator program_;
};

// Installs the translations (ProgramTranslations), makes the window, shows
// it maximised and runs the event loop until it ends. Then the window goes,
// and what it and its pages handed to kvpage::FinishLater as they went (a
// job thread still in a reply wait) ends while the application is still
// there: left to the process's end, it would be joined by a static
// destructor after the application. Returns the event loop's exit code.
// A QApplication must exist.
int RunWindow(const std::function<std::unique_ptr<QWidget>()>& makeWindow);

}  // namespace kvapp
