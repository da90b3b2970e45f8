// rack-emulator: stands in for a battery-simulator rack on this machine.

#include <cstdio>
#include <cstring>
#include <string>

#include "config.h"
#include "demo.h"
#include "emulator.h"
#include "stop_signals.h"

namespace {

const char kUsage[] =
    "usage: rack-emulator [--listen ADDRESS:PORT] [--cards LIST] [--config FILE]\n"
    "                     [--discovery] [--forced-disconnect] [--demo]\n"
    "                     [--capture-picture FILE] [--verbose]\n"
    "\n"
    "Emulates a battery-simulator rack: answers the rack's frame protocol over TCP.\n"
    "\n"
    "  --listen ADDRESS:PORT  TCP address to serve (default 127.0.0.1:8000; port 0\n"
    "                         picks a free port, printed at start)\n"
    "  --cards LIST           card-type code per slot, slot 1 first, e.g.\n"
    "                         3,3,4,6,5,7,10,12 (0 none, 3 power, 4 resistance,\n"
    "                         5 digital, 6 relay, 7 analog, 8 active balance,\n"
    "                         9 charge signal, 10 total voltage, 12 programmable\n"
    "                         load, 255 unknown); overrides the config file\n"
    "  --config FILE          rack settings, one 'key = value' per line:\n"
    "                         cards, ip, mask, gateway, mac, can_index, can_baud,\n"
    "                         impedance_matching, serial\n"
    "  --discovery            answer discovery requests on UDP port 12530 of the\n"
    "                         listen address, to the sender on port 12531\n"
    "  --forced-disconnect    listen on TCP port 12580: a connection there drops\n"
    "                         every client of the rack\n"
    "  --demo                 power and active-balance channels start on, their\n"
    "                         values move, and an over-voltage alarm comes 15 s\n"
    "                         after a client connects\n"
    "  --capture-picture FILE a screen capture stores a copy of FILE, under the\n"
    "                         name it answers (capture_1.png, ...), in FILE's folder\n"
    "  --verbose              log one line per frame on standard error\n"
    "  --help                 show this text\n"
    "\n"
    "Stops on SIGINT or SIGTERM.\n";

// Returns 2, the exit status for bad options or settings; a rack that cannot start gives 1, a
// normal stop or --help gives 0.
int Usage(const std::string& message) {
  std::fprintf(stderr, "rack-emulator: %s\n%s", message.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  rackemu::Options opts;
  // Must agree with the default that kUsage states.
  opts.port = 8000;
  std::string configPath, cards, capturePicture, error;
  bool demo = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument as the option's value and moves i past it, so the loop does not read
    // it as an option. False when the option is the last argument; v, cards or whichever string
    // was passed then stays unchanged.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--listen") {
      if (!value(v)) return Usage("--listen needs ADDRESS:PORT");
      if (!rackemu::ParseListenAddress(v, opts.address, opts.port, &error)) return Usage(error);
    } else if (a == "--cards") {
      if (!value(cards)) return Usage("--cards needs a list");
    } else if (a == "--config") {
      if (!value(configPath)) return Usage("--config needs a file");
    } else if (a == "--discovery") {
      opts.discovery = true;
    } else if (a == "--forced-disconnect") {
      opts.forcedDisconnect = true;
    } else if (a == "--demo") {
      demo = true;
    } else if (a == "--capture-picture") {
      // An empty name is refused, so an empty capturePicture further down means that the option
      // was not given.
      if (!value(capturePicture) || capturePicture.empty()) return Usage("--capture-picture needs a file");
    } else if (a == "--verbose") {
      opts.verbose = true;
    } else {
      return Usage("unknown option " + a);
    }
  }
  // Applied after the whole command line has been read, and before --cards, so the order of the
  // options does not matter. If the file says cards = 3,3 and the command line says --cards 4,
  // slot 1 gets 4 and the other slots get 0, because the list replaces every slot.
  if (!configPath.empty() && !rackemu::LoadConfigFile(configPath, opts, &error)) return Usage(error);
  if (!cards.empty() && !rackemu::ParseCardList(cards, opts.cardTypes, &error)) return Usage(error);
  // The program keeps nothing it would need Received() for.
  opts.record = false;

  // Must precede everything that starts threads: they inherit this mask. A thread started earlier
  // with the signals unblocked could receive SIGINT with its default action, which ends the
  // process without the Stop calls below.
  const emucommon::StopSignals stopSignals;

  rackemu::RackEmulator emu(opts);
  // Set before Start, so the name is in place before the rack serves its first client.
  emu.model().With([&](rackemu::RackModel& m) { m.rackInfo.capturePicture = capturePicture; });
  if (!emu.Start(&error)) {
    std::fprintf(stderr, "rack-emulator: %s\n", error.c_str());
    return 1;
  }
  // Built with or without --demo, so the Stop at the end needs no test; only --demo starts it.
  rackemu::DemoRack demoRack(emu);
  if (demo) demoRack.Start();
  std::printf("rack-emulator: listening on %s:%u\n", opts.address.c_str(), emu.Port());
  if (opts.discovery)
    std::printf("rack-emulator: discovery on UDP %s:%u\n", opts.address.c_str(), emu.DiscoveryPort());
  if (opts.forcedDisconnect)
    std::printf("rack-emulator: forced disconnect on %s:%u\n", opts.address.c_str(),
                emu.ForcedDisconnectPort());
  // Output to a pipe or file is fully buffered; without the flush, a script that started the
  // program could not read the port while main waits below.
  std::fflush(stdout);

  // Wait is evaluated as an argument, so main blocks here and the line appears only after a signal
  // has arrived.
  std::printf("rack-emulator: stopping (%s)\n", stopSignals.Wait());
  std::fflush(stdout);
  // The demo works on emu, so it stops first.
  demoRack.Stop();
  emu.Stop();
  return 0;
}
