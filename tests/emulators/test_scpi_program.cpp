// The scpi-emulator program: serving, clean exit on signals, bad arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/easupply/core/ScpiLineClient.h"
#include "child_program.h"

namespace {

class Program : public emutest::ChildProgram {
 public:
  explicit Program(std::vector<std::string> args) : ChildProgram(SCPI_EMULATOR_PATH, std::move(args)) {}
};

// The client stays connected while the signal is sent, so an open connection must not hold up the
// exit or change its status.
TEST(ScpiProgram, ServesUntilSignalledAndExitsCleanly) {
  for (int sig : {SIGTERM, SIGINT}) {
    Program p({"--listen", "127.0.0.1:0", "--load", "4", "--verbose"});
    const std::string line = p.ReadLineWith("listening on 127.0.0.1:");
    ASSERT_FALSE(line.empty()) << "signal " << sig << ": " << p.out;
    ScpiLineClient c;
    ASSERT_TRUE(c.Connect("127.0.0.1", emutest::PortOf(line)));
    // The lock goes first, as the others need it. 12 V into 4 ohms is 3 A and 36 W, below the 5 A
    // and 100 W set here, so neither limit lowers the reading. The results of Send are not
    // checked; the query after it shows that the lines were obeyed.
    for (const char* cmd : {"SYST:LOCK ON", "VOLT 12", "CURR 5", "POW 100", "OUTP 1"}) c.Send(cmd);
    EXPECT_EQ(c.Query("MEAS:CURR:DC?"), std::optional<std::string>("3.000")) << "12 V into 4 ohms";
    p.Signal(sig);
    EXPECT_EQ(p.Wait(), 0) << "signal " << sig << "\n" << p.err;
    EXPECT_NE(p.err.find("rx \"VOLT 12\""), std::string::npos) << p.err;
  }
}

TEST(ScpiProgram, HelpAndBadArguments) {
  {
    Program p({"--help"});
    EXPECT_EQ(p.Wait(), 0);
    for (const char* opt : {"--listen", "--load", "--verbose", "SYST:LOCK", "MEAS:POW:DC?"})
      EXPECT_NE(p.out.find(opt), std::string::npos) << opt;
  }
  // Status 2 means that an option was refused as written, such as port 70000, above the highest
  // possible 65535. "127.1:0" has the form address:port and passes that stage; it fails with 1
  // because the address lacks its four parts.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* message;
  } kCases[] = {
      {{"--bogus"}, 2, "unknown option --bogus"},
      {{"--listen"}, 2, "--listen needs"},
      {{"--listen", "127.0.0.1"}, 2, "--listen needs"},
      {{"--listen", "127.0.0.1:70000"}, 2, "--listen needs"},
      {{"--load", "-1"}, 2, "--load needs"},
      {{"--listen", "127.1:0"}, 1, "not an IPv4 address"},
  };
  for (const auto& k : kCases) {
    Program p(k.args);
    EXPECT_EQ(p.Wait(), k.status) << k.args[0];
    EXPECT_NE(p.err.find(k.message), std::string::npos) << k.args[0] << ": " << p.err;
  }
}

}  // namespace
