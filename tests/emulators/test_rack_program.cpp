// The rack-emulator program: options, serving, clean exit on signals.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "raw_client.h"

namespace {

using namespace std::chrono_literals;
using rackemu_test::Bytes;
using rackemu_test::RawClient;

// A child process running the program, with its standard output and error piped.
class Program {
 public:
  explicit Program(std::vector<std::string> args) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      std::vector<char*> argv;
      args.insert(args.begin(), RACK_EMULATOR_PATH);
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Program() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }

  // Reads standard output until a line containing `text` (bounded).
  std::string ReadLineWith(const std::string& text, std::chrono::milliseconds timeout = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto nl = out.find('\n', scanned_);
      if (nl != std::string::npos) {
        const std::string line = out.substr(scanned_, nl - scanned_);
        scanned_ = nl + 1;
        if (line.find(text) != std::string::npos) return line;
        continue;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadInto(out_, out, left)) return {};
    }
  }
  // Waits for exit; returns the exit status, or -1 when killed by a signal.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exited_ = true;
    Drain(out_, out);
    Drain(err_, err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Signal(int sig) { ::kill(pid_, sig); }

  std::string out, err;

 private:
  static bool ReadInto(int fd, std::string& s, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    s.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  static void Drain(int fd, std::string& s) {
    while (ReadInto(fd, s, 0ms)) {
    }
  }
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  bool exited_ = false;
  std::size_t scanned_ = 0;
};

std::uint16_t PortOf(const std::string& line) {
  const auto colon = line.rfind(':');
  return colon == std::string::npos ? 0
                                    : static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
}

TEST(RackProgram, ServesUntilSignalledAndExitsCleanly) {
  for (int sig : {SIGTERM, SIGINT}) {
    Program p({"--listen", "127.0.0.1:0", "--cards", "3,8,4,6,5,7,10,12", "--verbose"});
    const std::string line = p.ReadLineWith("listening on 127.0.0.1:");
    ASSERT_FALSE(line.empty()) << "signal " << sig << ": " << p.out;
    RawClient c(PortOf(line));
    ASSERT_TRUE(c.Connected());
    ASSERT_TRUE(c.Send(rackemu_test::ClockRequest(2024, 3, 5, 14, 7, 9)));
    EXPECT_EQ(c.ReadFrame(), (Bytes{0x02, 0x13, 0x01, 0x00, 0x00, 0x03})) << "signal " << sig;
    p.Signal(sig);
    EXPECT_EQ(p.Wait(), 0) << "signal " << sig << "\n" << p.err;
    EXPECT_TRUE(c.WaitForEof()) << "signal " << sig;
    EXPECT_NE(p.err.find("rx 02 13 07 00 E8 07 03 05 0E 07 09 03"), std::string::npos) << p.err;
    EXPECT_NE(p.err.find("tx 02 13 01 00 00 03"), std::string::npos) << p.err;
  }
}

TEST(RackProgram, HelpAndBadArguments) {
  {
    Program p({"--help"});
    EXPECT_EQ(p.Wait(), 0);
    for (const char* opt : {"--listen", "--cards", "--config", "--discovery", "--forced-disconnect",
                            "--verbose", "SIGTERM"})
      EXPECT_NE(p.out.find(opt), std::string::npos) << opt;
  }
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--listen"}, "--listen needs"},
      {{"--listen", "127.0.0.1"}, "expected IPv4:PORT"},
      {{"--cards", "3,300"}, "0..255"},
      {{"--config", "/nonexistent/rack.conf"}, "cannot open config file"},
  };
  for (const Case& k : cases) {
    Program p(k.args);
    EXPECT_EQ(p.Wait(), 2) << k.args[0];
    EXPECT_NE(p.err.find(k.message), std::string::npos) << k.args[0] << ": " << p.err;
  }
}

TEST(RackProgram, BusyPortIsReported) {
  Program first({"--listen", "127.0.0.1:0"});
  const std::string line = first.ReadLineWith("listening on");
  ASSERT_FALSE(line.empty());
  Program second({"--listen", "127.0.0.1:" + std::to_string(PortOf(line))});
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_NE(second.err.find("cannot bind"), std::string::npos) << second.err;
}

}  // namespace
