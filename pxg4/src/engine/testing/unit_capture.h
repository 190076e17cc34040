#pragma once
// What the simulated instrument played, for the end-to-end tests of every
// layer (the real device library over devsim): the count of samples it has
// played, the start of a capture of its words, the rate of those words and
// the value of one of them.

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <string>

#include "devsim.h"

namespace enginetest {

// Samples the unit with this serial has played so far.
inline std::uint64_t Played(const std::string& serial) {
  devsim::Counters c;
  EXPECT_TRUE(devsim::GetCounters(serial, &c));
  return c.samples;
}

// Starts capturing what the unit plays: its event log emptied, its sample
// words recorded from here on. Returns its played count, where the capture
// begins.
inline std::uint64_t StartCapture(const std::string& serial) {
  devsim::ClearEvents(serial);
  devsim::RecordSamples(serial, true);
  devsim::TakeSamples(serial);
  return Played(serial);
}

// Words a second of the unit's output: its DAC clock over the interpolation
// the last control word set (3 with dac3x, else 2); 0 before it logged a
// clock.
inline double WordRate(const std::string& serial) {
  double dac = 0.0;
  bool dac3x = false;
  for (const devsim::Event& e : devsim::Events(serial)) {
    if (e.kind == "dac_clock") dac = e.Field("hz");
    if (e.kind == "control") dac3x = e.Field("dac3x") > 0.0;
  }
  return dac / (dac3x ? 3.0 : 2.0);
}

// One sample word of the unit's capture: I in the low, Q in the high 16 bits.
inline std::complex<double> Word(std::uint32_t w) {
  return {static_cast<double>(static_cast<std::int16_t>(w & 0xFFFF)),
          static_cast<double>(static_cast<std::int16_t>(w >> 16))};
}

}  // namespace enginetest
