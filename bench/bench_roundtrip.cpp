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

#include "devicelib/src/clock.h"
#include "emulators/rack/emulator.h"
#include "devicelib/src/frame.h"
#include <kvdevice.h>

namespace {

using Clock = std::chrono::steady_clock;

kv::Bytes ClockFrame() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return kv::BuildClockFrame(t);
}

// Round trips per second of a set of clients, each on its own thread, each
// running its body until the deadline; bodies return false on failure.
template <class Client>
double Rate(std::vector<Client>& clients, double seconds) {
  std::atomic<long> total{0};
  std::atomic<bool> failed{false};
  const auto t0 = Clock::now();
  const auto deadline = t0 + std::chrono::duration<double>(seconds);
  std::vector<std::thread> workers;
  for (Client& c : clients)
    workers.emplace_back([&] {
      long n = 0;
      while (Clock::now() < deadline) {
        if (!c()) {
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

  // Raw and library slices alternate, so a change in the machine's load
  // during the run hits both alike.
  struct Figures {
    double raw = 0, lib = 0;
  };
  auto measure = [&](int n) {
    std::vector<RawClient> raw;
    std::vector<LibraryClient> lib;
    for (int i = 0; i < n; ++i) {
      raw.emplace_back(port);
      lib.emplace_back(port);
    }
    Rate(raw, 0.1);  // warm-up
    Rate(lib, 0.1);
    constexpr int kSlices = 10;
    Figures f;
    for (int i = 0; i < kSlices; ++i) {
      f.raw += Rate(raw, seconds / kSlices) / kSlices;
      f.lib += Rate(lib, seconds / kSlices) / kSlices;
    }
    return f;
  };
  const Figures one = measure(1);
  const Figures eight = measure(8);

  std::printf("BatUpdateSystemTime round trips per second, loopback, in-process emulator\n");
  std::printf("%-34s %12.0f\n", "raw ping-pong, 1 client", one.raw);
  std::printf("%-34s %12.0f   ratio %.2f\n", "library, 1 caller", one.lib, one.lib / one.raw);
  std::printf("%-34s %12.0f\n", "raw ping-pong, 8 clients", eight.raw);
  std::printf("%-34s %12.0f   ratio %.2f\n", "library, 8 callers / 8 handles", eight.lib,
              eight.lib / eight.raw);
  emu.Stop();
  return 0;
}
