#include "ProgramRun.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QScreen>
#include <QSocketNotifier>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <iterator>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "base/Finisher.h"

namespace kvapp {

ProgramTranslations::ProgramTranslations() {
  // qtbase's catalogue, not the qt_zh_CN meta catalogue: that one also pulls
  // in modules this program does not use, and loads nothing when one of
  // them is missing.
  qt_.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::location(QLibraryInfo::TranslationsPath));
  QCoreApplication::installTranslator(&qt_);
  // Installed last, so it is asked first.
  program_.load(QStringLiteral("KVTool_zh.qm"));
  QCoreApplication::installTranslator(&program_);
}

namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What the handler touches: the pipe's ends, made once and kept for the
// process (a handler still running on another thread as RunWindow returns
// writes to it all the same), and two lock-free counters.
int g_wake[2] = {-1, -1};
std::atomic<int> g_caught{0};
std::atomic<int> g_first{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler takes no lock");

extern "C" void OnEndSignal(int sig) {
  if (g_caught.fetch_add(1) > 0) _exit(128 + sig);
  g_first.store(sig);
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  const ssize_t ignored = write(g_wake[1], &byte, 1);
  static_cast<void>(ignored);
  errno = saved;
}

// SIGINT, SIGTERM and SIGHUP while it lives: the handler only counts and
// wakes the GUI thread through the pipe (Fd()), or ends the process at a
// second one. A signal that was ignored when the object was made (nohup's
// SIGHUP, the SIGINT of a script's background job) stays ignored.
class EndSignals {
 public:
  EndSignals() {
    if (g_wake[0] < 0 && pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
    Drain();
    g_caught = 0;
    g_first = 0;
    if (g_wake[0] < 0) return;
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    // Restarted where it can be: a signal lands on whichever thread runs.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int sig : kEndSignals) sigaddset(&action.sa_mask, sig);
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
      installed_[i] = sigaction(kEndSignals[i], nullptr, &before_[i]) == 0 && before_[i].sa_handler != SIG_IGN &&
                      sigaction(kEndSignals[i], &action, nullptr) == 0;
    }
  }
  ~EndSignals() {
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
      if (installed_[i]) sigaction(kEndSignals[i], &before_[i], nullptr);
  }
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  int Fd() const { return g_wake[0]; }
  void Drain() const {
    unsigned char bytes[16];
    if (g_wake[0] >= 0)
      while (read(g_wake[0], bytes, sizeof bytes) > 0) {
      }
  }
  // The first signal caught, 0 while none came.
  int First() const { return g_first.load(); }

 private:
  struct sigaction before_[std::size(kEndSignals)] = {};
  bool installed_[std::size(kEndSignals)] = {};
};

}  // namespace

int RunWindow(const std::function<std::unique_ptr<QWidget>()>& makeWindow) {
  // Before the window is made: a signal that comes before the event loop
  // runs waits in the pipe and closes the window once it does.
  const EndSignals endSignals;
  const ProgramTranslations translations;
  int rc = 0;
  {
    std::unique_ptr<QWidget> window = makeWindow();
    std::unique_ptr<QSocketNotifier> wake;
    if (endSignals.Fd() >= 0) {
      wake = std::make_unique<QSocketNotifier>(endSignals.Fd(), QSocketNotifier::Read);
      QObject::connect(wake.get(), &QSocketNotifier::activated, [&] {
        endSignals.Drain();
        // The ✕'s path. The loop ends with the last window; the explicit end
        // is for a window that would keep it going (a modal dialog in a loop
        // of its own), which a person closes before reaching the ✕.
        if (window->close()) QCoreApplication::quit();
      });
    }
    // Without a window manager (a bare X server) maximising does nothing:
    // the window then starts as large as the screen allows.
    if (QScreen* screen = QGuiApplication::primaryScreen()) window->resize(screen->availableSize());
    window->setWindowState(Qt::WindowMaximized);
    window->show();
    rc = QApplication::exec();
  }
  kvpage::FinishAll();
  // As a shell reports a program that a signal ended.
  if (const int sig = endSignals.First()) return 128 + sig;
  return rc;
}

}  // namespace kvapp
