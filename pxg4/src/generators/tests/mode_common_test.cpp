/*
 * Tests three helpers: turning a product into a whole count, checking a sample rate against the
 * device range, and scaling samples to unit peak. The rate check reports refusals through the
 * shared SysErr queue, so that test empties the queue before and after itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/error_queue.h"
#include "generators/mode_common.h"

namespace {

// 14999.5 must stay 14999, so the correction for binary error has to be much smaller than rounding
// to nearest.
TEST(ModeCommonCounts, DecimalProductsGiveTheIntendedCount) {
  struct Case {
    double x;
    std::int64_t expected;
  };
  const Case cases[] = {
      {5e7 * 0.0003, 15000},   // lands a hair below 15000 in binary
      {5e7 * 1e-6, 50},
      {4e7 * 3e-7, 12},
      {4e7 * 1.2e-7, 4},       // 4.8 stays a truncation
      {1.25 * 50e3 * 100e-6, 6},  // 6.25
      {14999.5, 14999},
      {-2.7, -2},
      {0.0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TruncCount(c.x), c.expected) << c.x;
  EXPECT_EQ(TruncCount(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(TruncCount(std::numeric_limits<double>::infinity()), 0);
}

TEST(ModeCommonRate, DeviceRangeAndItsRecord) {
  SysErr::ClearErrors();
  EXPECT_TRUE(CheckDeviceRate(12500.0, "X"));
  EXPECT_TRUE(CheckDeviceRate(54e6, "X"));
  EXPECT_EQ(SysErr::GetErrorCount(), 0);
  EXPECT_FALSE(CheckDeviceRate(12499.0, "FM"));
  EXPECT_FALSE(CheckDeviceRate(60e6, "Multitone"));
  EXPECT_FALSE(CheckDeviceRate(std::numeric_limits<double>::quiet_NaN(), "AM"));
  EXPECT_EQ(SysErr::GetErrorCount(), 3);
  // Three refusals are queued; the first one, for FM, comes out first.
  EXPECT_EQ(SysErr::GetNextErrorAsString(), "-6,Invalid operation;FM sample rate out of range");
  SysErr::ClearErrors();
}

TEST(ModeCommonPeak, NormalisesToUnitPeakAndRefusesSilence) {
  std::vector<c32> x(10000, c32(0.1f, -0.2f));
  // |3 + 4i| = 5, so 0.1 scales to 0.02.
  x[7777] = c32(3.0f, 4.0f);
  EXPECT_FLOAT_EQ(PeakMagnitude(x.data(), 10000), 5.0f);
  ASSERT_TRUE(NormalisePeak(x.data(), 10000));
  EXPECT_NEAR(std::abs(x[7777]), 1.0f, 1e-7f);
  EXPECT_NEAR(x[0].real(), 0.02f, 1e-7f);
  std::vector<c32> zero(5, c32(0, 0));
  EXPECT_FALSE(NormalisePeak(zero.data(), 5));
  EXPECT_EQ(zero[0], c32(0, 0));
}

}  // namespace
