// A Qt plugin the program tests load into KVTool and kvtool-page
// (QT_QPA_GENERIC_PLUGINS): once the program's event loop runs and its window
// shows, it prints one line on standard output with the window's title, how
// many translations were installed (Qt tells the application with one
// LanguageChange event for each translation it gets that is not empty) and
// what a message box's OK button reads. With KV_PROBE_CLOSE set it then
// closes the window, as a person ends the program.
#include <QApplication>
#include <QGenericPlugin>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class StartupProbe : public QObject {
 public:
  StartupProbe() {
    qApp->installEventFilter(this);
    QTimer::singleShot(0, this, [this] { Report(); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == qApp && event->type() == QEvent::LanguageChange) ++translations_;
    return false;
  }

 private:
  void Report() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || !(w->inherits("KVTool") || w->inherits("PageHost"))) continue;
      QMessageBox box;
      box.setStandardButtons(QMessageBox::Ok);
      std::printf("startup probe: window \"%s\" shown, translations %d, OK reads \"%s\"\n",
                  w->windowTitle().toUtf8().constData(), translations_,
                  box.button(QMessageBox::Ok)->text().toUtf8().constData());
      std::fflush(stdout);
      if (qEnvironmentVariableIsSet("KV_PROBE_CLOSE")) w->close();
      return;
    }
    QTimer::singleShot(20, this, [this] { Report(); });
  }
  int translations_ = 0;
};

}  // namespace

class StartupProbePlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "startup_probe.json")
 public:
  QObject* create(const QString& key, const QString&) override {
    return key.compare(QLatin1String("startupprobe"), Qt::CaseInsensitive) == 0 ? new StartupProbe : nullptr;
  }
};

#include "startup_probe.moc"
