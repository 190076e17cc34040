#pragma once
// Where the simulated instrument retuned, for the end-to-end tests of every
// layer: its synthesiser logs a calibration at each new frequency, stamped
// with the count of samples played by then, so a capture's words can be
// read from the first one played at the run's frequency.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devsim.h"

namespace enginetest {

// The played counts at which the unit retuned to `hz`, oldest first.
inline std::vector<std::uint64_t> RetunesTo(const std::vector<devsim::Event>& events, double hz) {
  std::vector<std::uint64_t> at;
  for (const devsim::Event& e : events)
    if (e.kind == "synth_cal" && std::fabs(e.Field("rf_hz") - hz) < 1.0) at.push_back(e.sample);
  return at;
}

inline std::vector<std::uint64_t> RetunesTo(const std::string& serial, double hz) {
  return RetunesTo(devsim::Events(serial), hz);
}

// The index, in a capture begun when the unit had played `before` samples,
// of the first word after its last retune to `hz`; none when it has not
// retuned there since.
inline std::optional<std::uint64_t> RetunedAt(const std::string& serial, double hz, std::uint64_t before) {
  const std::vector<std::uint64_t> at = RetunesTo(serial, hz);
  if (at.empty() || at.back() < before) return std::nullopt;
  return at.back() - before;
}

}  // namespace enginetest
