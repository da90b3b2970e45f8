#pragma once

#include <functional>
#include <memory>

class QWidget;

// The start and the end that KVTool and kvtool-page share.
namespace kvapp {

// Installs the translation (looked up in the working directory; running
// without it is fine), makes the window, shows it maximised and runs the
// event loop until it ends. Then the window goes, and what it and its pages
// handed to kvpage::FinishLater as they went (a job thread still in a reply
// wait) ends while the application is still there: left to the process's
// end, it would be joined by a static destructor after the application.
// Returns the event loop's exit code. A QApplication must exist.
int RunWindow(const std::function<std::unique_ptr<QWidget>()>& makeWindow);

}  // namespace kvapp
