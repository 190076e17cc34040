// The output rate the library reports for a sample rate: the rate its
// interpolation plan leaves at, which is where the impairment vectors apply.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "api_test_support.h"

namespace {

using apitest::CloseAll;
using apitest::OpenSerial;
using apitest::UseUnits;

class ApiOutputRate : public ::testing::Test {
 protected:
  void TearDown() override { CloseAll(); }
};

TEST_F(ApiOutputRate, FollowsThePlanOfTheRateAndTheFrequency) {
  UseUnits("PXG41:10000001:nocal,PXG52:20000002:nocal");
  const int h41 = OpenSerial(10000001);
  const int h52 = OpenSerial(20000002);
  ASSERT_GE(h41, 0);
  ASSERT_GE(h52, 0);
  ASSERT_EQ(pxgSetFrequency(h52, 10e6), 0);  // low-frequency path: factors of 3 and 6 too

  struct Case {
    int handle;
    double rate;
    double expected;
  };
  const Case cases[] = {
      {h41, 54e6, 54e6},       {h41, 25e6, 25e6},     {h41, 23e6, 23e6},  // not doubled below 25 MS/s
      {h41, 22e6, 44e6},       {h41, 12.5e6, 50e6},   {h41, 6.25e6, 50e6},
      {h41, 1e6, 32e6},        {h41, 12500, 25.6e6},  {h52, 15e6, 45e6},
      {h52, 10e6, 40e6},       {h52, 6e6, 36e6},      {h52, 26e6, 26e6},
  };
  for (const Case& c : cases) {
    double out = -1.0;
    EXPECT_EQ(pxgGetOutputRate(c.handle, c.rate, &out), 0) << c.rate;
    EXPECT_DOUBLE_EQ(out, c.expected) << c.handle << " " << c.rate;
  }

  // Back above the low-frequency path the PXG52 plans as the PXG41 does.
  ASSERT_EQ(pxgSetFrequency(h52, 1e9), 0);
  double out = -1.0;
  EXPECT_EQ(pxgGetOutputRate(h52, 15e6, &out), 0);
  EXPECT_DOUBLE_EQ(out, 30e6);
}

TEST_F(ApiOutputRate, RefusesBadHandlesPointersAndRates) {
  UseUnits("PXG41:10000001:nocal");
  const int h = OpenSerial(10000001);
  ASSERT_GE(h, 0);
  double out = -1.0;
  EXPECT_EQ(pxgGetOutputRate(-1, 1e6, &out), -2);
  EXPECT_EQ(pxgGetOutputRate(8, 1e6, &out), -2);
  EXPECT_EQ(pxgGetOutputRate(h, 1e6, nullptr), -3);
  for (double bad : {12499.0, 54.1e6, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()})
    EXPECT_EQ(pxgGetOutputRate(h, bad, &out), -4) << bad;
  EXPECT_EQ(out, -1.0);
  pxgCloseDevice(h);
  EXPECT_EQ(pxgGetOutputRate(h, 1e6, &out), -2);
}

}  // namespace
