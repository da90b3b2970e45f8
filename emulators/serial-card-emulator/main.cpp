// serial-card-emulator: stands in for a resistance, power or active-balance
// card on the serial line, on a pty (such as one end of a socat pair) or a
// serial device.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "serialframe/SerialFrame.h"
#include "emulator.h"
#include "stop_signals.h"

namespace {

// Used as a printf format: its single %s takes the fault list, so a literal percent sign added to
// this text must be doubled.
const char kUsage[] =
    "usage: serial-card-emulator --port PATH [--version A.B.C] [--result N]\n"
    "                            [--fault LIST] [--late-ms N] [--gap-ms N] [--verbose]\n"
    "\n"
    "Emulates the card at the other end of the serial debugging page: answers the\n"
    "version query (08), the power/active-balance format (09) and the resistance\n"
    "channels (31) in the card's serial frames.\n"
    "\n"
    "  --port PATH     the serial line to serve, e.g. one end of a socat pair:\n"
    "                    socat pty,raw,echo=0,link=/tmp/card pty,raw,echo=0,link=/tmp/page\n"
    "                    serial-card-emulator --port /tmp/card\n"
    "                  and open /tmp/page on the page\n"
    "  --version A.B.C software version digits the card reports (0-9 each; default 1.0.3)\n"
    "  --result N      result word of the 09 and 31 answers (default 0, success)\n"
    "  --fault LIST    comma-separated fault switches for every command:\n"
    "                  %s\n"
    "  --late-ms N     how long 'late' holds an answer back (default 3000)\n"
    "  --gap-ms N      pause between the pieces of 'split' and 'bad-crc-then-good' (default 10)\n"
    "  --verbose       log one line per frame on standard error\n"
    "  --help          show this text\n"
    "\n"
    "Stops on SIGINT or SIGTERM, or when the other end of the line goes away.\n";

void PrintUsage(FILE* to) { std::fprintf(to, kUsage, serialcardemu::FaultNames().c_str()); }

// The 2 goes straight out of main as the exit status, which keeps a bad command line apart from
// the 1 of a failed start or a hang-up.
int Usage(const std::string& message) {
  std::fprintf(stderr, "serial-card-emulator: %s\n", message.c_str());
  PrintUsage(stderr);
  return 2;
}

// Base 0 makes strtol read hex and octal as well: 0x10 gives 16 and 010 gives 8. Text left over
// after the number, as in 12x, or a value outside lo..hi is refused, and *out is then untouched.
bool ParseInt(const std::string& s, long lo, long hi, long* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  // strtol reports overflow through errno but does not clear it on success, so a stale value would
  // get a good number refused.
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// The fixed length and the two dots put the digits at places 0, 2 and 4: 1.0.3 gives {1, 0, 3},
// while 1.10.3 is refused for its length. Digits ahead of a bad one are already in out when this
// returns false.
bool ParseVersion(const std::string& s, std::array<std::uint8_t, 3>& out) {
  if (s.size() != 5 || s[1] != '.' || s[3] != '.') return false;
  for (int i = 0; i < 3; ++i) {
    const char c = s[static_cast<std::size_t>(2 * i)];
    if (c < '0' || c > '9') return false;
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c - '0');
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  serialcardemu::Options opts;
  opts.record = false;  // the program keeps nothing it would need Received() for
  std::string port;
  long result = 0;
  unsigned faults = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    std::string v;
    // Takes the next argument and moves i past it, so that the loop does not read the value as an
    // option. It returns false when the option came last.
    auto value = [&] {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    long n = 0;
    std::string error;
    if (a == "--help" || a == "-h") {
      PrintUsage(stdout);
      return 0;
    } else if (a == "--port") {
      if (!value()) return Usage("--port needs a path");
      port = v;
    } else if (a == "--version") {
      if (!value() || !ParseVersion(v, opts.version)) return Usage("--version needs A.B.C, digits 0-9");
    } else if (a == "--result") {
      if (!value() || !ParseInt(v, INT32_MIN, INT32_MAX, &result)) return Usage("--result needs a 32-bit number");
    } else if (a == "--fault") {
      if (!value()) return Usage("--fault needs a list");
      // A later --fault replaces the mask of an earlier one; to combine faults, name them in one
      // list.
      if (!serialcardemu::ParseFaults(v, &faults, &error)) return Usage(error);
    } else if (a == "--late-ms") {
      if (!value() || !ParseInt(v, 0, 600000, &n)) return Usage("--late-ms needs 0..600000");
      opts.lateMs = static_cast<int>(n);
    } else if (a == "--gap-ms") {
      if (!value() || !ParseInt(v, 0, 10000, &n)) return Usage("--gap-ms needs 0..10000");
      opts.gapMs = static_cast<int>(n);
    } else if (a == "--verbose") {
      opts.verbose = true;
    } else {
      return Usage("unknown option " + a);
    }
  }
  if (port.empty()) return Usage("--port is required");

  // O_NOCTTY keeps an opened terminal from becoming the controlling terminal of this process.
  const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "serial-card-emulator: cannot open %s: %s\n", port.c_str(), std::strerror(errno));
    return 1;
  }
  // Frames hold arbitrary bytes, which a terminal's line editing, echo or newline mapping would
  // alter. A path that is not a terminal has no such modes and is used as it is.
  if (::isatty(fd) && !serialcardemu::MakeRaw(fd)) {
    std::fprintf(stderr, "serial-card-emulator: cannot set %s to raw mode: %s\n", port.c_str(),
                 std::strerror(errno));
    return 1;
  }

  // Set up ahead of Start() and the watch thread, because a new thread inherits the signal mask
  // its creator has at that moment.
  const emucommon::StopSignals stopSignals;

  serialcardemu::SerialCardEmulator emu(opts);
  emu.SetFaultsAll(faults);
  // The version reply has no result word, so the two format commands are the ones that need it.
  // Faults and results are in place before Start(), so even the first request meets them.
  for (std::uint8_t cmd : {kvserial::kCmdPowerFormat, kvserial::kCmdResistanceFormat})
    emu.SetResult(cmd, static_cast<std::int32_t>(result));
  std::string error;
  if (!emu.Start(fd, &error)) {
    std::fprintf(stderr, "serial-card-emulator: %s\n", error.c_str());
    return 1;
  }
  std::printf("serial-card-emulator: serving on %s\n", port.c_str());
  // Output to a pipe or file is buffered in blocks; without the flush, a script waiting for this
  // line would not see it yet.
  std::fflush(stdout);

  // A hang-up of the line ends the program as a signal does.
  std::thread watch([&] {
    // Also returns once Stop() has ended the serving thread. HungUp() tells the two cases apart,
    // so an ordinary stop raises no second signal.
    emu.WaitForEnd(std::chrono::hours(24 * 365));
    if (emu.HungUp()) ::kill(::getpid(), SIGTERM);
  });
  const char* const sig = stopSignals.Wait();
  const bool hungUp = emu.HungUp();
  std::printf("serial-card-emulator: stopping (%s)\n", hungUp ? "the line hung up" : sig);
  std::fflush(stdout);
  // Order matters: Stop() joins the serving thread, which releases the wait in watch, so the join
  // that follows can finish. The descriptor is closed last because the serving thread reads and
  // writes it until then.
  emu.Stop();
  watch.join();
  ::close(fd);
  return hungUp ? 1 : 0;
}
