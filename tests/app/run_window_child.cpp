// A program that ends as KVTool and kvtool-page do (kvapp::RunWindow), with a
// window that hands slow work to kvpage::FinishLater as it goes, as the dual
// page does with a pressed linked OFF; test_program_run sends it signals. It
// says what happens on standard output, one line each: "running" once the
// event loop runs, "closing" from the window's closeEvent, "window gone"
// from its destructor, "work begun" and "work ended" from the work, which
// waits for a line on standard input between the two. The first argument
// says what else it does:
//   waits         nothing
//   raises SIG    raises signal SIG before the window shows
//   closes        closes its window once the loop runs, as its ✕ does
//   dialog        opens a modal dialog once the loop runs ("dialog shown")
//   ignores SIG   starts with signal SIG ignored, as nohup starts a program
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <signal.h>

#include "app/ProgramRun.h"
#include "base/Finisher.h"

namespace {

void Say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

class ClosingWindow : public QWidget {
 public:
  ~ClosingWindow() override {
    Say("window gone");
    kvpage::FinishLater([] {
      Say("work begun");
      char line[16];
      static_cast<void>(std::fgets(line, sizeof line, stdin));
      Say("work ended");
    });
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    Say("closing");
    event->accept();
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  const char* mode = argc > 1 ? argv[1] : "waits";
  const int sig = argc > 2 ? std::atoi(argv[2]) : 0;
  // Whatever the test's runner was started with, the signals start as a
  // program's do.
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
  if (std::strcmp(mode, "ignores") == 0) signal(sig, SIG_IGN);
  QApplication app(argc, argv);
  return kvapp::RunWindow([&] {
    auto window = std::make_unique<ClosingWindow>();
    QWidget* w = window.get();
    if (std::strcmp(mode, "raises") == 0) {
      raise(sig);
    } else if (std::strcmp(mode, "closes") == 0) {
      QTimer::singleShot(0, w, [w] { w->close(); });
    } else if (std::strcmp(mode, "dialog") == 0) {
      QTimer::singleShot(0, w, [] {
        QDialog dialog;
        QTimer::singleShot(0, &dialog, [] { Say("dialog shown"); });
        dialog.exec();
      });
    } else {
      QTimer::singleShot(0, w, [] { Say("running"); });
    }
    return window;
  });
}
