// A pseudo-terminal pair for running the serial card emulator in-process:
// the emulator serves on the master, the page opens the slave by its path.
// One slave descriptor stays open for the pair's life; without it the master
// reports hang-up whenever no one has the slave open, and a poll loop spins.
#pragma once

#include <string>

namespace serialcardemu {

class PtyPair {
 public:
  PtyPair() = default;
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // Opens both ends in raw mode (no echo, no line editing).
  bool Open(std::string* error = nullptr);
  int Master() const { return master_; }
  int Slave() const { return slave_; }
  const std::string& SlavePath() const { return slavePath_; }
  void CloseMaster();
  void CloseSlave();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

// Puts a terminal descriptor into raw mode; true when it is one and it worked.
bool MakeRaw(int fd);

}  // namespace serialcardemu
