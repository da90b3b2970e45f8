#include "LoadIPSetting.h"

#include <QFile>
#include <QSaveFile>
#include <QList>

#include <mutex>

const char LoadIPSetting::kDefaultBattery1IP[] = "192.168.1.100";
const char LoadIPSetting::kDefaultBattery2IP[] = "192.168.1.101";
const char LoadIPSetting::kDefaultEAPowerIP[] = "192.168.1.200";

namespace {

constexpr int kSimulator1 = 0;
constexpr int kSimulator2 = 1;
constexpr int kSupply = 2;

using Lines = QList<QByteArray>;

// The file split at LF only, as bytes: a CR before the LF stays with its
// line, and lines a save does not replace go back byte for byte.
bool ReadLines(const QString& path, Lines* lines) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  *lines = f.readAll().split('\n');
  return true;
}

// First line whose trimmed text begins with the bracketed section name (a
// UTF-8 byte order mark before the first line does not count).
int FindSection(const Lines& lines, const char* name) {
  static const QByteArray kBom("\xEF\xBB\xBF");
  for (int i = 0; i < lines.size(); ++i) {
    const QByteArray line = i == 0 && lines[i].startsWith(kBom) ? lines[i].mid(kBom.size()) : lines[i];
    if (line.trimmed().startsWith(name)) return i;
  }
  return -1;
}

// The text after a line's last '=', trimmed; null when there is none.
QString ValueOf(const QString& line) {
  const int eq = line.lastIndexOf(QLatin1Char('='));
  return eq < 0 ? QString() : line.mid(eq + 1).trimmed();
}

void TakeAddress(const QString& line, QString* out) {
  const QString v = ValueOf(line);
  if (!v.isEmpty()) *out = v;
}

void TakePort(const QString& line, int* out) {
  bool ok = false;
  const int port = ValueOf(line).toInt(&ok);
  if (ok && port >= 1 && port <= 65535) *out = port;
}

// Replaces a line strictly between lo and hi (hi < 0: to the end) that
// begins with "key=", keeping its CR: the first that holds a value, else
// the first empty one (what a save of an empty field once left). False
// when none does.
bool Replace(Lines& lines, int lo, int hi, const QByteArray& key, const QString& value) {
  const QByteArray head = key + '=';
  const int end = hi < 0 ? lines.size() : hi;
  int empty = -1;
  int at = -1;
  for (int i = lo + 1; i < end && at < 0; ++i) {
    const QByteArray& line = lines[i];
    const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
    if (!text.startsWith(head)) continue;
    if (text.size() > head.size()) at = i;
    else if (empty < 0) empty = i;
  }
  if (at < 0) at = empty;
  if (at < 0) return false;
  QByteArray& line = lines[at];
  line = head + value.toUtf8() + (line.endsWith('\r') ? QByteArray("\r") : QByteArray());
  return true;
}

}  // namespace

LoadIPSetting::LoadIPSetting(QObject* parent, const QString& path) : QObject(parent), path_(path) {
  setting_.battery1IP = QString::fromLatin1(kDefaultBattery1IP);
  setting_.battery2IP = QString::fromLatin1(kDefaultBattery2IP);
  setting_.eaPowerIP = QString::fromLatin1(kDefaultEAPowerIP);
  ReadIP();
}

void LoadIPSetting::ReadIP() {
  Lines lines;
  if (!ReadLines(path_, &lines)) return;
  const int b = FindSection(lines, "[battery]");
  const int e = FindSection(lines, "[eapower]");
  if (b < 0 || e < 0) return;
  for (int i = b; i < e; ++i) {
    const QString line = QString::fromUtf8(lines[i]).trimmed();
    if (line.startsWith(QLatin1String("IP1"))) TakeAddress(line, &setting_.battery1IP);
    else if (line.startsWith(QLatin1String("Port1"))) TakePort(line, &setting_.battery1Port);
    else if (line.startsWith(QLatin1String("IP2"))) TakeAddress(line, &setting_.battery2IP);
    else if (line.startsWith(QLatin1String("Port2"))) TakePort(line, &setting_.battery2Port);
  }
  for (int i = e; i < lines.size(); ++i) {
    const QString line = QString::fromUtf8(lines[i]).trimmed();
    if (line.startsWith(QLatin1String("IP"))) TakeAddress(line, &setting_.eaPowerIP);
    else if (line.startsWith(QLatin1String("Port"))) TakePort(line, &setting_.eaPowerPort);
  }
}

void LoadIPSetting::GetBattery1IP(QString& ip, int& port) const {
  ip = setting_.battery1IP;
  port = setting_.battery1Port;
}

void LoadIPSetting::GetBattery2IP(QString& ip, int& port) const {
  ip = setting_.battery2IP;
  port = setting_.battery2Port;
}

void LoadIPSetting::GetEAPowerIP(QString& ip, int& port) const {
  ip = setting_.eaPowerIP;
  port = setting_.eaPowerPort;
}

bool LoadIPSetting::SaveIP(int kind, const QString& ip, int port) { return SaveIP(path_, kind, ip, port); }

bool LoadIPSetting::SaveIP(const QString& path, int kind, const QString& ip, int port) {
  // A line break in a value would write lines of its own into the file.
  if (ip.contains(QLatin1Char('\n')) || ip.contains(QLatin1Char('\r'))) return false;
  // An empty address names no device: the address kept, and its port with
  // it, stay for the next start.
  if (ip.trimmed().isEmpty()) return false;
  static std::mutex saving;
  const std::lock_guard<std::mutex> turn(saving);
  Lines lines;
  if (!ReadLines(path, &lines)) return false;
  const Lines before = lines;
  const int b = FindSection(lines, "[battery]");
  const int e = FindSection(lines, "[eapower]");
  const QString portText = QString::number(port);
  bool saved = false;
  switch (kind) {
    case kSimulator1:
    case kSimulator2: {
      const QByteArray n = QByteArray::number(kind + 1);
      // Both keys must lie before the supply section.
      if (e < 0) break;
      const bool a = Replace(lines, b, e, "IP" + n, ip);
      const bool p = Replace(lines, b, e, "Port" + n, portText);
      saved = a && p;
      break;
    }
    case kSupply: {
      if (e < 0) break;
      const bool a = Replace(lines, e, -1, "IP", ip);
      const bool p = Replace(lines, e, -1, "Port", portText);
      saved = a && p;
      break;
    }
    default:
      break;
  }
  if (lines == before) return saved;
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly)) return false;
  QByteArray data;
  for (int i = 0; i < lines.size(); ++i) data += (i ? "\n" : "") + lines[i];
  if (out.write(data) != data.size()) {
    out.cancelWriting();
    return false;
  }
  return out.commit() && saved;
}
