#pragma once

#include <QObject>
#include <QString>

// The dual-simulator page's three network endpoints, read from the address
// file "ini.data" (in the working directory unless a path is given) when
// constructed, and written back line by line when the page connects.
//
//   [battery]        IP1=, Port1=, IP2=, Port2=   the two simulators
//   [eapower]        IP=, Port=                   the supply (to the end of the file)
//
// LF and CR LF files read alike; other lines are kept as they are.
class LoadIPSetting : public QObject {
  Q_OBJECT
 public:
  static const char kDefaultBattery1IP[];
  static const char kDefaultBattery2IP[];
  static const char kDefaultEAPowerIP[];
  static constexpr int kDefaultBatteryPort = 8000;
  static constexpr int kDefaultEAPowerPort = 5025;

  explicit LoadIPSetting(QObject* parent = nullptr, const QString& path = QStringLiteral("ini.data"));

  // Reads the file over the defaults; missing or empty keys and ports
  // outside 1..65535 keep them. Run by the constructor.
  void ReadIP();

  // What the file held at construction (a save does not change these).
  void GetBattery1IP(QString& ip, int& port) const;
  void GetBattery2IP(QString& ip, int& port) const;
  void GetEAPowerIP(QString& ip, int& port) const;

  // Rewrites the address and port lines of kind 0 (simulator 1), 1
  // (simulator 2) or 2 (supply) in the file, through a temporary file and a
  // rename; each line keeps its own line end, and no line is added (an
  // empty key line takes the value). True when both lines are in the file
  // and hold the values now; false when the file is missing, a line is
  // missing, the address is empty or blank (nothing is changed), a value
  // holds a line break, or the file could not be written (it then keeps its
  // old content).
  bool SaveIP(int kind, const QString& ip, int port);
  // The same for the file at path, from any thread: a connect saves off the
  // window (the save waits for the disk), and saves of the racks' and the
  // supply's connects take turns, so that neither writes back lines it read
  // before the other's.
  static bool SaveIP(const QString& path, int kind, const QString& ip, int port);

  QString Path() const { return path_; }

 private:
  struct IPSetting {
    QString battery1IP;
    int battery1Port = kDefaultBatteryPort;
    QString battery2IP;
    int battery2Port = kDefaultBatteryPort;
    QString eaPowerIP;
    int eaPowerPort = kDefaultEAPowerPort;
  };
  IPSetting setting_;
  QString path_;
};
