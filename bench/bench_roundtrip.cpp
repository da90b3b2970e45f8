// Round trips per second of the clock command (BatUpdateSystemTime) through
// the library against the in-process rack emulator on loopback, next to a raw
// TCP ping-pong of the same frames (12-byte request, 6-byte reply) with the
// same emulator: the difference is what the library's threads, queue and
// reply slots cost. Then 8 threads, each with its own connection, against 8
// raw ping-pongs.
//
//   bench_roundtrip [seconds per figure, default 2]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "emulator.h"
#include "frame.h"
#include "kvdevice.h"

namespace {

using Clock = std::chrono::steady_clock;

kv::Bytes ClockFrame() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return kv::FrameBuilder(0x13)
      .U16(static_cast<std::uint16_t>(t.tm_year + 1900))
      .U8(static_cast<std::uint8_t>(t.tm_mon + 1))
      .U8(static_cast<std::uint8_t>(t.tm_mday))
      .U8(static_cast<std::uint8_t>(t.tm_hour))
      .U8(static_cast<std::uint8_t>(t.tm_min))
      .U8(static_cast<std::uint8_t>(t.tm_sec))
      .Finish();
}

// Round trips done by `threads` workers until the deadline; each worker runs
// body(), which returns false on failure.
template <class MakeBody>
double Rate(int threads, double seconds, MakeBody make) {
  std::atomic<long> total{0};
  std::atomic<bool> failed{false};
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  const auto t0 = Clock::now();
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i)
    workers.emplace_back([&] {
      auto body = make();
      long n = 0;
      while (Clock::now() < deadline) {
        if (!body()) {
          failed = true;
          break;
        }
        ++n;
      }
      total += n;
    });
  for (auto& w : workers) w.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  if (failed) std::fprintf(stderr, "a round trip failed\n");
  return static_cast<double>(total.load()) / elapsed;
}

// One raw client: blocking socket, TCP_NODELAY, whole request out, whole
// 6-byte reply in.
struct RawClient {
  int fd = -1;
  kv::Bytes request = ClockFrame();
  explicit RawClient(std::uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  RawClient(RawClient&& o) noexcept : fd(o.fd), request(std::move(o.request)) { o.fd = -1; }
  ~RawClient() {
    if (fd >= 0) ::close(fd);
  }
  bool operator()() {
    if (fd < 0) return false;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
      return false;
    std::uint8_t reply[6];
    std::size_t got = 0;
    while (got < sizeof reply) {
      const ssize_t r = ::recv(fd, reply + got, sizeof reply - got, 0);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return reply[1] == 0x13;
  }
};

struct LibraryClient {
  unsigned handle;
  explicit LibraryClient(std::uint16_t port) : handle(Connect2Server("127.0.0.1", port)) {}
  LibraryClient(LibraryClient&& o) noexcept : handle(o.handle) { o.handle = 0; }
  ~LibraryClient() {
    if (handle) CloseSocket(handle);
  }
  bool operator()() { return handle != 0 && BatUpdateSystemTime(handle) == 0; }
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  rackemu::Options opts;
  opts.record = false;  // a long run would otherwise keep every frame
  rackemu::RackEmulator emu(opts);
  std::string err;
  if (!emu.Start(&err)) {
    std::fprintf(stderr, "emulator: %s\n", err.c_str());
    return 1;
  }
  const std::uint16_t port = emu.Port();

  // Warm up both paths once.
  Rate(1, 0.2, [&] { return RawClient(port); });
  Rate(1, 0.2, [&] { return LibraryClient(port); });

  const double raw1 = Rate(1, seconds, [&] { return RawClient(port); });
  const double lib1 = Rate(1, seconds, [&] { return LibraryClient(port); });
  const double raw8 = Rate(8, seconds, [&] { return RawClient(port); });
  const double lib8 = Rate(8, seconds, [&] { return LibraryClient(port); });

  std::printf("BatUpdateSystemTime round trips per second, loopback, in-process emulator\n");
  std::printf("%-34s %12.0f\n", "raw ping-pong, 1 client", raw1);
  std::printf("%-34s %12.0f   ratio %.2f\n", "library, 1 caller", lib1, lib1 / raw1);
  std::printf("%-34s %12.0f\n", "raw ping-pong, 8 clients", raw8);
  std::printf("%-34s %12.0f   ratio %.2f\n", "library, 8 callers / 8 handles", lib8, lib8 / raw8);
  emu.Stop();
  return 0;
}
