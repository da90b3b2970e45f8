// The FTP server of the rack, stood in for by pyftpdlib (ftp_peer.py) on
// 127.0.0.1 at a free port: user "root", a password of the test's choosing,
// the files of a folder. It stops when this object goes. No Qt.
#pragma once

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace ftptest {

class FtpPeer {
 public:
  // rate > 0 limits the transfer to that many bytes per second.
  FtpPeer(const std::string& root, const std::string& password, const std::string& log, int rate = 0)
      : log_(log) {
    const char* source = std::getenv("KV_SOURCE_DIR");
    const std::string script = std::string(source ? source : ".") + "/tests/pages/simulator/ftp_peer.py";
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    const std::string rateText = std::to_string(rate);
    std::vector<char*> argv = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>(script.c_str()),
                               const_cast<char*>(root.c_str()), const_cast<char*>(password.c_str()),
                               const_cast<char*>(log.c_str()), const_cast<char*>(rateText.c_str()), nullptr};
    const int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    if (rc != 0) {
      pid_ = -1;
      ::close(out[0]);
      return;
    }
    // "port N" once it listens.
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    char c;
    while (::poll(&p, 1, 15000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (line.rfind("port ", 0) == 0) port_ = std::atoi(line.c_str() + 5);
  }
  ~FtpPeer() {
    if (stdin_ >= 0) ::close(stdin_);  // the server exits when its input closes
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  FtpPeer(const FtpPeer&) = delete;
  FtpPeer& operator=(const FtpPeer&) = delete;

  bool ok() const { return port_ > 0; }
  int Port() const { return port_; }
  // What the server noted so far, one event a line.
  std::vector<std::string> Events() const {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

 private:
  std::string log_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

}  // namespace ftptest
