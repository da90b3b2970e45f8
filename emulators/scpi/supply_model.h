// The state of the emulated laboratory supply and the SCPI commands that read
// and change it. No sockets here: the server feeds one line at a time.
//
// Commands are matched without regard to case, in their short or long form
// ("VOLT" or "VOLTAGE"); set commands are obeyed only under remote lock
// ("SYST:LOCK ON"), as a real supply refuses front-panel-owned changes.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace scpiemu {

// The supply's ratings: set points above them are refused.
struct Ratings {
  double voltage = 80.0;   // V
  double current = 60.0;   // A
  double power = 1500.0;   // W
};

struct SupplyState {
  bool remote = false;        // SYST:LOCK ON
  double voltage = 0.0;       // VOLT, V
  double protection = 0.0;    // VOLT:PROT, V; 0 until set: no protection
  double current = 0.0;       // CURR, A (source)
  double power = 0.0;         // POW, W (source)
  double sinkCurrent = 0.0;   // SINK:CURR, A
  double sinkPower = 0.0;     // SINK:POW, W
  bool output = false;        // OUTP 1|0
  bool input = false;         // INP 1|0 (sink)
};

struct Measurement {
  double voltage = 0.0;  // V
  double current = 0.0;  // A; negative while sinking
  double power = 0.0;    // W; negative while sinking
};

class SupplyModel {
 public:
  // Starts as a laboratory supply does after a reset: 0 V, output and input
  // off, local control, and the current and power limits (source and sink)
  // at the ratings, so that switching on with a voltage set is enough.
  explicit SupplyModel(Ratings ratings = {}, double loadOhms = 10.0);

  // Handles one command line (without its line end). Returns the answer
  // text for a query (without line end), nothing for a set command or a line
  // it refuses; refused lines are kept in Errors(). With unitAfterNumber a
  // measured value carries its unit ("12.500 V"), as some supplies answer.
  std::optional<std::string> Handle(const std::string& line, bool unitAfterNumber = false);

  // What the terminals show: source operation into the load resistance,
  // bounded by the voltage (and protection), current and power set points;
  // sink operation takes up to the sink current and power at the set
  // voltage; zero with output and input off.
  Measurement Measure() const;

  SupplyState State() const;
  void SetState(const SupplyState& s);
  void SetLoad(double ohms);  // 0 or less: no load connected
  std::vector<std::string> Errors() const;
  void ClearErrors();

  static std::string Identity();
  // The line asks for a measured value (MEASure:...?).
  static bool IsMeasurement(const std::string& line);

 private:
  Measurement MeasureLocked() const;
  void Refuse(const std::string& line, const char* why);

  mutable std::mutex mu_;
  Ratings ratings_;
  double loadOhms_;
  SupplyState state_;
  std::vector<std::string> errors_;
};

// True when `token` names the SCPI keyword `keyword` written in mixed case,
// e.g. "VOLTage": its upper-case part "VOLT" or the whole word, any case.
bool KeywordMatches(const std::string& token, const std::string& keyword);

}  // namespace scpiemu
