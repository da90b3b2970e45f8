// The SCPI supply emulator: its command forms and model, then its fault
// switches as the page's line client meets them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "pages/easupply/core/ScpiLineClient.h"
#include "scpi_emulator.h"

namespace {

using namespace std::chrono_literals;
using scpiemu::SupplyModel;
using scpiemu::SupplyState;

// ---------------------------------------------------------------------------
// Commands and the model, without sockets.

TEST(ScpiKeyword, ShortAndLongFormsInAnyCase) {
  // The capitals of a keyword are its short form. Only the short form or the whole word matches:
  // VOLTA lies between the two and VOL is shorter than the short form, so both are refused.
  const struct {
    const char* token;
    const char* keyword;
    bool match;
  } kCases[] = {
      {"VOLT", "VOLTage", true},   {"volt", "VOLTage", true},  {"Voltage", "VOLTage", true},
      {"VOLTA", "VOLTage", false}, {"VOL", "VOLTage", false},  {"OUTP", "OUTPut", true},
      {"output", "OUTPut", true},  {"SINK", "SINK", true},     {"*idn", "*IDN", true},
      {"", "VOLTage", false},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(scpiemu::KeywordMatches(c.token, c.keyword), c.match) << c.token << " vs " << c.keyword;
}

// Set commands return no answer whether obeyed or refused, so the test tells the two apart by the
// state and by the list of errors.
TEST(SupplyModel, SetCommandsNeedRemoteLockAndValidValues) {
  SupplyModel m;
  m.Handle("VOLT 12");
  EXPECT_EQ(m.State().voltage, 0.0) << "obeyed a set command without remote lock";
  ASSERT_EQ(m.Errors().size(), 1u);

  const struct {
    const char* line;
    // A pointer to member lets one table check a different field on each row.
    double SupplyState::*field;  // null: a switch or a refusal
    double value;
  } kSets[] = {
      {"SYST:LOCK ON", nullptr, 0},
      {"volt 12.5", &SupplyState::voltage, 12.5},
      {"VOLTAGE 13", &SupplyState::voltage, 13},
      {"Volt:Prot 14", &SupplyState::protection, 14},
      {"CURRent 2", &SupplyState::current, 2},
      {"POW 100", &SupplyState::power, 100},
      {"SINK:CURR 1.5", &SupplyState::sinkCurrent, 1.5},
      {"sink:power 50", &SupplyState::sinkPower, 50},
      {":VOLT 11", &SupplyState::voltage, 11},
  };
  // The refusal above is still recorded and would spoil the check for an empty list after the
  // loop.
  m.ClearErrors();
  // The rows share one model and depend on their order: the lock in the first row is what makes
  // the later ones take effect.
  for (const auto& c : kSets) {
    EXPECT_FALSE(m.Handle(c.line).has_value()) << c.line;
    if (c.field) EXPECT_DOUBLE_EQ(m.State().*c.field, c.value) << c.line;
  }
  EXPECT_TRUE(m.Errors().empty()) << m.Errors().front();
  EXPECT_TRUE(m.State().remote);

  // Refusals leave the state as it was and are recorded.
  for (const char* bad : {"VOLTA 1", "VOLT abc", "VOLT", "VOLT 1000", "VOLT -1", "OUTP maybe", "FOO 1", "FOO?"}) {
    // The snapshot holds what the table above left, such as the 11 V of its last row, so a refused
    // command that reset a value to 0 would be noticed too.
    const SupplyState before = m.State();
    m.ClearErrors();
    EXPECT_FALSE(m.Handle(bad).has_value()) << bad;
    EXPECT_EQ(m.Errors().size(), 1u) << bad;
    EXPECT_EQ(m.State().voltage, before.voltage) << bad;
    EXPECT_EQ(m.State().output, before.output) << bad;
  }

  for (const char* on : {"OUTP 1", "OUTPut ON", "outp on"}) {
    // Switching off first makes each spelling do the switching itself; otherwise the second and
    // third would pass on the output left on by the first.
    m.Handle("OUTP 0");
    m.Handle(on);
    EXPECT_TRUE(m.State().output) << on;
  }
  m.Handle("INP 1");
  EXPECT_TRUE(m.State().input);
  // The output is on from the last pass of the loop above. With the lock released, OUTP 0 must
  // leave it on.
  m.Handle("SYST:LOCK OFF");
  m.Handle("OUTP 0");
  EXPECT_TRUE(m.State().output) << "switched off without remote lock";
}

// For a source, the expected voltage is the smallest of the set point, the protection value,
// current limit times load, and the square root of power limit times load. SetState puts each
// state in directly, so no lock or command is involved.
TEST(SupplyModel, MeasuredValuesFollowSetPointsLoadAndLimits) {
  struct Case {
    const char* name;
    SupplyState state;
    double load;
    double v, i, p;
  };
  auto source = [](double v, double i, double p) {
    SupplyState s;
    s.remote = true;
    s.voltage = v;
    s.current = i;
    s.power = p;
    s.output = true;
    return s;
  };
  SupplyState off = source(12, 2, 100);
  off.output = false;
  SupplyState prot = source(12, 2, 100);
  prot.protection = 10;
  // At 12 V the 3 A limit would mean 36 W, above the 24 W allowed, so the sink takes 24 / 12 = 2
  // A. Current and power are negative when sinking.
  SupplyState sink;
  sink.voltage = 12;
  sink.sinkCurrent = 3;
  sink.sinkPower = 24;
  sink.input = true;
  // Into 10 ohms, 0.5 A allows 5 V, and 4 W allows the square root of 4 * 10, about 6.32 V.
  // Protection at 10 V cuts the 12 V set point to 10 V and 1 A. A load of 0 means nothing
  // connected, not a short circuit: full voltage and no current.
  const Case kCases[] = {
      {"output off", off, 10, 0, 0, 0},
      {"voltage into the load", source(12, 2, 100), 10, 12, 1.2, 14.4},
      {"current limit", source(12, 0.5, 100), 10, 5, 0.5, 2.5},
      {"power limit", source(12, 2, 4), 10, std::sqrt(40.0), std::sqrt(40.0) / 10, 4},
      {"protection below the set point", prot, 10, 10, 1, 10},
      {"no load", source(12, 2, 100), 0, 12, 0, 0},
      {"sink takes up to its power", sink, 10, 12, -2, -24},
  };
  for (const Case& c : kCases) {
    SupplyModel m;
    m.SetLoad(c.load);
    m.SetState(c.state);
    const scpiemu::Measurement r = m.Measure();
    EXPECT_NEAR(r.voltage, c.v, 1e-9) << c.name;
    EXPECT_NEAR(r.current, c.i, 1e-9) << c.name;
    EXPECT_NEAR(r.power, c.p, 1e-9) << c.name;
  }

  // No load is set on this model, and 5.000 V at the 0.5 A limit shows that the default is 10
  // ohms. Answers have three decimals, and the second argument of Handle adds the unit.
  SupplyModel m;
  m.SetState(source(12, 0.5, 100));
  EXPECT_EQ(m.Handle("MEAS:VOLT:DC?"), std::optional<std::string>("5.000"));
  EXPECT_EQ(m.Handle("measure:current?"), std::optional<std::string>("0.500"));
  EXPECT_EQ(m.Handle("MEAS:POW:DC?", true), std::optional<std::string>("2.500 W"));
  EXPECT_EQ(m.Handle("*IDN?"), std::optional<std::string>(SupplyModel::Identity()));
}

// After start, as a laboratory supply after a reset: 0 V, outputs off, no
// remote lock, the current and power limits at the ratings; so an output
// switched on shows its voltage into the load, not 0 V.
TEST(SupplyModel, StartsAsAfterAResetWithItsLimitsAtItsRatings) {
  // Both rows stay under their limits, so the set voltage comes out unchanged: 12 V gives 1.2 A
  // and 14.4 W, and 30 V gives 3 A and 90 W, just below the 100 W rating.
  const struct {
    scpiemu::Ratings ratings;
    const char* volts;  // set and measured into 10 ohms
    const char* amps;
  } kCases[] = {{{80, 60, 1500}, "12.000", "1.200"}, {{30, 5, 100}, "30.000", "3.000"}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.ratings.voltage);
    SupplyModel m(k.ratings, 10.0);
    const SupplyState s = m.State();
    EXPECT_FALSE(s.remote);
    EXPECT_FALSE(s.output || s.input);
    EXPECT_EQ(s.voltage, 0.0);
    EXPECT_EQ(s.current, k.ratings.current);
    EXPECT_EQ(s.power, k.ratings.power);
    // The sink side starts at the same two ratings as the source side.
    EXPECT_EQ(s.sinkCurrent, k.ratings.current);
    EXPECT_EQ(s.sinkPower, k.ratings.power);
    // The lock has to come first, or the other two lines would be refused and 0 V measured.
    for (const std::string& line : {std::string("SYST:LOCK ON"), std::string("VOLT ") + k.volts, std::string("OUTP 1")})
      m.Handle(line);
    EXPECT_EQ(m.Handle("MEAS:VOLT:DC?"), std::optional<std::string>(k.volts));
    EXPECT_EQ(m.Handle("MEAS:CURR:DC?"), std::optional<std::string>(k.amps));
  }
  // The emulator is not started here: its model already has the ratings from the options once it
  // is constructed.
  scpiemu::Options o;
  o.ratings = {30, 5, 100};
  scpiemu::ScpiEmulator emu(o);
  EXPECT_EQ(emu.model().State().current, 5.0) << "the emulator's supply starts at its own ratings";
}

// ---------------------------------------------------------------------------
// Through the line client.

class ScpiEmulatorTest : public ::testing::Test {
 protected:
  // The state goes straight into the model, so no command is sent and the list of received lines
  // starts with the test's own. The emulator must be started before its port is asked for. A
  // failed assertion here keeps the test body from running.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(emu.Start(&error)) << error;
    SupplyState s;
    s.remote = true;
    s.voltage = 12;
    s.current = 0.5;
    s.power = 100;
    s.output = true;  // 5.000 V, 0.500 A, 2.500 W into 10 ohms
    emu.model().SetState(s);
    // The 800 ms wait lies between the 200 ms and 1100 ms delays of the fault cases, so one answer
    // arrives in time and the other does not.
    client.SetAnswerTimeout(800);
    client.SetLateGrace(1500);
    ASSERT_TRUE(client.Connect("127.0.0.1", emu.Port()));
  }
  // Members are destroyed in reverse order, so the client goes before the emulator it is connected
  // to.
  scpiemu::ScpiEmulator emu;
  ScpiLineClient client;
};

