// The dual-simulator page's address file "ini.data": reading fixtures, and
// rewriting the lines of one endpoint.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <thread>
#include <vector>

#include "pages/easupply/LoadIPSetting.h"

namespace {

// The three address and port pairs in the order simulator 1, simulator 2, supply. The case table
// fills this struct by position, so reordering the fields would silently change what the cases
// expect.
struct Endpoints {
  QString b1;
  int p1;
  QString b2;
  int p2;
  QString ea;
  int pea;
};

// Collects the three pairs through the getters' output parameters. The port fields start without a
// value, so the comparisons depend on the getters writing the default where the file gives none.
Endpoints Read(const LoadIPSetting& s) {
  Endpoints e;
  s.GetBattery1IP(e.b1, e.p1);
  s.GetBattery2IP(e.b2, e.p2);
  s.GetEAPowerIP(e.ea, e.pea);
  return e;
}

// The default addresses come from the class's own constants; the default ports are written out in
// the cases as 8000 for the simulators and 5025 for the supply.
const QString kD1 = QString::fromLatin1(LoadIPSetting::kDefaultBattery1IP);
const QString kD2 = QString::fromLatin1(LoadIPSetting::kDefaultBattery2IP);
const QString kDea = QString::fromLatin1(LoadIPSetting::kDefaultEAPowerIP);

// Its ports 8001, 8002 and 5026 differ from the defaults, so a value that was read can be told
// from a default left in place. The save tests build their expected content by replacing exact
// lines of this text, so a change here must be carried over to those replace calls, which do
// nothing when their text is not found.
const char kFull[] =
    "# racks on the bench\n"
    "[battery]\n"
    "IP1=10.0.0.1\n"
    "Port1=8001\n"
    "IP2=10.0.0.2\n"
    "Port2=8002\n"
    "\n"
    "[eapower]\n"
    "IP=10.0.0.3\n"
    "Port=5026\n";

// Expects bare line feeds: a CR LF already in the text would become CR CR LF.
QByteArray Crlf(const char* lf) { return QByteArray(lf).replace("\n", "\r\n"); }

// Every test gets its own temporary folder, which is removed together with the fixture object, so
// no file carries over from one test to the next.
class AddressFile : public ::testing::Test {
 protected:
  // Replaces the content when the name exists already, which lets the loops reuse one file. The
  // file is opened without text mode, so line endings reach the disk as given, and it is closed on
  // return, before a caller hands the path to the reader.
  QString Write(const QByteArray& content, const QString& name = QStringLiteral("ini.data")) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    return path;
  }
  // The marker for a file that can't be opened keeps a missing file from comparing equal to an
  // empty one.
  static QByteArray Contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  QTemporaryDir dir;
};

