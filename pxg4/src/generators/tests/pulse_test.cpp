/*
 * Checks how a pulse width and period become a sample count, a sample rate and a period length,
 * and what waveform is built from them. PulseTimingFor does the arithmetic, the SetPulse functions
 * keep a PulseSettings consistent, and BuildPulse turns the settings into samples, a rate and a
 * playback mode. Expected samples are compared exactly, because the levels 0, 0.5 and 1 have exact
 * binary forms.
 */
#include <gtest/gtest.h>

#include <limits>

#include "generators/pulse.h"

namespace {

TEST(PulseTiming, OnSamplesRateAndPeriod) {
  struct Case {
    double width, period;
    int d;
    double rate;
    int n;
  };
  // The on-count is cut to a whole number and the rate then adjusted so that it spans the width
  // exactly: 120 ns at 40 MS/s is 4.8 samples, so 4 are used at 4 / 120 ns = 33.3 MS/s, and a 1 us
  // period becomes 33 samples.
  const Case cases[] = {
      {1e-3, 2e-3, 40000, 40e6, 80000},
      {100e-9, 100e-9, 4, 40e6, 4},
      {120e-9, 1e-6, 4, 4.0 / 120e-9, 33},
      {1e-3, 3e-3, 40000, 40e6, 120000},
      {3e-7, 9e-7, 12, 40e6, 36},       // 4e7 x 3e-7 lands below 12 in binary
      {1e-6, 3e-4, 40, 40e6, 12000},
      {1.0, 1.0, 40000000, 40e6, 40000000},
  };
  for (const Case& c : cases) {
    const PulseTiming t = PulseTimingFor(c.width, c.period);
    EXPECT_EQ(t.onSamples, c.d) << c.width;
    EXPECT_DOUBLE_EQ(t.sampleRate, c.rate) << c.width;
    EXPECT_EQ(t.periodSamples, c.n) << c.width << " " << c.period;
    EXPECT_TRUE(DeviceAcceptsSampleRate(t.sampleRate));
  }
}

TEST(PulsePattern, ShapedEdgesThenSilence) {
  PulseSettings s;
  s.width = 100e-9;
  s.period = 1e-6;
  const FinishedWaveform w = BuildPulse(s);
  ASSERT_TRUE(w.valid);
  ASSERT_EQ(w.samples.Size(), 40);
  // A shaped pulse takes d + 2 samples: with d = 4 it is a zero, a half, two ones, a half and a
  // zero.
  const float on[] = {0.0f, 0.5f, 1.0f, 1.0f, 0.5f, 0.0f};
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(w.samples[i], c32(i < 6 ? on[i] : 0.0f, 0.0f)) << i;
  }
  EXPECT_EQ(w.playback, FinishedWaveform::Playback::Packets);
  EXPECT_EQ(w.levelOffsetDb, 0.0);
  EXPECT_DOUBLE_EQ(w.sampleRate, 40e6);
}

TEST(PulsePattern, PresetPulseAndSingleTrigger) {
  PulseSettings s;
  s.trigger = TriggerSingle;
  const FinishedWaveform w = BuildPulse(s);
  ASSERT_EQ(w.samples.Size(), 80000);
  EXPECT_EQ(w.playback, FinishedWaveform::Playback::Triggered);
  EXPECT_EQ(w.samples[0], c32(0, 0));
  EXPECT_EQ(w.samples[1], c32(0.5f, 0));
  for (int i = 2; i < 40000; ++i) ASSERT_EQ(w.samples[i], c32(1, 0)) << i;
  EXPECT_EQ(w.samples[40000], c32(0.5f, 0));
  for (int i = 40001; i < 80000; ++i) ASSERT_EQ(w.samples[i], c32(0, 0)) << i;
}

TEST(PulsePattern, PulseWithoutRoomForEdgesIsUnshaped) {
  struct Case {
    double width, period;
  };
  // At 40 MS/s both widths give d = 40, with periods of 40 and 42 samples. Even n = d + 2 keeps
  // the plain rectangle, as edges would leave no silence.
  const Case cases[] = {{1e-6, 1e-6}, {1e-6, 1.05e-6}};  // n = d and n = d + 2
  for (const Case& c : cases) {
    PulseSettings s;
    s.width = c.width;
    s.period = c.period;
    const FinishedWaveform w = BuildPulse(s);
    const int d = PulseTimingFor(c.width, c.period).onSamples;
    for (int i = 0; i < w.samples.Size(); ++i) ASSERT_EQ(w.samples[i], c32(i < d ? 1.0f : 0.0f, 0.0f)) << i;
  }
}

TEST(PulseSettings, WidthAndPeriodKeepTheirOrder) {
  PulseSettings s;
  EXPECT_EQ(SetPulseWidth(s, 2.0), SetOutcome::Clamped);
  EXPECT_EQ(s.width, 1.0);
  EXPECT_EQ(s.period, 1.0);
  EXPECT_EQ(PulseDutyCycleText(s), "100.000 %");
  // The period is clamped to 100 ns and pulls the width down with it, so the width never exceeds
  // the period.
  EXPECT_EQ(SetPulsePeriod(s, 50e-9), SetOutcome::Clamped);
  EXPECT_EQ(s.period, 100e-9);
  EXPECT_EQ(s.width, 100e-9);
  // A stored width above the stored period: loading raises the period first,
  // then lowers the width to the stored period.
  PulseSettings p;
  SetPulseWidth(p, 5e-3);
  SetPulsePeriod(p, 3e-3);
  EXPECT_EQ(p.width, 3e-3);
  EXPECT_EQ(p.period, 3e-3);
  EXPECT_EQ(PulseDutyCycleText(PulseSettings{}), "50.000 %");
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
  for (double v : bad) {
    EXPECT_EQ(SetPulseWidth(p, v), SetOutcome::Refused);
    EXPECT_EQ(SetPulsePeriod(p, v), SetOutcome::Refused);
  }
  EXPECT_EQ(p.width, 3e-3);
  EXPECT_EQ(SetPulseTrigger(p, 2), SetOutcome::Refused);
  EXPECT_EQ(SetPulseTrigger(p, 1), SetOutcome::Stored);
}


// The fallback is 1 ms in 2 ms, hence 80000 samples at 40 MS/s.
TEST(PulseBuild, NonFiniteFieldsFallBackToFactoryValues) {
  PulseSettings s;
  s.width = std::numeric_limits<double>::quiet_NaN();
  s.period = std::numeric_limits<double>::infinity();
  const FinishedWaveform w = BuildPulse(s);
  ASSERT_TRUE(w.valid);
  EXPECT_EQ(w.samples.Size(), 80000);
  EXPECT_EQ(w.sampleRate, 40e6);
}

}  // namespace