// At 0.5 A into 10 ohms the output stays at 5 V even with 8 V set. Raising the limit to 2 A would
// allow 20 V, so the 8 V set point then takes effect.
TEST_F(ScpiEmulatorTest, AnswersAndSetsOverTheConnection) {
  EXPECT_EQ(client.Query("*IDN?"), std::optional<std::string>(SupplyModel::Identity()));
  EXPECT_GT(client.Send("VOLT 8"), 0);
  EXPECT_EQ(client.Query("MEAS:VOLT:DC?"), std::optional<std::string>("5.000"));  // still current-limited
  EXPECT_GT(client.Send("CURR 2"), 0);
  EXPECT_EQ(client.Query("MEAS:VOLT:DC?"), std::optional<std::string>("8.000"));
  // A line ending in CR LF is taken as the same line.
  EXPECT_GT(client.Send("OUTP 0\r"), 0);
  EXPECT_EQ(client.Query("MEAS:CURR:DC?"), std::optional<std::string>("0.000"));
  // The last line sent was a query and its answer has arrived, so the earlier lines on this
  // connection have been recorded by now. OUTP 0 is listed without its CR.
  const auto lines = emu.ReceivedTexts();
  const std::vector<std::string> expected = {"*IDN?", "VOLT 8", "MEAS:VOLT:DC?", "CURR 2",
                                             "MEAS:VOLT:DC?", "OUTP 0", "MEAS:CURR:DC?"};
  EXPECT_EQ(lines, expected);
  const auto timed = emu.Received();
  for (std::size_t i = 1; i < timed.size(); ++i) EXPECT_LE(timed[i - 1].at, timed[i].at) << "line " << i;
}