// The expectations fix how sections bound the keys. Simulator lines count between "[battery]" and
// a later "[eapower]", and with either section missing nothing is read at all. Supply lines run
// from "[eapower]" to the end of the file, so in the case with the supply first, the IP1 and Port1
// lines below it give the supply its address and port 8001 while both simulators keep their
// defaults.
TEST_F(AddressFile, ReadsFixtures) {
  const struct {
    const char* name;
    QByteArray content;
    Endpoints expected;
  } kCases[] = {
      {"LF, section lines alone", kFull, {"10.0.0.1", 8001, "10.0.0.2", 8002, "10.0.0.3", 5026}},
      {"CR LF", Crlf(kFull), {"10.0.0.1", 8001, "10.0.0.2", 8002, "10.0.0.3", 5026}},
      {"blanks around keys and values",
       "[battery]\n  IP1 = 10.0.0.1 \nPort1 =  8001\t\n[eapower] main supply\n IP= 10.0.0.3\n",
       {"10.0.0.1", 8001, kD2, 8000, "10.0.0.3", 5025}},
      {"missing keys keep defaults", "[battery]\nIP1=10.0.0.1\n[eapower]\nPort=5030\n",
       {"10.0.0.1", 8000, kD2, 8000, kDea, 5030}},
      {"empty values keep defaults", "[battery]\nIP1=\nPort1=\n[eapower]\nIP=\nPort=\n",
       {kD1, 8000, kD2, 8000, kDea, 5025}},
      {"ports outside 1..65535 or no number",
       "[battery]\nPort1=abc\nPort2=70000\n[eapower]\nPort=0\n", {kD1, 8000, kD2, 8000, kDea, 5025}},
      {"negative port", "[battery]\nPort1=-5\n[eapower]\nPort=65535\n", {kD1, 8000, kD2, 8000, kDea, 65535}},
      {"the text after the last =", "[battery]\nIP1=old=10.0.0.9\n[eapower]\n", {"10.0.0.9", 8000, kD2, 8000, kDea, 5025}},
      {"a later line wins", "[battery]\nIP1=10.0.0.1\nIP1=10.0.0.7\n[eapower]\n",
       {"10.0.0.7", 8000, kD2, 8000, kDea, 5025}},
      {"no supply section: nothing read", "[battery]\nIP1=10.0.0.1\nPort1=8001\n", {kD1, 8000, kD2, 8000, kDea, 5025}},
      {"no battery section: nothing read", "IP1=10.0.0.1\n[eapower]\nIP=10.0.0.3\n",
       {kD1, 8000, kD2, 8000, kDea, 5025}},
      {"supply section first: it runs to the end", "[eapower]\nIP=10.0.0.3\n[battery]\nIP1=10.0.0.1\nPort1=8001\n",
       {kD1, 8000, kD2, 8000, "10.0.0.1", 8001}},
      {"section names are case-sensitive", "[Battery]\nIP1=10.0.0.1\n[eapower]\n", {kD1, 8000, kD2, 8000, kDea, 5025}},
      {"empty file", "", {kD1, 8000, kD2, 8000, kDea, 5025}},
      {"byte order mark before the first section", "\xEF\xBB\xBF[battery]\nIP1=10.0.0.1\n[eapower]\n",
       {"10.0.0.1", 8000, kD2, 8000, kDea, 5025}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The argument is evaluated first, so the file holds this case's content before the object is
    // built.
    const LoadIPSetting s(nullptr, Write(c.content));
    const Endpoints e = Read(s);
    EXPECT_EQ(e.b1, c.expected.b1);
    EXPECT_EQ(e.p1, c.expected.p1);
    EXPECT_EQ(e.b2, c.expected.b2);
    EXPECT_EQ(e.p2, c.expected.p2);
    EXPECT_EQ(e.ea, c.expected.ea);
    EXPECT_EQ(e.pea, c.expected.pea);
  }
  // A path without a file gives the defaults, as an empty file does.
  const LoadIPSetting missing(nullptr, dir.filePath(QStringLiteral("absent.data")));
  EXPECT_EQ(Read(missing).b1, kD1);
  EXPECT_EQ(Read(missing).pea, 5025);
}

// Kind 0 is simulator 1, kind 1 simulator 2 and kind 2 the supply. The result is true only where
// both the address and the port line were there to take the new values. False does not mean an
// untouched file: in the supply case without an IP line, the port still goes from 5026 to 5027.
TEST_F(AddressFile, SavesOnlyTheKindsLines) {
  const struct {
    const char* name;
    QByteArray before;
    int kind;
    const char* ip;
    int port;
    QByteArray after;
    bool result;
  } kCases[] = {
      {"simulator 1", kFull, 0, "127.0.0.5", 9001,
       QByteArray(kFull).replace("IP1=10.0.0.1", "IP1=127.0.0.5").replace("Port1=8001", "Port1=9001"), true},
      {"simulator 2 in a CR LF file keeps the CRs", Crlf(kFull), 1, "127.0.0.6", 9002,
       Crlf(kFull).replace("IP2=10.0.0.2\r", "IP2=127.0.0.6\r").replace("Port2=8002\r", "Port2=9002\r"), true},
      {"supply", kFull, 2, "127.0.0.7", 0,
       QByteArray(kFull).replace("IP=10.0.0.3", "IP=127.0.0.7").replace("Port=5026", "Port=0"), true},
      {"supply without its IP line: no line added", "[battery]\n[eapower]\nPort=5026", 2, "127.0.0.7", 5027,
       "[battery]\n[eapower]\nPort=5027", false},
      {"key line after the supply section", "[battery]\n[eapower]\nIP1=10.0.0.1\nPort1=1\n", 0, "127.0.0.5", 9,
       "[battery]\n[eapower]\nIP1=10.0.0.1\nPort1=1\n", false},
      {"no supply section: simulator lines stay", "[battery]\nIP1=10.0.0.1\nPort1=1\n", 0, "127.0.0.5", 9,
       "[battery]\nIP1=10.0.0.1\nPort1=1\n", false},
      {"a key with a blank before = is read but not rewritten", "[battery]\nIP1 =10.0.0.1\nPort1=1\n[eapower]\n", 0,
       "127.0.0.5", 9, "[battery]\nIP1 =10.0.0.1\nPort1=9\n[eapower]\n", false},
      // An empty key line is what a save of an empty field left: it takes
      // the next address, or every later start shows the default.
      {"an empty key line is rewritten", "[battery]\nIP1=\nPort1=1\n[eapower]\n", 0, "127.0.0.5", 9,
       "[battery]\nIP1=127.0.0.5\nPort1=9\n[eapower]\n", true},
      {"empty key lines in a CR LF file keep their CRs", Crlf("[battery]\nIP2=\nPort2=\n[eapower]\nIP=\nPort=\n"), 1,
       "127.0.0.6", 9, Crlf("[battery]\nIP2=127.0.0.6\nPort2=9\n[eapower]\nIP=\nPort=\n"), true},
      {"an empty supply key line is rewritten", "[battery]\n[eapower]\nIP=\r\nPort=5026\r\n", 2, "127.0.0.7", 5027,
       "[battery]\n[eapower]\nIP=127.0.0.7\r\nPort=5027\r\n", true},
      // The reader takes the last address given; the line with one is the
      // one rewritten.
      {"an empty key line before one with an address stays", "[battery]\nIP1=\nIP1=10.0.0.1\nPort1=1\n[eapower]\n", 0,
       "127.0.0.5", 9, "[battery]\nIP1=\nIP1=127.0.0.5\nPort1=9\n[eapower]\n", true},
      // An empty address names no device: the pair kept stays, port too.
      {"an empty address blanks nothing", kFull, 0, "", 9, kFull, false},
      {"a blank address blanks nothing", Crlf(kFull), 2, " \t ", 9, Crlf(kFull), false},
      {"an empty address leaves an empty key line", "[battery]\nIP1=\nPort1=1\n[eapower]\n", 0, "", 9,
       "[battery]\nIP1=\nPort1=1\n[eapower]\n", false},
      {"unknown kind", kFull, 3, "127.0.0.5", 9, kFull, false},
      {"a line break in the address", kFull, 0, "127.0.0.5\nIP2=1.2.3.4", 9, kFull, false},
      {"other bytes stay as they are", "\xEF\xBB\xBFremark \xFF\n[battery]\nIP1=a\nPort1=1\n[eapower]\n", 0, "b", 2,
       "\xEF\xBB\xBFremark \xFF\n[battery]\nIP1=b\nPort1=2\n[eapower]\n", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const QString path = Write(c.before);
    LoadIPSetting s(nullptr, path);
    EXPECT_EQ(s.SaveIP(c.kind, QString::fromUtf8(c.ip), c.port), c.result);
    // The whole file is compared, not just the two lines, so a changed line ending, a lost final
    // line or a touched foreign byte fails the case. Strings make a mismatch print as text.
    EXPECT_EQ(Contents(path).toStdString(), c.after.toStdString());
    // The same save again changes no byte.
    s.SaveIP(c.kind, QString::fromUtf8(c.ip), c.port);
    EXPECT_EQ(Contents(path).toStdString(), c.after.toStdString());
  }
}

TEST_F(AddressFile, SavedValuesAreReadBackButNotByTheSavingObject) {
  const QString path = Write(Crlf(kFull));
  LoadIPSetting s(nullptr, path);
  // The saves are asserted because the values read back below mean nothing unless all three
  // succeeded.
  ASSERT_TRUE(s.SaveIP(0, QStringLiteral("127.0.0.11"), 7001));
  ASSERT_TRUE(s.SaveIP(1, QStringLiteral("127.0.0.12"), 7002));
  ASSERT_TRUE(s.SaveIP(2, QStringLiteral("127.0.0.13"), 7003));
  const Endpoints old = Read(s);
  EXPECT_EQ(old.b1, "10.0.0.1") << "a save must not change what the object read";
  EXPECT_EQ(old.pea, 5026);
  // A new object on the same path sees the saved values, whereas the one above still answers with
  // what it read before the saves. The temporary lives until Read has returned, and the result
  // holds its own strings.
  const Endpoints again = Read(LoadIPSetting(nullptr, path));
  EXPECT_EQ(again.b1, "127.0.0.11");
  EXPECT_EQ(again.p1, 7001);
  EXPECT_EQ(again.b2, "127.0.0.12");
  EXPECT_EQ(again.p2, 7002);
  EXPECT_EQ(again.ea, "127.0.0.13");
  EXPECT_EQ(again.pea, 7003);
}

// The racks' and the supply's connects save on their own job threads, so
// saves of different kinds meet: each must read the file after the other
// wrote it, or it writes the other's old lines back.
TEST_F(AddressFile, SavesOfEveryKindAtOnceAllLand) {
  const QString path = Write(kFull);
  constexpr int kKinds = 3;
  for (int round = 1; round <= 30; ++round) {
    SCOPED_TRACE(round);
    // The counter is the starting line: a thread raises it and then waits until it reaches 3. It
    // is made anew in each round, since an old count of 3 would let the first thread through at
    // once.
    std::atomic<int> ready{0};
    std::atomic<int> saved{0};
    std::vector<std::thread> savers;
    // The kind is captured by value because the loop changes it while earlier threads already run.
    // The rest is captured by reference, which holds because the threads are joined before the
    // round's locals go away.
    for (int kind = 0; kind < kKinds; ++kind)
      savers.emplace_back([&, kind] {
        // All three read as close together as they can.
        ready.fetch_add(1);
        while (ready.load() < kKinds) std::this_thread::yield();
        // Round and kind are both encoded in the values, so a stale line shows whose it is: round
        // 7, kind 2 saves port 7002. The highest port, 30002 in round 30, stays within the range
        // the reader accepts.
        if (LoadIPSetting::SaveIP(path, kind, QStringLiteral("127.0.%1.%2").arg(round).arg(kind + 1),
                                  1000 * round + kind))
          saved.fetch_add(1);
      });
    for (std::thread& t : savers) t.join();
    EXPECT_EQ(saved.load(), kKinds);
    const QByteArray r = QByteArray::number(round);
    // Must follow the numbering used by the threads: the round followed by 000, 001 and 002 equals
    // 1000 * round + kind.
    const QByteArray expected = QByteArray(kFull)
                                    .replace("IP1=10.0.0.1", "IP1=127.0." + r + ".1")
                                    .replace("Port1=8001", "Port1=" + r + "000")
                                    .replace("IP2=10.0.0.2", "IP2=127.0." + r + ".2")
                                    .replace("Port2=8002", "Port2=" + r + "001")
                                    .replace("IP=10.0.0.3", "IP=127.0." + r + ".3")
                                    .replace("Port=5026", "Port=" + r + "002");
    // Stops at the first round that lost a save. The success count alone would not show it, as a
    // save can succeed and still overwrite another's lines.
    ASSERT_EQ(Contents(path).toStdString(), expected.toStdString()) << "a save wrote back lines read before another's";
    // Each round starts from the same file.
    Write(kFull);
  }
}

TEST_F(AddressFile, NoFileIsCreatedAndAFailedWriteKeepsTheOld) {
  const QString absent = dir.filePath(QStringLiteral("ini.data"));
  LoadIPSetting none(nullptr, absent);
  // A save only rewrites a file that exists; it neither creates one nor reports success.
  EXPECT_FALSE(none.SaveIP(0, QStringLiteral("127.0.0.5"), 9));
  EXPECT_FALSE(QFileInfo::exists(absent));

  // The file is rewritten through a temporary file beside it. A name at the
  // length limit leaves no room for the temporary file's name: the save
  // fails as in a folder without write access, whoever runs the test.
  const QString longName = QString(255 - 5, QLatin1Char('n')) + QStringLiteral(".data");
  // 250 letters and the five characters of ".data" make a name of 255.
  const QString path = Write(kFull, longName);
  // Shows that the long name itself can be created, so the failure below belongs to the save and
  // not to the fixture.
  ASSERT_EQ(Contents(path), QByteArray(kFull));
  LoadIPSetting s(nullptr, path);
  EXPECT_FALSE(s.SaveIP(0, QStringLiteral("127.0.0.5"), 9));
  EXPECT_EQ(Contents(path), QByteArray(kFull));

  if (::geteuid() != 0) {  // root writes into read-only folders
    const QString ro = dir.filePath(QStringLiteral("ro"));
    ASSERT_TRUE(QDir().mkpath(ro));
    QFile f(ro + QStringLiteral("/ini.data"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kFull);
    // Closing flushes the content to disk before the object and the later comparison read it.
    f.close();
    // Without write permission on the folder no new file can be made in it, though the existing
    // one can still be read.
    QFile::setPermissions(ro, QFile::ReadOwner | QFile::ExeOwner);
    LoadIPSetting r(nullptr, f.fileName());
    // An expectation rather than an assertion: an early return here would skip restoring the
    // permissions.
    EXPECT_FALSE(r.SaveIP(0, QStringLiteral("127.0.0.5"), 9));
    // Write permission has to come back, or the temporary folder could not be removed with the
    // fixture.
    QFile::setPermissions(ro, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(Contents(f.fileName()), QByteArray(kFull));
  }
}

}  // namespace
