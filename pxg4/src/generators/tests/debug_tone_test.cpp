/*
 * Checks the path of a debug tone from typed settings to samples: PlanDebug turns a requested rate
 * into the rate and block length used, the setters report a value as stored, clamped or refused,
 * and DebugToneSource yields blocks for a ratio of tone frequency to sample rate. One source
 * serves several Next calls in the tone test, which compares the blocks with a closed-form phase
 * carried from block to block, so the order of those calls matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "generators/debug_tone.h"
#include "dsp/math_constants.h"

namespace {

using pxgmath::kPi;
using pxgmath::kNaN;

TEST(DebugPlan, RateClampedAndTenMillisecondBlocks) {
  // The block is 10 ms at the clamped rate, not the typed one: 1 kHz becomes 12500 samples/s,
  // hence 125 samples.
  struct Case {
    double typed, rate;
    int block;
  };
  const Case cases[] = {{100e6, 54e6, 540000}, {1e3, 12500, 125}, {50e6, 50e6, 500000}, {1e9, 54e6, 540000}};
  for (const Case& c : cases) {
    DebugSettings s;
    s.sampleRate = c.typed;
    const DebugPlan p = PlanDebug(s);
    EXPECT_EQ(p.sampleRate, c.rate);
    EXPECT_EQ(p.blockLength, c.block);
  }
}

TEST(DebugSettings, SettersRefuseWhatCannotReachTheDevice) {
  DebugSettings s;
  EXPECT_EQ(SetDebugSampleRate(s, kNaN), SetOutcome::Refused);
  EXPECT_EQ(s.sampleRate, 50e6);
  EXPECT_EQ(SetDebugIQScale(s, std::numeric_limits<double>::infinity()), SetOutcome::Refused);
  EXPECT_EQ(SetDebugIQScale(s, 1e300), SetOutcome::Refused);
  EXPECT_EQ(s.iqScale, 0.5);
  EXPECT_EQ(SetDebugGainIndex(s, 3), SetOutcome::Refused);
  EXPECT_EQ(SetDebugAttenIndex(s, 15), SetOutcome::Stored);
  EXPECT_EQ(SetDebugAttenIndex(s, 16), SetOutcome::Refused);
  EXPECT_EQ(s.attenIndex, 15);
  // Positions are hundredths of the sample rate, so stopping at 49 keeps the tone below half the
  // rate.
  EXPECT_EQ(SetDebugRatioPosition(s, 60), SetOutcome::Clamped);
  EXPECT_EQ(s.ratioPosition, 49);
  EXPECT_DOUBLE_EQ(DebugRatio(25), 0.25);
  EXPECT_DOUBLE_EQ(DebugRatio(-49), -0.49);
}

TEST(DebugToneSource, RatioZeroIsTheFullScaleCarrier) {
  DebugToneSource src(125);
  const c32* b = src.Next(0.0);
  for (int i = 0; i < 125; ++i) ASSERT_EQ(b[i], c32(1.0f, 0.0f));
  // A NaN ratio plays the carrier, as zero does.
  EXPECT_EQ(src.Next(kNaN)[3], c32(1.0f, 0.0f));
}

// A unit tone at r x F whose phase runs on across blocks and ratio changes,
// above and below the carrier.
TEST(DebugToneSource, ToneContinuesItsPhaseAcrossBlocksAndRatioChanges) {
  const int n = 500;
  DebugToneSource src(n);
  const double ratios[] = {0.25, 0.25, -0.25, 0.1, 0.0, 0.37};
  double phase = 0.0;  // closed form, cycles
  for (double r : ratios) {
    const c32* b = src.Next(r);
    if (r == 0.0) {
      EXPECT_EQ(b[0], c32(1.0f, 0.0f));
      continue;  // the tone's phase waits while the carrier plays
    }
    double maxErr = 0.0;
    for (int k = 0; k < n; ++k) {
      const double ph = 2.0 * kPi * (phase + r * k);
      maxErr = std::max(maxErr, std::abs(std::complex<double>(b[k]) - std::polar(1.0, ph)));
    }
    EXPECT_LT(maxErr, 2e-4) << "ratio " << r;
    // Keeping just the fraction of a cycle stops the reference from losing precision as blocks add
    // up.
    phase = std::fmod(phase + r * n, 1.0);
  }
}

TEST(DebugToneSource, NegativeRatioSitsBelowTheCarrier) {
  DebugToneSource src(1000);
  const c32* b = src.Next(-0.25);
  // exp(-j pi/2 k): 1, -j, -1, j.
  EXPECT_NEAR(b[1].imag(), -1.0f, 1e-5f);
  EXPECT_NEAR(b[3].imag(), 1.0f, 1e-5f);
}

}  // namespace