TEST_F(ScpiEmulatorTest, FaultSwitchesAsTheClientSeesThem) {
  struct Case {
    const char* name;
    std::function<void(scpiemu::Faults&)> set;
    std::optional<std::string> answer;  // to MEAS:VOLT:DC?
    bool stillConnected;
  };
  // The padding counts the line end: 5 characters, 1494 spaces and the newline make 1500. No value
  // in the answer column means that the query fails. The duplicate case matters mostly for the
  // query after it, which must not take the second copy as its own answer.
  const Case kCases[] = {
      {"silent", [](scpiemu::Faults& f) { f.silent = true; }, std::nullopt, true},
      {"delayed within the wait", [](scpiemu::Faults& f) { f.delayMs = 200; }, "5.000", true},
      {"late: after the wait", [](scpiemu::Faults& f) { f.delayNextMs = 1100; }, std::nullopt, true},
      {"split in segments", [](scpiemu::Faults& f) { f.splitAnswers = true; f.splitGapMs = 30; }, "5.000", true},
      {"1500-byte answer", [](scpiemu::Faults& f) { f.padAnswersTo = 1500; }, "5.000" + std::string(1494, ' '), true},
      {"answer beyond 4 KiB", [](scpiemu::Faults& f) { f.padAnswersTo = 5000; }, std::nullopt, true},
      {"duplicate answer", [](scpiemu::Faults& f) { f.duplicateAnswers = true; }, "5.000", true},
      {"unit after the number", [](scpiemu::Faults& f) { f.unitAfterNumber = true; }, "5.000 V", true},
      {"close on the next command", [](scpiemu::Faults& f) { f.closeOnNextCommand = true; }, std::nullopt, false},
      {"reset on the next command", [](scpiemu::Faults& f) { f.resetOnNextCommand = true; }, std::nullopt, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    emu.faults().Reset();
    // The close case ends the connection, so the case after it needs a new one.
    if (!client.IsConnected()) ASSERT_TRUE(client.Connect("127.0.0.1", emu.Port()));
    c.set(emu.faults());
    // The query comes before the connection check, because it is through the query that the client
    // meets the close or reset.
    EXPECT_EQ(client.Query("MEAS:VOLT:DC?"), c.answer);
    EXPECT_EQ(client.IsConnected(), c.stillConnected);
    emu.faults().Reset();
    // After a close or reset there is no connection left to ask on. Otherwise the follow-up asks
    // for the current, whose 0.500 cannot be mistaken for a left-over voltage answer of 5.000.
    if (!c.stillConnected) continue;
    // Whatever the fault left behind, the next query gets its own answer.
    EXPECT_EQ(client.Query("MEAS:CURR:DC?"), std::optional<std::string>("0.500"));
  }
}

// Silent to measurements only: no reading is answered, in any form, and
// every other query is.
TEST_F(ScpiEmulatorTest, SilentToMeasurementsAnswersTheRest) {
  emu.faults().silentToMeasure = true;
  // Three queries below run into their timeout, so shorter waits than the fixture's keep the test
  // quick.
  client.SetAnswerTimeout(200);
  client.SetLateGrace(100);
  const std::optional<std::string> identity = SupplyModel::Identity();
  EXPECT_EQ(client.Query("*IDN?"), identity);
  for (const char* q : {"MEAS:VOLT:DC?", "meas:curr?", "MEASure:POWer:DC?"}) EXPECT_EQ(client.Query(q), std::nullopt) << q;
  // An answer here shows that the connection survived the three unanswered queries and that none
  // of them left the client out of step.
  EXPECT_EQ(client.Query("*IDN?"), identity) << "after the measurements";
  emu.faults().Reset();
  EXPECT_EQ(client.Query("MEAS:CURR:DC?"), std::optional<std::string>("0.500"));
}

// The two one-shot ends as a plain socket meets them: the line that
// triggers one is taken (recorded) but not obeyed or answered; a close ends
// the stream in order, a reset with ECONNRESET.
TEST_F(ScpiEmulatorTest, ClosingOrResettingOnTheNextCommandAsThePeerSeesIt) {
  const struct {
    const char* name;
    // The switch is atomic, so the test can set it while the emulator is serving.
    std::atomic<bool> scpiemu::Faults::*fault;
    int readErrno;  // 0: the read sees the orderly end
  } kCases[] = {{"close", &scpiemu::Faults::closeOnNextCommand, 0},
                {"reset", &scpiemu::Faults::resetOnNextCommand, ECONNRESET}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each pass expects only its own line in the record. The fixture's client stays connected but
    // sends nothing, so it cannot use up the one-shot.
    emu.ClearReceived();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(emu.Port());
    ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    (emu.faults().*c.fault) = true;
    const std::string line = "OUTP 0\n";
    // MSG_NOSIGNAL makes a send on a broken connection return an error instead of raising SIGPIPE,
    // which would end the whole test program.
    ASSERT_EQ(::send(fd, line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
    pollfd p{fd, POLLIN, 0};
    // An orderly end and a reset both make poll return 1, so the recv below does not block. The
    // limit of 3 s turns a connection left open into a failure instead of a hang.
    ASSERT_EQ(::poll(&p, 1, 3000), 1) << "the connection did not end";
    char buf[64];
    // A recv that succeeds leaves errno alone, so it is cleared to keep an old value out of the
    // failure message.
    errno = 0;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (c.readErrno) {
      EXPECT_EQ(n, -1);
      EXPECT_EQ(errno, c.readErrno);
    } else {
      EXPECT_EQ(n, 0) << "errno " << errno;
    }
    ::close(fd);
    EXPECT_EQ(emu.ReceivedTexts(), std::vector<std::string>{"OUTP 0"});
    // SetUp switched the output on, so it would be off now if OUTP 0 had been carried out.
    EXPECT_TRUE(emu.model().State().output) << "the line was obeyed";
    EXPECT_FALSE(emu.faults().*c.fault) << "not a one-shot";
  }
}

TEST_F(ScpiEmulatorTest, RefusedConnectionsAndListeningAgain) {
  ASSERT_TRUE(emu.WaitForClients(1, 2s));  // closing the listener resets what it has not accepted
  // Refusing closes the listener only; connections already accepted go on being served, which the
  // fixture's client checks below.
  ASSERT_TRUE(emu.SetRefuseConnections(true));
  ScpiLineClient other;
  EXPECT_FALSE(other.Connect("127.0.0.1", emu.Port()));
  EXPECT_TRUE(client.IsConnected()) << "refusing new connections must not drop the open one";
  EXPECT_EQ(client.Query("MEAS:CURR:DC?"), std::optional<std::string>("0.500"));
  ASSERT_TRUE(emu.SetRefuseConnections(false));
  EXPECT_TRUE(other.Connect("127.0.0.1", emu.Port()));
  // The two clients are the fixture's, connected all along, and the one that has just got in.
  EXPECT_TRUE(emu.WaitForClients(2, 2s));
}

}  // namespace
