// scpi-emulator: stands in for a laboratory power supply driven by SCPI lines.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "scpi_emulator.h"
#include "stop_signals.h"

namespace {

// The port and load defaults quoted here are plain text. The values in effect come from main and
// from scpiemu::Options, so change them together.
const char kUsage[] =
    "usage: scpi-emulator [--listen ADDRESS:PORT] [--load OHMS] [--verbose]\n"
    "\n"
    "Emulates a laboratory power supply that takes SCPI command lines over TCP\n"
    "(lines end in LF; commands in short or long form, any case):\n"
    "  SYST:LOCK ON|OFF, *IDN?, VOLT v, VOLT:PROT v, CURR a, POW w,\n"
    "  SINK:CURR a, SINK:POW w, OUTP 1|0, INP 1|0,\n"
    "  MEAS:VOLT:DC?, MEAS:CURR:DC?, MEAS:POW:DC?\n"
    "Set commands are obeyed only under remote lock (SYST:LOCK ON).\n"
    "Rated 80 V, 60 A, 1500 W; it starts as after a reset: 0 V, output off, the\n"
    "current and power limits at the ratings.\n"
    "\n"
    "  --listen ADDRESS:PORT  TCP address to serve (default 127.0.0.1:5025; port 0\n"
    "                         picks a free port, printed at start)\n"
    "  --load OHMS            resistance on the terminals (default 10; 0: none)\n"
    "  --verbose              log every command and answer on standard error\n"
    "  --help                 show this text\n"
    "\n"
    "Stops on SIGINT or SIGTERM.\n";

// Returns 2 so that main can hand it straight back as the exit status, distinct from the 1 of a
// failed start.
int Usage(const std::string& message) {
  std::fprintf(stderr, "scpi-emulator: %s\n%s", message.c_str(), kUsage);
  return 2;
}

bool ParseListen(const std::string& text, scpiemu::Options& o) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  const std::string port = text.substr(colon + 1);
  char* end = nullptr;
  const long p = std::strtol(port.c_str(), &end, 10);
  // An empty port needs its own test, because strtol then stops at the terminating zero just as
  // after a good number.
  if (port.empty() || *end != '\0' || p < 0 || p > 65535) return false;
  o.address = text.substr(0, colon);
  o.port = static_cast<std::uint16_t>(p);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  scpiemu::Options opts;
  // Replaces the ephemeral default of Options with the fixed port the usage text promises.
  opts.port = 5025;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--listen") {
      if (!hasValue || !ParseListen(argv[++i], opts)) return Usage("--listen needs ADDRESS:PORT");
    } else if (a == "--load") {
      char* end = nullptr;
      if (!hasValue) return Usage("--load needs a resistance in ohms");
      const std::string v = argv[++i];
      opts.loadOhms = std::strtod(v.c_str(), &end);
      // The negated comparison also refuses NaN, which a plain "less than 0" would let through.
      if (v.empty() || *end != '\0' || !(opts.loadOhms >= 0)) return Usage("--load needs a resistance in ohms");
    } else if (a == "--verbose") {
      opts.verbose = true;
    } else {
      return Usage("unknown option " + a);
    }
  }

  const emucommon::StopSignals stopSignals;

  scpiemu::ScpiEmulator emu(opts);
  std::string error;
  if (!emu.Start(&error)) {
    std::fprintf(stderr, "scpi-emulator: %s\n", error.c_str());
    return 1;
  }
  // Prints the port really bound, which differs from the requested one when that was 0. The flush
  // lets a reader on a pipe see it while the process waits.
  std::printf("scpi-emulator: listening on %s:%u\n", opts.address.c_str(), emu.Port());
  std::fflush(stdout);
  std::printf("scpi-emulator: stopping (%s)\n", stopSignals.Wait());
  std::fflush(stdout);
  emu.Stop();
  return 0;
}
