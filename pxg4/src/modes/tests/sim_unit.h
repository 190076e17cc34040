#ifndef PXG4_MODES_TESTS_SIM_UNIT_H
#define PXG4_MODES_TESTS_SIM_UNIT_H

#include <gtest/gtest.h>

#include <cstdint>

#include "devsim.h"

// The one simulated unit the end-to-end tests open, and how many samples it
// has played so far.
namespace modetest {

inline constexpr char kSerial[] = "10000001";

inline std::uint64_t Played() {
  devsim::Counters c;
  EXPECT_TRUE(devsim::GetCounters(kSerial, &c));
  return c.samples;
}

}  // namespace modetest

#endif  // PXG4_MODES_TESTS_SIM_UNIT_H
