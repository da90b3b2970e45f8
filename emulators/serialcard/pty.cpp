/*
 * Opens the pair in a fixed order: the master first, then grant and unlock, and only then the
 * slave, by the path the master reports. A failure at any step closes whatever was already open.
 */
#include "pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace serialcardemu {

bool MakeRaw(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return false;
  ::cfmakeraw(&t);
  return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

PtyPair::~PtyPair() {
  CloseSlave();
  CloseMaster();
}

bool PtyPair::Open(std::string* error) {
  auto fail = [&](const char* what) {
    // The text is built before the closes below, since close may overwrite errno.
    if (error) *error = std::string(what) + ": " + std::strerror(errno);
    CloseSlave();
    CloseMaster();
    return false;
  };
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return fail("posix_openpt");
  if (::grantpt(master_) != 0) return fail("grantpt");
  if (::unlockpt(master_) != 0) return fail("unlockpt");
  char name[128];
  if (::ptsname_r(master_, name, sizeof name) != 0) return fail("ptsname_r");
  slavePath_ = name;
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) return fail("open slave");
  if (!MakeRaw(slave_)) return fail("raw mode");
  return true;
}

void PtyPair::CloseMaster() {
  if (master_ >= 0) ::close(master_);
  // -1 marks this end as closed, so the destructor after a failed Open closes nothing twice.
  master_ = -1;
}

void PtyPair::CloseSlave() {
  if (slave_ >= 0) ::close(slave_);
  slave_ = -1;
}

}  // namespace serialcardemu
