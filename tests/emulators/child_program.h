// A test's child process running an emulator program, with its standard
// output and error piped; shared by the emulator program tests.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace emutest {

using namespace std::chrono_literals;

// A child process running a program, with its standard output and error piped.
class ChildProgram {
 public:
  ChildProgram(std::string path, std::vector<std::string> args) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      std::vector<char*> argv;
      args.insert(args.begin(), path);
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
  ~ChildProgram() {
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

// The port at the end of a "listening on ADDRESS:PORT" line.
inline std::uint16_t PortOf(const std::string& line) {
  const auto colon = line.rfind(':');
  return colon == std::string::npos ? 0
                                    : static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
}

}  // namespace emutest
