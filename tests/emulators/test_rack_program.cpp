// The rack-emulator program: options, serving, clean exit on signals.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_program.h"
#include "raw_client.h"

namespace {

using namespace std::chrono_literals;
using rackemu_test::Bytes;
using rackemu_test::RawClient;

using emutest::PortOf;

// The rack-emulator program in a child process.
class Program : public emutest::ChildProgram {
 public:
  explicit Program(std::vector<std::string> args) : ChildProgram(RACK_EMULATOR_PATH, std::move(args)) {}
};

// Each signal gets its own child process. The client is still connected when the signal arrives,
// so the program has to end with status 0 without waiting for its peer to leave, and the client
// has to see its connection end.
TEST(RackProgram, ServesUntilSignalledAndExitsCleanly) {
  for (int sig : {SIGTERM, SIGINT}) {
    // Port 0 lets the kernel pick a free port, so the test must read the "listening" line to learn
    // where to connect.
    Program p({"--listen", "127.0.0.1:0", "--cards", "3,8,4,6,5,7,10,12", "--verbose"});
    const std::string line = p.ReadLineWith("listening on 127.0.0.1:");
    ASSERT_FALSE(line.empty()) << "signal " << sig << ": " << p.out;
    RawClient c(PortOf(line));
    ASSERT_TRUE(c.Connected());
    ASSERT_TRUE(c.Send(rackemu_test::ClockRequest(2024, 3, 5, 14, 7, 9)));
    // The reply has the layout of the request: 02, command 13, a low-byte-first count of 1, one
    // data byte 00 and the closing 03.
    EXPECT_EQ(c.ReadFrame(), (Bytes{0x02, 0x13, 0x01, 0x00, 0x00, 0x03})) << "signal " << sig;
    p.Signal(sig);
    EXPECT_EQ(p.Wait(), 0) << "signal " << sig << "\n" << p.err;
    EXPECT_TRUE(c.WaitForEof()) << "signal " << sig;
    // The request carries seven data bytes: 2024 is 0x07E8 and goes out as E8 07, then month 03,
    // day 05, and 14:07:09 as 0E 07 09.
    EXPECT_NE(p.err.find("rx 02 13 07 00 E8 07 03 05 0E 07 09 03"), std::string::npos) << p.err;
    EXPECT_NE(p.err.find("tx 02 13 01 00 00 03"), std::string::npos) << p.err;
  }
}

TEST(RackProgram, HelpAndBadArguments) {
  {
    Program p({"--help"});
    EXPECT_EQ(p.Wait(), 0);
    for (const char* opt : {"--listen", "--cards", "--config", "--discovery", "--forced-disconnect",
                            "--capture-picture", "--verbose", "SIGTERM"})
      EXPECT_NE(p.out.find(opt), std::string::npos) << opt;
  }
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Each message is a fragment looked for in stderr, and every case has to exit with 2. In "3,300"
  // the first number is in range, so one bad entry is enough to refuse the list.
  const Case cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--listen"}, "--listen needs"},
      {{"--listen", "127.0.0.1"}, "expected IPv4:PORT"},
      {{"--cards", "3,300"}, "0..255"},
      {{"--config", "/nonexistent/rack.conf"}, "cannot open config file"},
      {{"--capture-picture"}, "--capture-picture needs a file"},
  };
  for (const Case& k : cases) {
    Program p(k.args);
    EXPECT_EQ(p.Wait(), 2) << k.args[0];
    EXPECT_NE(p.err.find(k.message), std::string::npos) << k.args[0] << ": " << p.err;
  }
}

// The first program must stay in scope, as it holds the port the second one is told to use. A
// failed bind exits with 1, unlike the 2 of a bad argument.
TEST(RackProgram, BusyPortIsReported) {
  Program first({"--listen", "127.0.0.1:0"});
  const std::string line = first.ReadLineWith("listening on");
  ASSERT_FALSE(line.empty());
  Program second({"--listen", "127.0.0.1:" + std::to_string(PortOf(line))});
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_NE(second.err.find("cannot bind"), std::string::npos) << second.err;
}

// Each capture stores the picture under the name it answers, beside the
// picture, where the FTP service of scripts/run.sh serves it; a picture
// that cannot be stored is said, and the name still answered.
TEST(RackProgram, ScreenCaptureStoresThePictureUnderItsName) {
  namespace fs = std::filesystem;
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/rack-capture-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir(tmpl);
  // The byte 0x89 and the mixed CR and LF would show up any text conversion on the way.
  const std::string picture = "\x89PNG\r\n\x1a\n picture bytes";
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // program is started on it.
  std::ofstream(dir / "screen.png", std::ios::binary) << picture;
  auto read = [](const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // A 45-byte reply has 4 leading bytes, 40 for the name and 1 at the end; the name is read up to
  // its first zero byte. A reply of another size becomes a text that matches no name, so the
  // failure prints the size.
  auto nameIn = [](const Bytes& reply) {
    if (reply.size() != 45) return std::string("reply of ") + std::to_string(reply.size()) + " bytes";
    return std::string(reinterpret_cast<const char*>(reply.data() + 4));
  };
  const Bytes capture = {0x02, 0x06, 0x00, 0x00, 0x03};
  {
    Program p({"--listen", "127.0.0.1:0", "--capture-picture", (dir / "screen.png").string()});
    RawClient c(PortOf(p.ReadLineWith("listening on")));
    ASSERT_TRUE(c.Connected());
    for (const char* name : {"capture_1.png", "capture_2.png"}) {
      ASSERT_TRUE(c.Send(capture));
      EXPECT_EQ(nameIn(c.ReadFrame()), name);
      // The file is read straight after the reply, so the copy has to be complete by the time the
      // name is answered.
      EXPECT_EQ(read(dir / name), picture) << name;
    }
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Wait(), 0) << p.err;
  }
  {
    // A new process counts from 1 again. The first block left a capture_1.png in the same
    // directory, so only the reply and the stderr message can show what happened here.
    Program p({"--listen", "127.0.0.1:0", "--capture-picture", (dir / "missing.png").string()});
    RawClient c(PortOf(p.ReadLineWith("listening on")));
    ASSERT_TRUE(c.Connected());
    ASSERT_TRUE(c.Send(capture));
    EXPECT_EQ(nameIn(c.ReadFrame()), "capture_1.png");
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Wait(), 0);
    EXPECT_NE(p.err.find("capture capture_1.png not stored"), std::string::npos) << p.err;
  }
  // With an error code, a failed removal does not throw and so cannot fail the test.
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
