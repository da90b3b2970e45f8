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
//
// SIGINT, SIGTERM and SIGHUP, from before the window is made until RunWindow
// returns, end the program as the window's ✕ does: the first one closes the
// window (its closeEvent runs, the event loop ends, the work handed to
// FinishLater is waited for; one that comes before the loop runs does this
// once it runs, one that comes after the window went changes nothing of
// it), and RunWindow then returns 128 + that signal's number, as a shell
// reports a program a signal ended. A second one ends the process at once,
// with 128 + its number. A signal that was ignored when RunWindow began
// (nohup's SIGHUP) stays ignored. A test raises one in the process (raise(),
// kill(getpid(), ...) while the loop runs) or sends it to a child running
// RunWindow; in the process only the first, the second ends it.
// A QApplication must exist.
int RunWindow(const std::function<std::unique_ptr<QWidget>()>& makeWindow);

}  // namespace kvapp
