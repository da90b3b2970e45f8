#include "traffic_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace kv {

namespace {

std::atomic<std::size_t> g_limit{std::size_t{64} << 20};
std::mutex g_fileMu;  // whole lines, and the size check with its write

bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

std::size_t TrafficLogLimit() { return g_limit.load(); }
void SetTrafficLogLimit(std::size_t bytes) { g_limit.store(bytes); }

std::string TrafficLogName() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char name[64];
  std::snprintf(name, sizeof name, "tcpData%d%d%d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return name;
}

int LogTraffic(int direction, const std::uint8_t* bytes, int length) {
  if (length < 0 || (length > 0 && bytes == nullptr)) return 0;
  // Every byte takes at least two characters: a line that cannot fit is not
  // even built.
  if (11 + 2 * static_cast<std::size_t>(length) > TrafficLogLimit()) return 0;
  std::string line = direction != 0 ? "send info:" : "recv info:";
  line.reserve(line.size() + static_cast<std::size_t>(length) * 4 + 1);
  char number[8];
  for (int i = 0; i < length; ++i) {
    const int k = std::snprintf(number, sizeof number, "%d ", bytes[i]);
    line.append(number, static_cast<std::size_t>(k));
  }
  line += '\n';

  if (line.size() > static_cast<std::size_t>(INT_MAX)) return 0;

  std::lock_guard<std::mutex> lk(g_fileMu);
  // Non-blocking: a pipe under that name cannot hold the caller up; only a
  // regular file is written.
  const int fd = ::open(TrafficLogName().c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return 0;
  struct stat st {};
  const bool room = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    static_cast<std::size_t>(st.st_size) + line.size() <= TrafficLogLimit();
  const bool written = room && WriteAll(fd, line.data(), line.size());
  ::close(fd);
  return written ? static_cast<int>(line.size()) : 0;
}

}  // namespace kv
