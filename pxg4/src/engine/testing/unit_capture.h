#pragma once
// What the simulated instrument played, for the end-to-end tests of every
// layer (the real device library over devsim): the count of samples it has
// played and the value of one captured sample word.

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

// One sample word of the unit's capture: I in the low, Q in the high 16 bits.
inline std::complex<double> Word(std::uint32_t w) {
  return {static_cast<double>(static_cast<std::int16_t>(w & 0xFFFF)),
          static_cast<double>(static_cast<std::int16_t>(w >> 16))};
}

}  // namespace enginetest
