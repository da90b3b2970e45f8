// The serial-card-emulator program on the slave end of a pty pair: options,
// serving, clean exit on signals and on a hang-up of the line.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "emulator.h"
#include "child_program.h"
#include "pty.h"
#include "serial_line.h"

namespace {

using emutest::Bytes;
using emutest::Hex;

// Runs the emulator as a child process and judges it from outside, by its exit status and its two
// output streams. In the serving test the parent holds the master end of a pty and the child opens
// the slave. Requests go out only after the child prints that it serves, and the child then ends
// by a signal or by the master closing. The argument test needs no pty, since those runs end by
// themselves.
class Program : public emutest::ChildProgram {
 public:
  explicit Program(std::vector<std::string> args) : ChildProgram(SERIAL_CARD_EMULATOR_PATH, std::move(args)) {}
};

TEST(SerialCardProgram, ServesUntilSignalledOrHungUp) {
  // 0 is no signal: that round ends by hanging up the line instead.
  for (int sig : {SIGTERM, SIGINT, 0}) {
    serialcardemu::PtyPair pty;
    std::string error;
    ASSERT_TRUE(pty.Open(&error)) << error;
    Program p({"--port", pty.SlavePath(), "--version", "2.4.6", "--result", "-2", "--fault", "noise,split",
               "--verbose"});
    ASSERT_FALSE(p.ReadLineWith("serving on " + pty.SlavePath()).empty()) << p.out << p.err;
    emutest::SerialLine line(pty.Master());
    ASSERT_TRUE(line.SendPayload({0x08, 0x07, 0x00, 0x00}));
    const Bytes version{0x08, 0x87, 0x0C, 0x00, 0x02, 0x04, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes got = line.ReadUntil(emutest::Pack(version));
    // got also holds what came ahead of the version frame, so the noise fault shows at its front.
    EXPECT_EQ(Hex(Bytes(got.begin(), got.begin() + static_cast<long>(serialcardemu::kNoiseBytes.size()))),
              Hex(serialcardemu::kNoiseBytes));
    ASSERT_TRUE(line.SendPayload({0x31, 0x07, 0x00, 0x00, 0x00}));
    // The result -2 travels as a four-byte little-endian two's complement number, FE FF FF FF.
    EXPECT_FALSE(line.ReadUntil(emutest::Pack({0x31, 0x87, 0x04, 0x00, 0xFE, 0xFF, 0xFF, 0xFF})).empty());
    if (sig) {
      p.Signal(sig);
      EXPECT_EQ(p.Wait(), 0) << "signal " << sig << "\n" << p.err;
    } else {
      pty.CloseMaster();
      EXPECT_EQ(p.Wait(), 1) << p.out << p.err;
      EXPECT_NE(p.out.find("hung up"), std::string::npos) << p.out;
    }
    // 0C 00 is the length, 12, counting the bytes from the first 7E to the last; the payload 08 07
    // 00 00 sits inside.
    EXPECT_NE(p.err.find("rx 55 AA 0C 00 7E 7E 08 07 00 00 76 E1 BF E1 7E 7E"), std::string::npos) << p.err;
    EXPECT_NE(p.err.find("tx "), std::string::npos) << p.err;
  }
}

TEST(SerialCardProgram, HelpAndBadArguments) {
  {
    Program p({"--help"});
    EXPECT_EQ(p.Wait(), 0);
    for (const char* opt : {"--port", "--version", "--result", "--fault", "--late-ms", "--gap-ms", "--verbose",
                            "socat", "bad-crc-then-good", "SIGTERM"})
      EXPECT_NE(p.out.find(opt), std::string::npos) << opt;
  }
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  // Status 2 means a refused command line, 1 a port that would not open. 0x1FFFFFFFF needs 33
  // bits.
  const Case cases[] = {
      {{"--bogus"}, 2, "unknown option --bogus"},
      {{}, 2, "--port is required"},
      {{"--port"}, 2, "--port needs"},
      {{"--port", "/tmp/x", "--version", "1.10.3"}, 2, "--version needs"},
      {{"--port", "/tmp/x", "--result", "0x1FFFFFFFF"}, 2, "--result needs"},
      {{"--port", "/tmp/x", "--fault", "late,slow"}, 2, "unknown fault 'slow'"},
      {{"--port", "/tmp/x", "--late-ms", "-1"}, 2, "--late-ms needs"},
      {{"--port", "/nonexistent/serial"}, 1, "cannot open /nonexistent/serial"},
  };
  for (const Case& k : cases) {
    Program p(k.args);
    // back() on an empty vector is undefined, so the case without arguments has its own label.
    const std::string what = k.args.empty() ? "no arguments" : k.args.back();
    EXPECT_EQ(p.Wait(), k.status) << what;
    EXPECT_NE(p.err.find(k.message), std::string::npos) << what << ": " << p.err;
  }
}

}  // namespace
